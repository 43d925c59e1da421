// The bridge as an LV2 host runs it, against the render engine of `sehost render` with the same
// input and the same pin changes: the same bits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "allocation_counter.h"
#include "lv2_test_host.h"
#include "module_description.h"
#include "plugin_library.h"
#include "render_engine.h"
#include "se_module_abi.h"

namespace {

using se_test::AtomPinChange;
using se_test::Lv2TestHost;

std::string Bundle(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".lv2";
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int32_t Word(float value) { return static_cast<int32_t>(Bits(value)); }

std::vector<float> Sine(uint32_t frames, double step, float amplitude = 1.0f) {
  std::vector<float> samples(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    samples[i] = amplitude * static_cast<float>(std::sin(step * i));
  }
  return samples;
}

struct BridgeRequest {
  uint32_t frames = 0;
  std::vector<uint32_t> blocks{256};  // block sizes, repeated
  uint32_t ports = 0;
  std::map<uint32_t, std::vector<float>> audio_in;  // by port
  std::vector<uint32_t> audio_out;
  std::map<uint32_t, float> controls;  // input control ports' values from frame 0
  // (frame, port, value): a control's new value from the block that starts at `frame`.
  std::vector<std::tuple<uint32_t, uint32_t, float>> control_steps;
  std::vector<uint32_t> control_out;
  int32_t events_port = -1;
  std::vector<AtomPinChange> changes;
  std::map<uint32_t, uint32_t> in_place;  // output port -> the input port whose buffer it uses
};

struct BridgeResult {
  std::map<uint32_t, std::vector<float>> audio;
  std::map<uint32_t, float> controls;
};

// Unwritten output samples would read as this.
constexpr uint32_t kUnwritten = 0x7fc0beefu;

BridgeResult RunBridge(Lv2TestHost& host, const BridgeRequest& request) {
  BridgeResult result;
  std::vector<std::vector<float>> buffers(request.ports);
  std::map<uint32_t, float> controls = request.controls;
  for (uint32_t port : request.control_out) controls[port] = -1.0f;
  std::vector<uint8_t> sequence(1 << 16);
  for (uint32_t port : request.audio_out) result.audio[port].resize(request.frames);

  uint32_t start = 0;
  for (std::size_t block = 0; start < request.frames; ++block) {
    const uint32_t frames =
        std::min(request.blocks[block % request.blocks.size()], request.frames - start);
    for (const auto& [frame, port, value] : request.control_steps) {
      if (frame == start) controls[port] = value;
    }
    for (const auto& [port, samples] : request.audio_in) {
      buffers[port].assign(samples.begin() + start, samples.begin() + start + frames);
      host.Connect(port, buffers[port].data());
    }
    for (uint32_t port : request.audio_out) {
      auto shared = request.in_place.find(port);
      if (shared != request.in_place.end()) {
        host.Connect(port, buffers[shared->second].data());
        continue;
      }
      float unwritten;
      std::memcpy(&unwritten, &kUnwritten, sizeof unwritten);
      buffers[port].assign(frames, unwritten);
      host.Connect(port, buffers[port].data());
    }
    for (auto& [port, value] : controls) host.Connect(port, &value);
    if (request.events_port >= 0) {
      host.Forge(&sequence, request.changes, start, frames);
      host.Connect(static_cast<uint32_t>(request.events_port), sequence.data());
    }
    host.Run(frames);
    for (uint32_t port : request.audio_out) {
      auto shared = request.in_place.find(port);
      const std::vector<float>& made =
          buffers[shared != request.in_place.end() ? shared->second : port];
      std::copy(made.begin(), made.begin() + frames, result.audio[port].begin() + start);
    }
    start += frames;
  }
  for (uint32_t port : request.control_out) result.controls[port] = controls[port];
  return result;
}

// The module rendered by the engine of `sehost render`, with `copies` copies of a repeating
// last pin.
se_host::RenderResult Reference(const std::string& plugin, int32_t copies,
                                std::map<int32_t, std::vector<float>> inputs,
                                std::vector<se_host::ScheduledChange> changes, uint32_t frames,
                                int32_t block = 256) {
  std::string error;
  auto library = se_host::PluginLibrary::Load(plugin, &error);
  EXPECT_TRUE(library) << error;
  if (!library) return {};
  se_host::TestHost host;
  EXPECT_TRUE(library->CreateModule(host, &error)) << error;
  std::vector<se_host::PinDescription> pins = se_host::DescribeModule(host).pins;
  for (int32_t copy = 1; copy < copies; ++copy) {
    se_host::PinDescription more = pins.back();
    more.index = static_cast<int32_t>(pins.size());
    more.has_variable = false;
    pins.push_back(more);
  }
  se_host::RenderRequest request;
  request.settings.frames = frames;
  request.settings.block_size = block;
  request.inputs = std::move(inputs);
  request.changes = std::move(changes);
  return se_host::Render(host, pins, request);
}

void ExpectSameBits(const std::vector<float>& made, const std::vector<float>& expected,
                    const std::string& what) {
  ASSERT_EQ(made.size(), expected.size()) << what;
  for (std::size_t i = 0; i < made.size(); ++i) {
    ASSERT_EQ(Bits(made[i]), Bits(expected[i]))
        << what << ": sample " << i << " is " << made[i] << ", sehost render made " << expected[i];
  }
}

struct GateCase {
  const char* module;
  uint32_t block;
  int32_t largest;          // 0: the host names none
  int32_t output_on_input;  // -1: separate buffers
};

class TwoModules : public testing::TestWithParam<GateCase> {};

// Tovrin gates Input2 by Input1; Kettra leaves its Output as the host gave it (silence here).
TEST_P(TwoModules, SameBitsAsSehostRender) {
  const GateCase& c = GetParam();
  const bool tovrin = std::string(c.module) == "Tovrin";
  const uint32_t frames = 4096;
  std::vector<float> gate = Sine(frames, 0.013);
  std::fill(gate.begin() + 1024, gate.begin() + 2048, 0.0f);  // a silent stretch
  const std::vector<float> carrier = Sine(frames, 0.05, 0.5f);

  Lv2TestHost host(Bundle(SE_MODULE_BUNDLES, c.module), std::string(c.module) + "_lv2.so", 44100,
                   c.largest);
  ASSERT_TRUE(host.Ok()) << host.Error();
  host.Activate();
  BridgeRequest request;
  request.frames = frames;
  request.blocks = {c.block};
  const uint32_t output = tovrin ? 2 : 1;
  request.ports = tovrin ? 4 : 3;
  request.events_port = tovrin ? 3 : 2;
  request.audio_in[0] = gate;
  if (tovrin) request.audio_in[1] = carrier;
  request.audio_out = {output};
  if (c.output_on_input >= 0) request.in_place[output] = static_cast<uint32_t>(c.output_on_input);
  request.changes = {{700, 0, true, PS_STATIC, 0}, {1500, 0, true, PS_STREAMING, 0}};
  const BridgeResult made = RunBridge(host, request);

  std::map<int32_t, std::vector<float>> inputs{{0, gate}};
  if (tovrin) inputs[1] = carrier;
  const se_host::RenderResult expected =
      Reference(std::string(SE_MODULE_BUNDLES) + "/" + c.module + ".lv2/" + c.module + ".so", 1,
                inputs, {{700, 0, PS_STATIC, 0, 0}, {1500, 0, PS_STREAMING, 0, 0}}, frames);
  ExpectSameBits(made.audio.at(output), expected.samples.at(output), "Output");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, TwoModules,
    testing::Values(GateCase{"Tovrin", 256, 256, -1},
                    // Blocks larger than the largest the host named run in parts.
                    GateCase{"Tovrin", 1000, 256, -1},
                    // No largest block named; blocks of one sample, as some hosts run.
                    GateCase{"Tovrin", 100, 0, -1}, GateCase{"Tovrin", 1, 0, -1},
                    // The Output on Input1's buffer changes the result unless Input1 is copied.
                    GateCase{"Tovrin", 256, 256, 0}, GateCase{"Tovrin", 256, 256, 1},
                    GateCase{"Kettra", 256, 256, -1}, GateCase{"Kettra", 256, 256, 0}),
    [](const testing::TestParamInfo<GateCase>& info) {
      const GateCase& c = info.param;
      return std::string(c.module) + "_block" + std::to_string(c.block) + "_largest" +
             std::to_string(c.largest) +
             (c.output_on_input < 0 ? std::string("_separate")
                                    : "_output_on_input" + std::to_string(c.output_on_input));
    });

// Ports: Input 0, Gain 1, Steps 2, Mute 3 (Kept and Code have none), Output 4, Twice 5, events 6.
TEST(Lv2Bridge, ValuePinsFollowControlsAndAtomChangesAtTheirFrames) {
  const uint32_t frames = 3072;
  const std::vector<float> input = Sine(frames, 0.02);
  Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "ValuePins"), "ValuePins_lv2.so", 48000, 512);
  ASSERT_TRUE(host.Ok()) << host.Error();
  host.Activate();
  BridgeRequest request;
  request.frames = frames;
  request.ports = 7;
  request.events_port = 6;
  request.audio_in[0] = input;
  request.audio_out = {4};
  request.controls = {{1, 0.5f}, {2, 3.0f}, {3, 0.0f}};
  request.control_steps = {{1024, 2, 5.0f}, {1280, 2, 5.0f}};  // the second is no change
  request.control_out = {5};
  AtomPinChange gain{300, 1, false, 0, 0, true, 0.25f};
  AtomPinChange mute_on{2000, 3, true, PS_STATIC, 1};
  AtomPinChange mute_off{2100, 3, true, PS_STATIC, 0};
  AtomPinChange steps{2500, 2, true, PS_STATIC, 7};
  AtomPinChange kept{2600, 4, true, PS_STATIC, 9};    // a pin without a port: ignored
  AtomPinChange output{2700, 6, true, PS_STATIC, 1};  // an output: ignored
  request.changes = {gain, mute_on, mute_off, steps, kept, output};
  const BridgeResult made = RunBridge(host, request);

