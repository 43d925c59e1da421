// The example module of examples/sample_hold, built here from its own source and driven through
// its plug-in file as the host drives it: captures at exact samples whatever the block split,
// its float pin, and the Output's statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "plugin_test_support.h"
#include "se_module_abi.h"
#include "se_test_host.h"

namespace {

using se_host::TestHost;

const std::string kPath = SE_SAMPLE_HOLD_PATH;
constexpr int32_t kInput = 0, kPeriod = 1, kOutput = 2;
constexpr uint32_t kStart = 5000;  // the host's clock when the module opens
constexpr float kRate = 1000.0f;   // one sample per millisecond
constexpr int32_t kLength = 40;

int32_t Bits(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct PinChange {
  uint32_t at;  // samples after kStart
  int32_t pin;
  int32_t status;
  int32_t value;
};

// Opens a module at kStart and runs kLength samples in blocks of `split`, with the Input's
// sample at each clock equal to the samples since kStart. As a host does, each change is queued
// just before the block that holds its stamp, so the split decides whether a change stamped
// with a capture's clock is queued before or after the capture. Answers the Output's samples.
std::vector<float> Play(TestHost& host, const std::vector<int32_t>& split,
                        const std::vector<PinChange>& changes) {
  host.pin_count = 3;
  host.sample_clock = kStart;
  EXPECT_TRUE(se_test::CreateFromPlugin(kPath, host));
  host.Open();
  host.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, kRate);
  host.AllocateBuffers(kLength);
  // Buffer addresses go to the audio pins only: the Period's variable is a float.
  host.BindBuffer(kInput, host.Buffer(kInput).data());
  host.BindBuffer(kOutput, host.Buffer(kOutput).data());

  std::vector<float> output;
  uint32_t position = 0;
  for (int32_t frames : split) {
    for (const PinChange& change : changes) {
      if (change.at >= position && change.at < position + static_cast<uint32_t>(frames)) {
        host.AddPinChange(kStart + change.at, change.pin, change.status, change.value);
      }
    }
    for (int32_t i = 0; i < frames; ++i) {
      host.Buffer(kInput)[static_cast<std::size_t>(i)] =
          static_cast<float>(position + static_cast<uint32_t>(i));
    }
    host.RunBlock(frames);
    const std::vector<float>& out = host.Buffer(kOutput);
    output.insert(output.end(), out.begin(), out.begin() + frames);
    position += static_cast<uint32_t>(frames);
  }
  return output;
}

// The Output that captures at these clocks (samples after kStart) give with the ramp Input.
std::vector<float> HeldAt(const std::vector<int32_t>& captures) {
  std::vector<float> output(kLength);
  std::size_t next = 0;
  float held = 0.0f;
  for (int32_t t = 0; t < kLength; ++t) {
    if (next < captures.size() && captures[next] == t) held = static_cast<float>(captures[next++]);
    output[static_cast<std::size_t>(t)] = held;
  }
  return output;
}

std::vector<int32_t> From(std::vector<int32_t> captures, int32_t first, int32_t step) {
  for (int32_t t = first; t < kLength; t += step) captures.push_back(t);
  return captures;
}

TEST(SampleHold, CapturesAtExactSamplesWhateverTheBlockSplit) {
  const struct {
    const char* what;
    std::vector<PinChange> changes;
    std::vector<int32_t> captures;
  } cases[] = {
      {"the default period, 10 ms", {}, {0, 10, 20, 30}},
      {"5 ms from the capture after 15",
       {{15, kPeriod, PS_CHANGED_ONCE, Bits(5.0f)}},
       {0, 10, 20, 25, 30, 35}},
      // 2.5 samples round to 3; a new Period at the first capture's clock counts from there.
      {"2.5 ms from the start", {{0, kPeriod, PS_CHANGED_ONCE, Bits(2.5f)}}, From({}, 0, 3)},
      {"not a number: the shortest period",
       {{5, kPeriod, PS_CHANGED_ONCE, Bits(std::numeric_limits<float>::quiet_NaN())}},
       From({0}, 10, 1)},
      {"negative: the shortest period",
       {{5, kPeriod, PS_CHANGED_ONCE, Bits(-1.0f)}},
       From({0}, 10, 1)},
      {"beyond a minute: a minute", {{5, kPeriod, PS_CHANGED_ONCE, Bits(1.0e9f)}}, {0, 10}},
  };
  // The first split queues every change before the captures at its clock, the second after.
  const std::vector<int32_t> splits[] = {{kLength}, {1, 9, 10, 20}, {7, 1, 13, 19}};
  for (const auto& test : cases) {
    for (const std::vector<int32_t>& split : splits) {
      SCOPED_TRACE(std::string(test.what) + ", first block " + std::to_string(split[0]));
      TestHost host;
      EXPECT_EQ(se_test::BitsOf(Play(host, split, test.changes)),
                se_test::BitsOf(HeldAt(test.captures)));
    }
  }
}

// The Output reports with the Input, at the same clock: streaming with it, and when it stops, one
// change, having taken the Input's sample at once. At a capture's clock too, whichever the host
// queued first.
TEST(SampleHold, OutputStatusChangesWithTheInputsAtItsClock) {
  for (const uint32_t stop : {25u, 20u}) {
    const std::vector<PinChange> changes = {{5, kInput, PS_STREAMING, 0},
                                            {stop, kInput, PS_STATIC, 0},
                                            {33, kPeriod, PS_STATIC, Bits(10.0f)}};
    for (const std::vector<int32_t>& split :
         {std::vector<int32_t>{kLength}, std::vector<int32_t>{1, 19, 20}}) {
      SCOPED_TRACE("stop at " + std::to_string(stop) + ", first block " + std::to_string(split[0]));
      TestHost host;
      const std::vector<float> output = Play(host, split, changes);
      std::vector<std::pair<int32_t, intptr_t>> reports;  // (status, clock after kStart)
      for (const se_host::HostCall& call : host.CallsOf(HC_PIN_STATUS)) {
        EXPECT_EQ(call.index, kOutput);
        reports.emplace_back(call.value, call.ptr - static_cast<intptr_t>(kStart));
      }
      EXPECT_EQ(reports, (std::vector<std::pair<int32_t, intptr_t>>{
                             {PS_STREAMING, 5}, {PS_CHANGED_ONCE, static_cast<intptr_t>(stop)}}));
      for (uint32_t t = stop; t < 30; ++t) EXPECT_EQ(output[t], static_cast<float>(stop)) << t;
    }
  }
}

}  // namespace
