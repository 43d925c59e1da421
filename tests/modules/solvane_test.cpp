// Zintar Solvane through its built plug-in file (the Kettra library), driven by the test host
// as the host drives it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "se_module_abi.h"
#include "se_test_host.h"

namespace {

using se_host::TestHost;
using namespace se_test;

const std::string kPath = SE_KETTRA_PATH;

TEST(SolvaneDescription, NameIdAndAboutText) {
  std::string name, about;
  ASSERT_TRUE(ReadModuleTexts(kPath, &name, &about));
  EXPECT_EQ(name, "Zintar Solvane");
  const std::vector<std::string> lines = Lines(about);
  ASSERT_EQ(lines.size(), 3u) << about;
  EXPECT_EQ(lines[0], "Zintar Solvane");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
}

TEST(SolvaneDescription, Pins) {
  TestHost host;
  ASSERT_TRUE(CreateFromPlugin(kPath, host));

  // The host's own record: a default_value that already holds an address.
  const char host_text[] = "host's";
  PinProperties input = SentinelRecord<PinProperties>();
  input.default_value = host_text;
  PinProperties output = input;
  const PinProperties untouched = input;
  ASSERT_TRUE(host.GetPinProperties(0, &input));
  ASSERT_TRUE(host.GetPinProperties(1, &output));

  EXPECT_STREQ(input.name, "Input");
  EXPECT_EQ(input.direction, DIR_IN);
  EXPECT_STREQ(input.default_value, "0");
  EXPECT_STREQ(output.name, "Output");
  EXPECT_EQ(output.direction, DIR_OUT);
  EXPECT_EQ(output.default_value, host_text);
  for (const PinProperties* props : {&input, &output}) {
    EXPECT_EQ(props->datatype, DT_AUDIO);
    EXPECT_NE(props->variable, nullptr);
    EXPECT_NE(props->variable, untouched.variable);
    EXPECT_EQ(props->reserved_a, untouched.reserved_a);
    EXPECT_EQ(props->flags, untouched.flags);
    EXPECT_EQ(props->reserved_b, untouched.reserved_b);
  }
  EXPECT_NE(input.variable, output.variable);

  for (int32_t index : {2, 3, -1, INT32_MIN, INT32_MAX}) {
    PinProperties props = SentinelRecord<PinProperties>();
    const PinProperties before = props;
    EXPECT_EQ(host.Dispatch(OP_GET_PIN_PROPERTIES, index, 0, reinterpret_cast<intptr_t>(&props)), 0)
        << index;
    EXPECT_EQ(std::memcmp(&props, &before, sizeof props), 0) << index;
  }
}

TEST(SolvaneOpening, AsksTheClockAndPinCountAndReportsNothing) {
  for (int32_t pins : {2, 3}) {
    const Opening seen = PlayOpening(kPath, pins);
    EXPECT_TRUE(seen.create.empty()) << pins;
    // Both described pins come with their variables; a third host pin is not repeated, or the
    // module would ask for its buffer.
    EXPECT_EQ(seen.open, (std::vector<int32_t>{HC_GET_SAMPLE_CLOCK, HC_GET_PIN_COUNT})) << pins;
    EXPECT_EQ(seen.resume, std::vector<int32_t>{HC_GET_SAMPLE_CLOCK}) << pins;
    EXPECT_EQ(seen.bound, 2) << pins;
  }
}

TEST(SolvaneBlock, LeavesEveryBufferAndAsksNothing) {
  for (int32_t offset : {0, 1, 3}) {
    for (int32_t frames : {1, 2, 7, 64, 1001}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", frames " + std::to_string(frames));
      const std::size_t size = static_cast<std::size_t>(offset + frames + 2);
      std::vector<uint32_t> input(size), output(size);
      for (std::size_t i = 0; i < size; ++i) {
        input[i] = 0x3f800000u + static_cast<uint32_t>(i);  // non-zero samples from 1.0 up
        output[i] = i % 3 == 0 ? kSignalingNaN : kSentinel ^ static_cast<uint32_t>(i);
      }
      TestHost host;
      ASSERT_TRUE(OpenPlugin(kPath, host, 2, size, kOpenClock));
      host.Buffer(0) = Samples(input);
      host.Buffer(1) = Samples(output);
      host.BindBuffers();
      host.ClearCalls();
      host.Process(offset, frames);
      EXPECT_EQ(BitsOf(host.Buffer(1)), output);
      EXPECT_EQ(BitsOf(host.Buffer(0)), input);
      EXPECT_TRUE(host.Calls().empty()) << Trace(host.Calls());
    }
  }
}

