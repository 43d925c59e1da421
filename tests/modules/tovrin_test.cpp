// Zintar Tovrin through its built plug-in file, driven by the test host as the host drives it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "se_module_abi.h"
#include "se_test_host.h"

namespace {

using se_host::TestHost;
using namespace se_test;

// Drives the built module from outside: each test creates it from the file at this path inside a
// TestHost or a scripted scene, then checks the texts, pin records, host calls or samples that
// come back. Sample tests fill the host's buffers, bind them to pins, run a block and compare the
// buffers as bit patterns. Status tests play pin changes and compare the resulting host calls as a
// text trace. Buffers have to be filled before they are bound, and bound before a block runs, for
// the gate to write anything.
const std::string kPath = SE_TOVRIN_PATH;

// Samples are written and compared as words because float comparison would hide what these tests
// look for: -0 equals +0, and a NaN never equals itself.
constexpr uint32_t kOne = 0x3f800000;
constexpr uint32_t kTwo = 0x40000000;
constexpr uint32_t kFive = 0x40a00000;
constexpr uint32_t kSeven = 0x40e00000;

TEST(TovrinDescription, NameIdAndAboutText) {
  std::string name, about;
  ASSERT_TRUE(ReadModuleTexts(kPath, &name, &about));
  EXPECT_EQ(name, "Zintar Tovrin");
  const std::vector<std::string> lines = Lines(about);
  // Asserted rather than expected, since the indexing below would run past the end of a shorter
  // text.
  ASSERT_EQ(lines.size(), 5u) << about;
  EXPECT_EQ(lines[0], "Zintar Tovrin");
  // The two middle lines only have to hold some text, so their wording can change without breaking
  // this test; the formula lines below are fixed.
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "If input1 = 0 Output = 0");
  EXPECT_EQ(lines[4], "else Output = input2");
}

TEST(TovrinDescription, Pins) {
  struct Case {
    int32_t index;
    const char* name;
    int32_t direction;
    const char* default_value;  // null: the record's own stays
  };
  const Case cases[] = {
      {0, "Input1", DIR_IN, "0"},
      {1, "Input2", DIR_IN, "5"},
      {2, "Output", DIR_OUT, nullptr},
  };
  TestHost host;
  ASSERT_TRUE(CreateFromPlugin(kPath, host));
  std::set<void*> variables;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record starts out filled with sentinel values, so a field the module leaves alone can be
    // told from one it sets, even one it sets to zero or null.
    PinProperties props = SentinelRecord<PinProperties>();
    const PinProperties untouched = props;
    ASSERT_TRUE(host.GetPinProperties(c.index, &props));
    EXPECT_STREQ(props.name, c.name);
    EXPECT_EQ(props.direction, c.direction);
    EXPECT_EQ(props.datatype, DT_AUDIO);
    if (c.default_value) {
      EXPECT_STREQ(props.default_value, c.default_value);
    } else {
      // Compares the pointers, not the text: for the Output the module must leave this field
      // exactly as the host passed it in.
      EXPECT_EQ(props.default_value, untouched.default_value);
    }
    EXPECT_EQ(props.reserved_a, untouched.reserved_a);
    EXPECT_EQ(props.flags, untouched.flags);
    EXPECT_EQ(props.reserved_b, untouched.reserved_b);
    EXPECT_NE(props.variable, untouched.variable);
    EXPECT_NE(props.variable, nullptr);
    // A set drops duplicates, so two pins sharing one variable would leave fewer than three
    // entries at the end.
    variables.insert(props.variable);
  }
  EXPECT_EQ(variables.size(), 3u) << "each pin has a variable of its own";

  // 3 is the first index past the last pin, and the extremes catch range checks that handle only
  // one sign. A refused index must leave the whole record as it was, which the byte comparison
  // confirms.
  for (int32_t index : {3, 4, -1, INT32_MIN, INT32_MAX}) {
    PinProperties props = SentinelRecord<PinProperties>();
    const PinProperties untouched = props;
    EXPECT_FALSE(host.GetPinProperties(index, &props)) << index;
    EXPECT_EQ(std::memcmp(&props, &untouched, sizeof props), 0) << index;
  }
}