  const se_host::RenderResult expected =
      Reference(std::string(SE_FIXTURE_BUNDLES) + "/ValuePins.lv2/ValuePins.so", 1, {{0, input}},
                {{0, 0, PS_STREAMING, 0, 0},
                 {0, 1, PS_STATIC, Word(0.5f), 0},
                 {0, 2, PS_STATIC, 3, 0},
                 {0, 3, PS_STATIC, 0, 0},
                 {300, 1, PS_STATIC, Word(0.25f), 0},
                 {1024, 2, PS_STATIC, 5, 0},
                 {2000, 3, PS_STATIC, 1, 0},
                 {2100, 3, PS_STATIC, 0, 0},
                 {2500, 2, PS_STATIC, 7, 0}},
                frames);
  ExpectSameBits(made.audio.at(4), expected.samples.at(6), "Output");
  EXPECT_EQ(made.controls.at(5), 14.0f) << "Twice after Steps became 7";
}

// Each row is one block: its length, its samples (noise, or one value) and an optional pin
// change; the probe's Output tells the Input's status (+ 4 per change) it was given.
struct ProbeBlock {
  uint32_t frames;
  bool noise;
  float value;
  int32_t change_frame;  // -1: none
  int32_t change_status;
  float first;  // the probe's Output at the block's first sample
  float last;   // and at its last
};

