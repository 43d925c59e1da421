// Helpers for tests that drive a built plug-in file through the test host, as the host does.
#ifndef SE_TESTS_PLUGIN_TEST_SUPPORT_H
#define SE_TESTS_PLUGIN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_library.h"
#include "se_test_host.h"

namespace se_test {

// Not for signaling NaNs (see below).
inline float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Samples travel as bits and are copied as bytes: on 32-bit x86 a float passed by value goes
// through the FPU, which quiets a signaling NaN.
inline std::vector<uint32_t> BitsOf(const std::vector<float>& samples) {
  std::vector<uint32_t> bits(samples.size());
  if (!bits.empty()) std::memcpy(bits.data(), samples.data(), bits.size() * sizeof(float));
  return bits;
}

inline std::vector<float> Samples(const std::vector<uint32_t>& bits) {
  std::vector<float> samples(bits.size());
  if (!bits.empty()) std::memcpy(samples.data(), bits.data(), bits.size() * sizeof(float));
  return samples;
}

// Bit patterns of samples.
constexpr uint32_t kPositiveZero = 0x00000000;
constexpr uint32_t kNegativeZero = 0x80000000;
constexpr uint32_t kSignalingNaN = 0x7fa00001;
constexpr uint32_t kQuietNaN = 0xffc12345;  // negative, with a payload
constexpr uint32_t kDenormal = 0x00000001;
constexpr uint32_t kNegativeDenormal = 0x80000001;
constexpr uint32_t kInfinity = 0x7f800000;
constexpr uint32_t kSentinel = 0xdeadbeef;  // around and in place of what must stay untouched

// The plug-in at `path`, loaded on first use and kept until the program ends, when every module
// created from it has been closed.
inline const se_host::PluginLibrary* LoadedPlugin(const std::string& path, std::string* error) {
  static std::map<std::string, std::unique_ptr<se_host::PluginLibrary>> loaded;
  std::unique_ptr<se_host::PluginLibrary>& slot = loaded[path];
  if (!slot) slot = se_host::PluginLibrary::Load(path, error);
  return slot.get();
}

// Creates a module of the plug-in at `path` in `host`; `host`'s pin count and clock are the
// caller's.
inline ::testing::AssertionResult CreateFromPlugin(const std::string& path,
                                                   se_host::TestHost& host) {
  std::string error;
  const se_host::PluginLibrary* library = LoadedPlugin(path, &error);
  if (!library || !library->CreateModule(host, &error)) {
    return ::testing::AssertionFailure() << error;
  }
  return ::testing::AssertionSuccess();
}

// Creates and opens a module with `pins` host pins at host clock `clock`, and writes the
// address of a host buffer of `frames` zero samples into the variable of every described pin.
inline ::testing::AssertionResult OpenPlugin(const std::string& path, se_host::TestHost& host,
                                             int32_t pins, std::size_t frames, uint32_t clock = 0) {
  host.pin_count = pins;
  host.sample_clock = clock;
  ::testing::AssertionResult created = CreateFromPlugin(path, host);
  if (!created) return created;
  host.Open();
  host.AllocateBuffers(frames);
  host.BindBuffers();
  return ::testing::AssertionSuccess();
}

// The opcodes of the calls the host received, in order.
inline std::vector<int32_t> Opcodes(const std::vector<se_host::HostCall>& calls) {
  std::vector<int32_t> opcodes;
  for (const se_host::HostCall& call : calls) opcodes.push_back(call.opcode);
  return opcodes;
}

// The host calls in a short readable form: "start(0)" for HC_GET_BLOCK_START of pin 0,
// "status(2, 1, 1020)" for HC_PIN_STATUS of pin 2 with status 1 at clock 1020, and
// "call(opcode, index, value, ptr)" for any other; separated by single spaces.
inline std::string Trace(const std::vector<se_host::HostCall>& calls) {
  std::string trace;
  for (const se_host::HostCall& call : calls) {
    if (!trace.empty()) trace += ' ';
    switch (call.opcode) {
      case HC_GET_BLOCK_START:
        trace += "start(" + std::to_string(call.index) + ")";
        break;
      case HC_PIN_STATUS:
        trace += "status(" + std::to_string(call.index) + ", " + std::to_string(call.value) + ", " +
                 std::to_string(call.ptr) + ")";
        break;
      default:
        trace += "call(" + std::to_string(call.opcode) + ", " + std::to_string(call.index) + ", " +
                 std::to_string(call.value) + ", " + std::to_string(call.ptr) + ")";
        break;
    }
  }
  return trace;
}

// The host's clock when a module is opened, and the clock of the pin change under test.
constexpr uint32_t kOpenClock = 1000;
constexpr uint32_t kChangeClock = 1020;

// A pin change at an exact clock, after earlier changes that set other pins' statuses.
struct PinChangeScene {
  int32_t host_pins;
  std::vector<std::pair<int32_t, int32_t>> earlier;  // (pin, status), applied in this order
  int32_t pin;                                       // the change under test
  int32_t status;
  std::vector<float> samples;  // the sample of input pin i at kChangeClock
  bool open = true;            // false: the host resumes instead, so no pins are built
  bool bind = true;            // false: the host never writes a buffer address
};

// Plays `scene` on a new module of the plug-in at `path`: the earlier changes in a first block
// from kOpenClock, the change under test in a second block that contains kChangeClock. Pin i's
// current buffer begins 3 + 4i samples before kChangeClock, and every other sample in it is zero
// exactly when the one at kChangeClock is not, so a read at the wrong position or through another
// pin's block start changes the outcome. Answers the host calls of the second block.
inline std::vector<se_host::HostCall> PlayPinChange(const std::string& path,
                                                    const PinChangeScene& scene) {
  constexpr std::size_t kFrames = 64;
  constexpr int32_t kBlock = 16;
  se_host::TestHost host;
  host.pin_count = scene.host_pins;
  host.sample_clock = kOpenClock;
  const ::testing::AssertionResult created = CreateFromPlugin(path, host);
  if (!created) {
    ADD_FAILURE() << created.message();
    return {};
  }
  host.Dispatch(scene.open ? OP_OPEN : OP_RESUME);
  host.AllocateBuffers(kFrames);
  if (scene.bind) host.BindBuffers();

  host.block_start = kOpenClock;
  for (std::size_t i = 0; i < scene.earlier.size(); ++i) {
    host.AddPinChange(kOpenClock + 1 + static_cast<uint32_t>(i), scene.earlier[i].first,
                      scene.earlier[i].second);
  }
  host.Process(0, kBlock);

  const int32_t inputs = static_cast<int32_t>(scene.samples.size());
  for (int32_t pin = 0; pin < inputs && pin < scene.host_pins; ++pin) {
    const float sample = scene.samples[static_cast<std::size_t>(pin)];
    const uint32_t at = 3 + 4 * static_cast<uint32_t>(pin);
    host.pin_block_starts[pin] = kChangeClock - at;
    std::vector<float>& buffer = host.Buffer(pin);
    std::fill(buffer.begin(), buffer.end(), sample == 0.0f ? 1.0f : 0.0f);
    buffer[at] = sample;
  }
  host.ClearCalls();
  host.AddPinChange(kChangeClock, scene.pin, scene.status);
  host.Process(0, kBlock);
  return host.Calls();
}

// What a host sees while it creates, opens and resumes a module with `pins` host pins.
struct Opening {
  std::vector<int32_t> create;  // opcodes of the host calls, in order
  std::vector<int32_t> open;
  std::vector<int32_t> resume;
  int32_t bound;  // host pins given a buffer through the variable of the pin's description
};

inline Opening PlayOpening(const std::string& path, int32_t pins) {
  Opening seen{};
  se_host::TestHost host;
  host.pin_count = pins;
  host.sample_clock = kOpenClock;
  const ::testing::AssertionResult created = CreateFromPlugin(path, host);
  if (!created) {
    ADD_FAILURE() << created.message();
    return seen;
  }
  seen.create = Opcodes(host.Calls());
  host.ClearCalls();
  host.Open();
  seen.open = Opcodes(host.Calls());
  host.ClearCalls();
  host.Dispatch(OP_RESUME);
  seen.resume = Opcodes(host.Calls());
  host.AllocateBuffers(4);
  seen.bound = host.BindBuffers();
  return seen;
}

// Changes of pin 0 to `status` at kOpenClock + 4, twice, and at kOpenClock + 5, on a module
// opened with `pins` host pins whose buffers hold zeros. Answers the host calls they made.
inline std::string PlayRepeatedChanges(const std::string& path, int32_t pins, int32_t status) {
  se_host::TestHost host;
  const ::testing::AssertionResult opened = OpenPlugin(path, host, pins, 16, kOpenClock);
  if (!opened) return opened.message();
  host.block_start = kOpenClock;
  host.ClearCalls();
  for (uint32_t clock : {4u, 4u, 5u}) host.AddPinChange(kOpenClock + clock, 0, status);
  host.Process(0, 16);
  return Trace(host.Calls());
}

// The module's texts, asked for on a record longer than the module's three words. Fails unless
// the module answers 1, gives one stored text as both name and id, and leaves the words after
// its three as they were.
inline ::testing::AssertionResult ReadModuleTexts(const std::string& path, std::string* name,
                                                  std::string* about) {
  se_host::TestHost host;
  const ::testing::AssertionResult created = CreateFromPlugin(path, host);
  if (!created) return created;
  struct {
    ModuleProperties props;
    intptr_t after[4];
  } record, untouched;
  std::memset(&record, 0xA5, sizeof record);
  untouched = record;
  if (!host.GetModuleProperties(&record.props)) {
    return ::testing::AssertionFailure() << "OP_GET_MODULE_PROPERTIES answered 0";
  }
  if (!record.props.name || record.props.id != record.props.name || !record.props.about) {
    return ::testing::AssertionFailure() << "name and id are not one stored text";
  }
  if (std::memcmp(record.after, untouched.after, sizeof record.after) != 0) {
    return ::testing::AssertionFailure() << "a word after the first three was written";
  }
  *name = record.props.name;
  *about = record.props.about;
  return ::testing::AssertionSuccess();
}

// A pin-change scene with the host calls it must make.
struct SceneCase {
  const char* name;
  PinChangeScene scene;
  const char* calls;
};

inline void ExpectScenes(const std::string& path, const std::vector<SceneCase>& cases) {
  for (const SceneCase& c : cases) {
    EXPECT_EQ(Trace(PlayPinChange(path, c.scene)), c.calls) << c.name;
  }
}

// Splits a text at its newline characters; a final newline gives a last, empty line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Fills a record with a byte pattern that no field the module writes can hold.
template <class Record>
Record SentinelRecord() {
  Record record;
  std::memset(&record, 0xA5, sizeof record);
  return record;
}

}  // namespace se_test

#endif  // SE_TESTS_PLUGIN_TEST_SUPPORT_H