TEST(TovrinOpening, AsksTheClockAndPinCountAndReportsNothing) {
  // A host with a fourth pin must see the same calls as one with exactly three, and still only
  // three pins bound. The lists are compared in order, so the clock has to be asked before the pin
  // count.
  for (int32_t pins : {3, 4}) {
    const Opening seen = PlayOpening(kPath, pins);
    EXPECT_TRUE(seen.create.empty()) << pins;
    // Every described pin comes with its variable, so no buffer is asked for.
    EXPECT_EQ(seen.open, (std::vector<int32_t>{HC_GET_SAMPLE_CLOCK, HC_GET_PIN_COUNT})) << pins;
    EXPECT_EQ(seen.resume, std::vector<int32_t>{HC_GET_SAMPLE_CLOCK}) << pins;
    EXPECT_EQ(seen.bound, 3) << pins;
  }
}

enum class OutputBuffer { kOwn, kInput1, kInput2 };

TEST(TovrinGate, Samples) {
  struct Case {
    const char* name;
    std::vector<uint32_t> input1;
    std::vector<uint32_t> input2;
    OutputBuffer output;
    std::vector<uint32_t> expected;
  };
  // For each sample Input2 is copied to the Output first, then Input1 is tested, then a zero
  // clears the Output. With the Output on Input1's buffer the test therefore reads the copy:
  // Input1 +0 with Input2 7 gives 7, not 0, while Input1 1 with Input2 -0 gives +0, because the
  // copied -0 counts as zero.
  const Case cases[] = {
      {"a zero of either sign on Input1 writes +0; Input2's -0 passes",
       {kOne, kPositiveZero, kNegativeZero, kTwo},
       {kSeven, kSeven, kSeven, kNegativeZero},
       OutputBuffer::kOwn,
       {kSeven, kPositiveZero, kPositiveZero, kNegativeZero}},
      {"NaN, infinite and denormal samples are not zero and pass bit for bit",
       {kSignalingNaN, kQuietNaN, kDenormal, kNegativeDenormal, kInfinity, kPositiveZero, kOne},
       {kSeven, kSignalingNaN, kQuietNaN, kDenormal, kNegativeDenormal, kSignalingNaN,
        kNegativeZero},
       OutputBuffer::kOwn,
       {kSeven, kSignalingNaN, kQuietNaN, kDenormal, kNegativeDenormal, kPositiveZero,
        kNegativeZero}},
      {"Output on Input1's buffer: the test sees the copied sample",
       {kOne, kPositiveZero, kNegativeZero, kTwo, kPositiveZero},
       {kNegativeZero, kSeven, kPositiveZero, kSignalingNaN, kDenormal},
       OutputBuffer::kInput1,
       {kPositiveZero, kSeven, kPositiveZero, kSignalingNaN, kDenormal}},
      {"Output on Input2's buffer: the gate as usual",
       {kOne, kPositiveZero, kNegativeZero, kTwo},
       {kSeven, kFive, kNegativeZero, kSignalingNaN},
       OutputBuffer::kInput2,
       {kSeven, kPositiveZero, kPositiveZero, kSignalingNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.expected.size();
    TestHost host;
    ASSERT_TRUE(OpenPlugin(kPath, host, 3, n));
    host.Buffer(0) = Samples(c.input1);
    host.Buffer(1) = Samples(c.input2);
    // The sentinel fill exposes any Output sample the block fails to write.
    host.Buffer(2) = Samples(std::vector<uint32_t>(n, kSentinel));
    host.BindBuffers();
    const int32_t output_pin = c.output == OutputBuffer::kInput1   ? 0
                               : c.output == OutputBuffer::kInput2 ? 1
                                                                   : 2;
    // Has to follow BindBuffers, so that this binding is the one in force when the block runs. It
    // points pin 2 at an input's buffer in the sharing cases and at its own buffer otherwise.
    ASSERT_TRUE(host.BindBuffer(2, host.Buffer(output_pin).data()));

    host.RunBlock(static_cast<int32_t>(n));
    EXPECT_EQ(BitsOf(host.Buffer(output_pin)), c.expected);
    // An input that does not share its buffer with the Output must come through the block
    // unchanged.
    if (output_pin != 0) {
      EXPECT_EQ(BitsOf(host.Buffer(0)), c.input1);
    }
    if (output_pin != 1) {
      EXPECT_EQ(BitsOf(host.Buffer(1)), c.input2);
    }
  }
}

// Offsets, lengths and a block cut by an event, against a reference that works on the bits.
TEST(TovrinGate, MatchesABitReferenceOverOffsetsAndLengths) {
  const uint32_t palette[] = {kPositiveZero, kNegativeZero,     kOne,
                              kSeven,        kSignalingNaN,     kQuietNaN,
                              kDenormal,     kNegativeDenormal, kInfinity};
  // The fixed seed makes every run use the same samples; the unsigned arithmetic wraps by
  // definition, so the sequence is the same on every platform.
  uint32_t seed = 12345;
  auto random_bits = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  auto random_sample = [&] {
    const uint32_t pick = random_bits() % 12;
    // Picks 0 to 8 take a special value from the palette, and 9 to 11 draw a fresh word of
    // arbitrary bits.
    return pick < 9 ? palette[pick] : random_bits();
  };

  for (int32_t offset : {0, 1, 2, 3, 5}) {
    for (int32_t frames : {1, 2, 3, 4, 5, 7, 8, 16, 17, 63, 64, 65, 1000, 4099}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", frames " + std::to_string(frames));
      // Three spare samples follow the block. With offset 2 and 5 frames there are 10 samples: 0
      // and 1 lie before the block, 2 to 6 are gated, and 7 to 9 must still hold the sentinel.
      const std::size_t size = static_cast<std::size_t>(offset + frames + 3);
      std::vector<uint32_t> input1(size), input2(size);
      for (std::size_t i = 0; i < size; ++i) {
        input1[i] = random_sample();
        input2[i] = random_sample();
      }
      std::vector<uint32_t> expected(size, kSentinel);
      for (std::size_t i = static_cast<std::size_t>(offset);
           i < static_cast<std::size_t>(offset + frames); ++i) {
        // Masking off the sign bit makes both zeros match and nothing else. Being an integer test,
        // it does not depend on how the processor treats denormals or NaNs in float comparisons.
        expected[i] = (input1[i] & 0x7fffffffu) == 0 ? kPositiveZero : input2[i];
      }

      TestHost host;
      ASSERT_TRUE(OpenPlugin(kPath, host, 3, size, kOpenClock));
      host.Buffer(0) = Samples(input1);
      host.Buffer(1) = Samples(input2);
      host.Buffer(2) = Samples(std::vector<uint32_t>(size, kSentinel));
      host.BindBuffers();
      // The buffers' first sample is at the clock `offset` samples before the block.
      host.block_start = kOpenClock - static_cast<uint32_t>(offset);
      // Half the length always falls inside the block: 5 frames put the event 2 samples in, and 1
      // frame puts it on the first sample. It is set on the Output, so neither input's status
      // changes.
      host.AddPinChange(kOpenClock + static_cast<uint32_t>(frames / 2), 2, PS_STATIC);
      host.Process(offset, frames);

      // Stops at the first failing combination, as later ones would mostly repeat the same long
      // mismatch.
      ASSERT_EQ(BitsOf(host.Buffer(2)), expected);
      EXPECT_EQ(BitsOf(host.Buffer(0)), input1);
      EXPECT_EQ(BitsOf(host.Buffer(1)), input2);
      EXPECT_EQ(host.CallsOf(HC_PIN_STATUS).size(), 1u) << "the event falls inside the block";
    }
  }
}

TEST(TovrinGate, EmptyOrNegativeBlockLeavesTheOutput) {
  for (int32_t frames : {0, -1}) {
    SCOPED_TRACE(frames);
    TestHost host;
    ASSERT_TRUE(OpenPlugin(kPath, host, 3, 4));
    host.Buffer(1) = Samples({kSeven, kSeven, kSeven, kSeven});
    host.Buffer(2) = Samples({kSentinel, kSentinel, kSentinel, kSentinel});
    host.BindBuffers();
#if SE_SDK_DIAGNOSTICS
    // The diagnostic check ends the process, so the call runs in a child process and its message
    // is matched there.
    EXPECT_DEATH(host.Process(0, frames), "sampleFrames > 0");
#else
    // Drops the calls made while opening, so the check below sees only what this block caused.
    host.ClearCalls();
    host.Process(0, frames);
    EXPECT_EQ(BitsOf(host.Buffer(2)), std::vector<uint32_t>(4, kSentinel));
    EXPECT_TRUE(host.Calls().empty());
#endif
  }
}

TEST(TovrinGate, BlockBeforeTheHostWroteEveryBufferTouchesNothing) {
  // Each round leaves one pin unbound while the other two have valid buffers; a single missing
  // buffer must be enough to skip the whole block.
  for (int32_t unwritten : {0, 1, 2}) {
    SCOPED_TRACE(unwritten);
    TestHost host;
    host.pin_count = 3;
    ASSERT_TRUE(CreateFromPlugin(kPath, host));
    host.Open();
    host.AllocateBuffers(4);
    for (int32_t pin = 0; pin < 3; ++pin) {
      // Each buffer gets its own fill value, so a copy from one buffer to another would show as
      // well as a cleared sample.
      host.Buffer(pin) = Samples(std::vector<uint32_t>(4, kSentinel + static_cast<uint32_t>(pin)));
      if (pin != unwritten) host.BindBuffer(pin, host.Buffer(pin).data());
    }
    host.RunBlock(4);
    for (int32_t pin = 0; pin < 3; ++pin) {
      EXPECT_EQ(BitsOf(host.Buffer(pin)),
                std::vector<uint32_t>(4, kSentinel + static_cast<uint32_t>(pin)));
    }
  }
}

// The Output's status from both inputs' statuses and their samples at the change's clock.
TEST(TovrinStatus, RuleTable) {
  struct Case {
    int32_t status1;
    float value1;
    int32_t status2;
    float value2;
    int32_t changed;    // the pin whose change runs the rule; the inputs' others came earlier
    const char* calls;  // the host calls the change makes
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float denormal = FromBits(kDenormal);
  // The result is the larger of the two input statuses, unless an input below PS_STREAMING reads
  // as zero, which gives 1. So a static zero beside a streaming 7 gives 1, while a streaming input
  // that happens to read 0 beside a static 5 gives 2. NaN and denormal values are not zero.
  // start(n) appears only for inputs below PS_STREAMING, whose samples are looked up; status(2, 1,
  // 1020) is pin 2, status 1, clock 1020.
  const Case cases[] = {
      {PS_STATIC, 0.0f, PS_STREAMING, 7.0f, 0, "start(0) status(2, 1, 1020)"},
      {PS_STREAMING, 0.0f, PS_STATIC, 5.0f, 0, "start(1) status(2, 2, 1020)"},
      {PS_STREAMING, 3.0f, PS_STATIC, 0.0f, 0, "start(1) status(2, 1, 1020)"},
      {PS_CHANGED_ONCE, 1.0f, PS_STATIC, 5.0f, 0, "start(0) start(1) status(2, 1, 1020)"},
      {PS_STATIC, 3.0f, PS_STATIC, 5.0f, 0, "start(0) start(1) status(2, 0, 1020)"},
      {PS_STREAMING, 0.0f, PS_STREAMING, 0.0f, 0, "status(2, 2, 1020)"},
      {3, 1.0f, PS_STREAMING, 1.0f, 0, "status(2, 3, 1020)"},
      {PS_STATIC, -0.0f, PS_STREAMING, 7.0f, 1, "start(0) status(2, 1, 1020)"},
      {PS_STATIC, 0.0f, PS_STATIC, -0.0f, 1, "start(0) start(1) status(2, 1, 1020)"},
      {PS_STATIC, kNaN, PS_STATIC, denormal, 0, "start(0) start(1) status(2, 0, 1020)"},
      // Input2's earlier single change has been set back to static.
      {PS_STATIC, 3.0f, PS_CHANGED_ONCE, 5.0f, 0, "start(0) start(1) status(2, 0, 1020)"},
      // Statuses compare as signed numbers.
      {-1, 3.0f, -5, 5.0f, 0, "start(0) start(1) status(2, -1, 1020)"},
      {-1, 3.0f, PS_STATIC, 5.0f, 0, "start(0) start(1) status(2, 0, 1020)"},
      {-1, 0.0f, PS_STREAMING, 7.0f, 1, "start(0) status(2, 1, 1020)"},
      // A change on the Output runs the rule too; the Output's own status plays no part.
      {PS_STATIC, 3.0f, PS_STATIC, 5.0f, 2, "start(0) start(1) status(2, 0, 1020)"},
      {PS_STREAMING, 3.0f, PS_STATIC, 0.0f, 2, "start(1) status(2, 1, 1020)"},
  };
  for (const Case& c : cases) {
    // The second 3 is the status of the change itself and survives only when the Output is the
    // changed pin. Those rows still expect 0 or 1, which shows that the Output's own 3 is ignored.
    PinChangeScene scene{3, {}, c.changed, 3, {c.value1, c.value2}};
    // Inputs other than the changed pin get their status beforehand, so the rule finds both in
    // place when the final change arrives.
    if (c.changed != 0) scene.earlier.push_back({0, c.status1});
    if (c.changed != 1) scene.earlier.push_back({1, c.status2});
    if (c.changed == 0) scene.status = c.status1;
    if (c.changed == 1) scene.status = c.status2;
    EXPECT_EQ(Trace(PlayPinChange(kPath, scene)), c.calls)
        << "statuses " << c.status1 << ", " << c.status2 << "; values " << c.value1 << ", "
        << c.value2 << "; change on pin " << c.changed;
  }
}

TEST(TovrinStatus, EveryChangeReportsAgain) {
  // The same status is sent again even when neither it nor the clock has moved, and Input2's
  // sample is looked up anew each time, so nothing may be suppressed as a repeat.
  EXPECT_EQ(PlayRepeatedChanges(kPath, 3, PS_STREAMING),
            "start(1) status(2, 1, 1004) start(1) status(2, 1, 1004) start(1) status(2, 1, 1005)");
}

// Hosts that break the module's expectations get no report and no question about samples.
TEST(TovrinStatus, MisbehavingHosts) {
  // An empty expected text means the change causes no host call at all. The two optional flags at
  // the end of a scene say whether the module is opened and whether its buffers are written.
  // Without buffers both static inputs read as zero, so the status is 1 as for any static zero.
  std::vector<SceneCase> cases = {
      {"two host pins", {2, {}, 0, PS_STATIC, {0.0f, 0.0f}}, ""},
      {"one host pin", {1, {}, 0, PS_STATIC, {0.0f}}, ""},
      {"no host pins", {0, {}, 0, PS_STATIC, {}}, ""},
      {"a change on a pin the module does not describe", {4, {}, 3, PS_STATIC, {0.0f}}, ""},
      {"buffers never written: samples read as 0.0",
       {3, {}, 0, PS_STATIC, {}, true, false},
       "start(0) start(1) status(2, 1, 1020)"},
  };
#if !SE_SDK_DIAGNOSTICS
  // Diagnostic builds report "m_pins != 0" for this one.
  cases.push_back({"a change before OP_OPEN", {3, {}, 0, PS_STATIC, {0.0f, 0.0f}, false}, ""});
#endif
  ExpectScenes(kPath, cases);
}

}  // namespace