TEST(Lv2Bridge, InputStatusesFollowTheSamples) {
  const ProbeBlock blocks[] = {
      {64, true, 0, -1, 0, 6, 6},            // streaming at once
      {64, false, 0.25f, -1, 0, 8, 8},       // a block of one value: static
      {64, false, 0.25f, -1, 0, 8, 8},       // still the same: nothing sent
      {64, false, 0.5f, -1, 0, 12, 12},      // another value: static again
      {8, false, 0.5f, -1, 0, 12, 12},       // a short block of that value stays static
      {8, false, 0.75f, -1, 0, 18, 18},      // a short block of another value streams
      {8, false, 0.75f, -1, 0, 18, 18},      // ... and makes nothing static
      {64, true, 0, 10, PS_STATIC, 18, 20},  // a host's change at frame 10 is delivered there
      {64, true, 0, -1, 0, 26, 26},          // and the samples count again at the next block
  };
  Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "StatusProbe"), "StatusProbe_lv2.so", 44100, 256);
  ASSERT_TRUE(host.Ok()) << host.Error();
  host.Activate();
  std::vector<uint8_t> sequence(4096);
  uint32_t seed = 1;
  for (std::size_t row = 0; row < sizeof blocks / sizeof blocks[0]; ++row) {
    const ProbeBlock& block = blocks[row];
    std::vector<float> input(block.frames, block.value);
    if (block.noise) {
      for (float& sample : input) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 16777216.0f;
      }
    }
    std::vector<float> output(block.frames);
    std::vector<AtomPinChange> changes;
    if (block.change_frame >= 0) {
      changes.push_back({static_cast<uint32_t>(block.change_frame), 0, true, block.change_status});
    }
    host.Forge(&sequence, changes, 0, block.frames);
    host.Connect(0, input.data());
    host.Connect(1, output.data());
    host.Connect(2, sequence.data());
    host.Run(block.frames);
    EXPECT_EQ(output.front(), block.first) << "block " << row;
    EXPECT_EQ(output.back(), block.last) << "block " << row;
  }
}

