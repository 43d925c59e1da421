// Opening a module: what it asks the host and its own descriptions, and the pins it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "recording_module.h"
#include "se_test_host.h"
#include "semodule_base.h"
#include "test_checks.h"

namespace {

// Array allocations are counted so a test can see pin arrays come and go; the framework
// allocates nothing else with new[]. Setting g_fail_arrays makes every array allocation fail.
std::atomic<long> g_live_arrays{0};
// Only the array forms of new are replaced. std::vector takes its memory from plain operator new,
// so the vectors used in these tests keep growing while this flag is set.
std::atomic<bool> g_fail_arrays{false};

// Both replaced forms of new[] come through here. Only a successful allocation is counted, so a
// failed one needs no matching delete[] to keep the counter balanced.
void* AllocateArray(std::size_t size) noexcept {
  if (g_fail_arrays) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure; asking for one byte
  // keeps an empty array distinct from a lack of memory.
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_live_arrays;
  return p;
}

}  // namespace

// The throwing form may not return null, so a failure becomes std::bad_alloc here, while the
// nothrow form below passes the null on to its caller.
void* operator new[](std::size_t size) {
  if (void* p = AllocateArray(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateArray(size);
}
void operator delete[](void* p) noexcept {
  // Deleting null is legal and was never counted; without this return it would push the counter
  // below the real number of arrays.
  if (!p) return;
  --g_live_arrays;
  std::free(p);
}
// A delete[] expression may call the sized form. Forwarding to the plain one takes an array off
// the counter exactly once, whichever form runs.
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }

namespace {

using se_host::HostCall;
using se_test::PinDescription;
using se_test::PinExpectation;
using se_test::RecordingModule;
using se_test::Value;
using Opened = se_test::RecordingRig;

// Pins 0 and 4 are the audio pins described without a variable, so only they make Open ask for a
// buffer. Pin 1 has a variable and pins 2 and 3 are not audio, so none of those appears in the
// call list.
TEST(Open, AsksClockAndCountThenBuffersOfAudioPinsWithoutVariable) {
  Opened o({{DT_AUDIO, false},
            {DT_AUDIO, true},
            {DT_WORD32, false},
            {DT_INT16, true},
            {DT_AUDIO, false}},
           5, 5000);
  ASSERT_TRUE(o.module);
  o.host.Open();
  const std::vector<HostCall> expected = {
      {HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0.0f},
      {HC_GET_PIN_COUNT, 0, 0, 0, 0.0f},
      {HC_GET_PIN_BUFFER, 0, 0, 0, 0.0f},
      {HC_GET_PIN_BUFFER, 4, 0, 0, 0.0f},
  };
  EXPECT_EQ(o.host.Calls(), expected);
  EXPECT_EQ(o.module->SampleClock(), 5000u);
}

struct OpenCase {
  const char* name;
  std::vector<PinDescription> described;
  int32_t host_count;
  // Indices passed to GetPinProperties, in order. They climb from 0 to the lower of the described
  // and host counts, a negative host count acting as 0, then step back one. Two described pins
  // give 0, 1, 2, 1 with five host pins, 0, 1, 0 with one, and 0, -1 with none.
  std::vector<int32_t> asked;
  std::vector<PinExpectation> pins;  // one per host pin
  std::vector<int32_t> buffer_requests;
};

const PinDescription kWord{DT_WORD32, true};
const PinDescription kInt16{DT_INT16, true};
// The description has a variable, but only the described pin itself gets it: with five host pins,
// pin 1 is bound to the variable and pins 2 to 4 have storage of their own.
const PinDescription kRepeatAudio{DT_AUDIO, true, PF_REPEATS};

constexpr PinExpectation kUnbound{Value::kUnbound, 0};
PinExpectation Variable(int32_t datatype) { return {Value::kModuleVariable, datatype}; }
PinExpectation Own(int32_t datatype) { return {Value::kOwnStorage, datatype}; }

// Host pins past the described ones repeat the last description if it has PF_REPEATS and stay
// unbound otherwise. The flag counts as a single bit: -1 includes it, so pin 2 becomes
// Own(DT_BOOL), while ~PF_REPEATS sets all the others and leaves pin 2 unbound.
const OpenCase kOpenCases[] = {
    {"nothing described, no host pins", {}, 0, {0, -1}, {}, {}},
    {"nothing described, two host pins", {}, 2, {0, -1}, {kUnbound, kUnbound}, {}},
    {"two described, two host pins",
     {kWord, kInt16},
     2,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_INT16)},
     {}},
    {"two described, no host pins", {kWord, kInt16}, 0, {0, -1}, {}, {}},
    {"two described, one host pin", {kWord, kInt16}, 1, {0, 1, 0}, {Variable(DT_WORD32)}, {}},
    {"two described, five host pins",
     {kWord, kInt16},
     5,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_INT16), kUnbound, kUnbound, kUnbound},
     {}},
    {"last repeats, five host pins",
     {kWord, kRepeatAudio},
     5,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_AUDIO), Own(DT_AUDIO), Own(DT_AUDIO), Own(DT_AUDIO)},
     {2, 3, 4}},
    {"last repeats, two host pins",
     {kWord, kRepeatAudio},
     2,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_AUDIO)},
     {}},
    {"last repeats, one host pin", {kWord, kRepeatAudio}, 1, {0, 1, 0}, {Variable(DT_WORD32)}, {}},
    {"last repeats, no host pins", {kWord, kRepeatAudio}, 0, {0, -1}, {}, {}},
    {"only pin repeats",
     {{DT_INT16, true, PF_REPEATS}},
     3,
     {0, 1, 0},
     {Variable(DT_INT16), Own(DT_INT16), Own(DT_INT16)},
     {}},
    {"repeat bit among all bits",
     {kWord, {DT_BOOL, true, -1}},
     3,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_BOOL), Own(DT_BOOL)},
     {}},
    {"every bit but the repeat bit",
     {kWord, {DT_BOOL, true, ~PF_REPEATS}},
     3,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_BOOL), kUnbound},
     {}},
    {"repeat bit on an earlier pin only",
     {{DT_WORD32, true, PF_REPEATS}, kInt16},
     4,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_INT16), kUnbound, kUnbound},
     {}},
    {"repeated type without storage",
     {kWord, {DT_HOST_KEPT, true, PF_REPEATS}},
     3,
     {0, 1, 2, 1},
     {Variable(DT_WORD32), Variable(DT_HOST_KEPT), {Value::kNone, DT_HOST_KEPT}},
     {}},
    {"negative host count", {kWord, kInt16}, -3, {0, -1}, {}, {}},
    {"most negative host count", {kWord, kRepeatAudio}, INT32_MIN, {0, -1}, {}, {}},
};