// The Output's status from the Input's status and its sample at the change's clock.
TEST(SolvaneStatus, RuleTable) {
  struct Case {
    int32_t status;
    float value;
    int32_t changed;    // the pin whose change runs the rule; the Input's came earlier
    const char* calls;  // the host calls the change makes
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {PS_STREAMING, 0.0f, 0, "status(1, 2, 1020)"},
      {3, 0.0f, 0, "status(1, 3, 1020)"},
      {PS_STATIC, 0.0f, 0, "start(0) status(1, 1, 1020)"},
      {PS_STATIC, -0.0f, 0, "start(0) status(1, 1, 1020)"},
      {PS_STATIC, 0.5f, 0, "start(0) status(1, 0, 1020)"},
      {PS_STATIC, kNaN, 0, "start(0) status(1, 0, 1020)"},
      {PS_CHANGED_ONCE, 0.5f, 0, "start(0) status(1, 1, 1020)"},
      {PS_CHANGED_ONCE, 0.0f, 0, "start(0) status(1, 1, 1020)"},
      // Statuses compare as signed numbers.
      {-1, 0.5f, 0, "start(0) status(1, -1, 1020)"},
      {-1, 0.0f, 0, "start(0) status(1, 1, 1020)"},
      // A change on the Output runs the rule too, on the Input's status as it stands then: an
      // earlier single change has been set back to static.
      {PS_CHANGED_ONCE, 0.5f, 1, "start(0) status(1, 0, 1020)"},
      {PS_STATIC, 0.0f, 1, "start(0) status(1, 1, 1020)"},
      {PS_STREAMING, 0.0f, 1, "status(1, 2, 1020)"},
  };
  for (const Case& c : cases) {
    PinChangeScene scene{2, {}, c.changed, c.status, {c.value}};
    if (c.changed == 1) {
      scene.earlier.push_back({0, c.status});
      scene.status = 3;  // the Output's own status plays no part
    }
    EXPECT_EQ(Trace(PlayPinChange(kPath, scene)), c.calls)
        << "status " << c.status << ", value " << c.value << ", change on pin " << c.changed;
  }
}

TEST(SolvaneStatus, EveryChangeReportsAgain) {
  EXPECT_EQ(PlayRepeatedChanges(kPath, 2, PS_STATIC),
            "start(0) status(1, 1, 1004) start(0) status(1, 1, 1004) start(0) status(1, 1, 1005)");
}

// Hosts that break the module's expectations get no report and no question about samples.
TEST(SolvaneStatus, MisbehavingHosts) {
  std::vector<SceneCase> cases = {
      {"one host pin", {1, {}, 0, PS_STATIC, {0.0f}}, ""},
      {"no host pins", {0, {}, 0, PS_STATIC, {}}, ""},
      {"a change on the third host pin, left unbound", {3, {}, 2, PS_STATIC, {0.0f}}, ""},
      {"the Input's buffer never written: its sample reads as 0.0",
       {2, {}, 0, PS_STATIC, {}, true, false},
       "start(0) status(1, 1, 1020)"},
  };
#if !SE_SDK_DIAGNOSTICS
  // Diagnostic builds report "m_pins != 0" for this one.
  cases.push_back({"a change before OP_OPEN", {2, {}, 0, PS_STATIC, {0.0f}, false}, ""});
#endif
  ExpectScenes(kPath, cases);
}

}  // namespace