// Ports: Output 0, Input 1 and its three copies 2-4, events 5.
TEST(Lv2Bridge, RepeatedPinIsFourInputs) {
  const uint32_t frames = 2048;
  std::map<int32_t, std::vector<float>> inputs;
  for (int32_t pin = 1; pin <= 4; ++pin) inputs[pin] = Sine(frames, 0.01 * pin, 0.2f);
  Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "repeating_mixer"), "repeating_mixer_lv2.so", 44100,
                   256);
  ASSERT_TRUE(host.Ok()) << host.Error();
  host.Activate();
  BridgeRequest request;
  request.frames = frames;
  request.blocks = {256, 77};
  request.ports = 6;
  request.events_port = 5;
  for (const auto& [pin, samples] : inputs) request.audio_in[static_cast<uint32_t>(pin)] = samples;
  request.audio_out = {0};
  const BridgeResult made = RunBridge(host, request);
  const se_host::RenderResult expected =
      Reference(std::string(SE_FIXTURE_BUNDLES) + "/repeating_mixer.lv2/repeating_mixer.so", 4,
                inputs, {}, frames);
  ExpectSameBits(made.audio.at(0), expected.samples.at(0), "Output");
  EXPECT_NE(made.audio.at(0)[100], inputs[1][100]) << "the copies were summed";
}

// Ports: Input 0, Period (ms) 1, Output 2, events 3. The capture schedule starts again with
// each activation, as each OP_OPEN starts a new module at clock 0.
TEST(Lv2Bridge, EachActivationOpensANewModuleAtClockZero) {
  const uint32_t frames = 3000;
  const std::vector<float> input = Sine(frames, 0.003);
  Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "SampleHold"), "SampleHold_lv2.so", 44100, 256);
  ASSERT_TRUE(host.Ok()) << host.Error();
  BridgeRequest request;
  request.frames = frames;
  request.ports = 4;
  request.events_port = 3;
  request.audio_in[0] = input;
  request.audio_out = {2};
  request.controls = {{1, 10.0f}};
  host.Activate();
  const BridgeResult first = RunBridge(host, request);
  host.Deactivate();
  host.Activate();
  const BridgeResult second = RunBridge(host, request);

  const se_host::RenderResult expected =
      Reference(std::string(SE_FIXTURE_BUNDLES) + "/SampleHold.lv2/SampleHold.so", 1, {{0, input}},
                {{0, 0, PS_STREAMING, 0, 0}, {0, 1, PS_STATIC, Word(10.0f), 0}}, frames);
  ExpectSameBits(first.audio.at(2), expected.samples.at(2), "first activation");
  ExpectSameBits(second.audio.at(2), expected.samples.at(2), "second activation");
}