TEST(Open, BuildsPinsFromTheModulesDescriptions) {
  float buffer[4] = {};
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.name);
    Opened o(c.described, c.host_count);
    ASSERT_TRUE(o.module);
    // The same address answers for pins 0 to 7, which covers the five host pins of the largest
    // row. A row with audio pins beyond index 7 needs a higher limit here.
    for (int32_t i = 0; i < 8; ++i) {
      o.host.pin_buffer_answers[i] = reinterpret_cast<intptr_t>(buffer);
    }
    o.host.Open();

    EXPECT_EQ(o.journal.pin_property_indices, c.asked);
    const int32_t built = static_cast<int32_t>(c.pins.size());
    // Stops on a wrong count, because the loop below indexes both the module's pins and c.pins up
    // to built.
    ASSERT_EQ(o.module->PinCount(), built);
    for (int32_t i = 0; i < built; ++i) {
      se_test::ExpectPinAfterOpen(o.module, i, c.pins[i], reinterpret_cast<intptr_t>(buffer));
    }
    // Valid indices run from 0 to built - 1. When no pins are built, as for a host count of -3,
    // index 0 is itself outside and must give null.
    for (const int32_t outside : {built, built + 1, -1, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(o.module->GetPin(outside), nullptr) << "index " << outside;
    }
    std::vector<HostCall> buffer_calls;
    for (const int32_t index : c.buffer_requests) {
      buffer_calls.push_back({HC_GET_PIN_BUFFER, index, 0, 0, 0.0f});
    }
    EXPECT_EQ(o.host.CallsOf(HC_GET_PIN_BUFFER), buffer_calls);
  }
}

// Notes how many arrays are alive whenever the module is asked for a pin description, which
// happens while Open builds the pins.
class ArrayWatcher : public RecordingModule {
 public:
  using RecordingModule::RecordingModule;
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    // Recorded before the base class answers, so refused indices are noted as well as described
    // ones.
    live_while_building.push_back(g_live_arrays);
    return RecordingModule::GetPinProperties(index, props);
  }
  std::vector<long> live_while_building;
};

TEST(Open, SecondOpenReplacesThePinArray) {
  se_host::TestHost host;
  host.pin_count = 3;
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<ArrayWatcher>));
  // The cast gives null for a module of another class, so the ASSERT has to come before the
  // members of ArrayWatcher are used.
  auto* module = dynamic_cast<ArrayWatcher*>(SEModule_base::FromDescriptor(host.Descriptor()));
  ASSERT_TRUE(module);
  module->pins = {kWord, kRepeatAudio};
  // Taken once the module exists, so the differences below count only what opening and closing do.
  const long before = g_live_arrays;

  host.Open();
  EXPECT_EQ(g_live_arrays - before, 1);

  host.pin_count = 5;
  // Drops what the first Open recorded; otherwise the index list would read 0, 1, 2, 1 twice and
  // the array counts would mix both openings.
  module->live_while_building.clear();
  module->journal->pin_property_indices.clear();
  host.ClearCalls();
  host.Open();
  EXPECT_EQ(g_live_arrays - before, 1);
  // The earlier array was gone before the new one was built.
  for (const long live : module->live_while_building) EXPECT_EQ(live - before, 1);
  EXPECT_EQ(module->journal->pin_property_indices, (std::vector<int32_t>{0, 1, 2, 1}));
  ASSERT_EQ(module->PinCount(), 5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(module->GetPin(i)->IsBound()) << "pin " << i;
  // Pins 2, 3 and 4 repeat the audio description without its variable, so each asks for a buffer;
  // pin 1 has the variable and does not.
  EXPECT_EQ(host.CallsOf(HC_GET_PIN_BUFFER).size(), 3u);

  host.Close();
  EXPECT_EQ(g_live_arrays, before);
}

TEST(Open, WithoutMemoryForPinsTheModuleHasNone) {
  Opened o({kWord, kRepeatAudio}, 4);
  ASSERT_TRUE(o.module);
  const long before = g_live_arrays;
  o.host.Open();
  ASSERT_EQ(o.module->PinCount(), 4);

  // The flag spans this one Open and is cleared before the checks, so array allocations made by
  // anything else are not refused.
  g_fail_arrays = true;
  o.host.ClearCalls();
  o.host.Open();
  g_fail_arrays = false;
  EXPECT_EQ(o.module->PinCount(), 0);
  EXPECT_EQ(g_live_arrays, before);  // the earlier array went, no new one came
  EXPECT_TRUE(o.host.CallsOf(HC_GET_PIN_BUFFER).empty());
  // After the failure the module has no pins but must still answer the host's other requests.
  EXPECT_EQ(o.host.Dispatch(OP_VERSION), 1000);

  // The failure must not last: with memory back, the same module builds all four pins again.
  o.host.Open();
  EXPECT_EQ(o.module->PinCount(), 4);
}

}  // namespace