// Modules running at once on two threads: each one's host calls (here the Twice values it
// sends) reach its own bridge, and each output is its own.
TEST(Lv2Bridge, InstancesOnTwoThreadsEachKeepTheirOwnHostCalls) {
  const uint32_t frames = 1 << 18;
  const std::vector<float> input = Sine(frames, 0.02);
  BridgeRequest requests[2];
  BridgeResult made[2];
  std::string errors[2];
  std::vector<se_host::ScheduledChange> schedules[2];
  for (int which = 0; which < 2; ++which) {
    BridgeRequest& request = requests[which];
    request.frames = frames;
    request.blocks = {64};
    request.ports = 7;
    request.events_port = 6;
    request.audio_in[0] = input;
    request.audio_out = {4};
    request.controls = {{1, 0.5f}, {2, 1.0f}, {3, 0.0f}};
    request.control_out = {5};
    schedules[which] = {{0, 0, PS_STREAMING, 0, 0},
                        {0, 1, PS_STATIC, Word(0.5f), 0},
                        {0, 2, PS_STATIC, 1, 0},
                        {0, 3, PS_STATIC, 0, 0}};
    for (uint32_t at = 1000, step = 0; at < frames; at += 1000, ++step) {
      const int32_t steps = static_cast<int32_t>(which * 1000 + step % 500);
      request.changes.push_back({at, 2, true, PS_STATIC, steps});
      schedules[which].push_back({at, 2, PS_STATIC, steps, 0});
    }
  }
  // Both run only once both are active, so that both modules exist while they run.
  std::atomic<int> active{0};
  auto run = [&](int which) {
    Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "ValuePins"), "ValuePins_lv2.so", 44100, 64);
    if (host.Ok()) host.Activate();
    errors[which] = host.Ok() ? "" : host.Error();
    ++active;
    while (active.load() < 2) std::this_thread::yield();
    if (host.Ok()) made[which] = RunBridge(host, requests[which]);
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  for (int which = 0; which < 2; ++which) {
    ASSERT_EQ(errors[which], "");
    const se_host::RenderResult expected =
        Reference(std::string(SE_FIXTURE_BUNDLES) + "/ValuePins.lv2/ValuePins.so", 1, {{0, input}},
                  schedules[which], frames, 64);
    ExpectSameBits(made[which].audio.at(4), expected.samples.at(6),
                   "thread " + std::to_string(which));
    EXPECT_EQ(made[which].controls.at(5), 2.0f * static_cast<float>(schedules[which].back().value))
        << "thread " << which;
  }
}

TEST(Lv2Bridge, RunWithoutChangesAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers take over the allocation functions";
#else
  if (!se_host::AllocationCountingAvailable()) GTEST_SKIP() << "no allocation counting here";
  Lv2TestHost host(Bundle(SE_MODULE_BUNDLES, "Tovrin"), "Tovrin_lv2.so", 44100, 256);
  ASSERT_TRUE(host.Ok()) << host.Error();
  host.Activate();
  std::vector<float> in1 = Sine(256, 0.1), in2 = Sine(256, 0.2), out(256);
  std::vector<uint8_t> sequence(1024);
  host.Forge(&sequence, {}, 0, 256);
  host.Connect(0, in1.data());
  host.Connect(1, in2.data());
  host.Connect(2, out.data());
  host.Connect(3, sequence.data());
  host.Run(256);  // the first block tells the module its inputs stream
  const se_host::AllocationCount before = se_host::AllocationsSoFar();
  for (int block = 0; block < 20; ++block) host.Run(256);
  const se_host::AllocationCount after = se_host::AllocationsSoFar();
  EXPECT_EQ(after.allocations - before.allocations, 0u);
  EXPECT_EQ(after.frees - before.frees, 0u);
#endif
}

// Ports: Input 0, Output 1, events 2, made from the first module; the second describes a third
// pin.
TEST(Lv2Bridge, AModuleThatNowDescribesOtherPinsIsRefusedAndTheOutputSilent) {
  Lv2TestHost host(Bundle(SE_FIXTURE_BUNDLES, "ShiftingPins"), "ShiftingPins_lv2.so", 44100, 64);
  ASSERT_TRUE(host.Ok()) << host.Error();
  std::vector<float> input = Sine(64, 0.3), output(64, 1.0f);
  host.Connect(0, input.data());
  host.Connect(1, output.data());
  host.Activate();
  host.Run(64);
  EXPECT_EQ(output[5], input[5]);
  host.Deactivate();
  testing::internal::CaptureStderr();
  host.Activate();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("now describes other pins than its ports were made from"), std::string::npos)
      << said;
  host.Run(64);
  EXPECT_EQ(output, std::vector<float>(64, 0.0f));
}

TEST(Lv2Bridge, ABundleWithoutItsModuleFailsToInstantiateAndSaysWhy) {
  const std::string folder = "lv2_scratch_no_module.lv2";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(Bundle(SE_MODULE_BUNDLES, "Tovrin") + "/Tovrin_lv2.so",
                             folder + "/Tovrin_lv2.so");
  testing::internal::CaptureStderr();
  {
    Lv2TestHost host(folder, "Tovrin_lv2.so", 44100, 256);
    EXPECT_FALSE(host.Ok());
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot load the module's plug-in file"), std::string::npos) << said;
  EXPECT_NE(said.find("Tovrin.so"), std::string::npos) << said;
  std::filesystem::remove_all(folder);
}

}  // namespace
