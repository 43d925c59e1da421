// Pins: binding, changes the host delivers through events, calls to the host, and samples.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recording_module.h"
#include "se_test_host.h"
#include "semodule_base.h"
#include "test_checks.h"

namespace {

using se_host::HostCall;
using se_test::PinDescription;
using se_test::PinExpectation;
using se_test::RecordingModule;
using se_test::RecordingRig;
using se_test::Value;

// No change in this file writes a byte of this value, so an overwritten byte is told apart from an
// untouched one, even when the value written is 0.
constexpr unsigned char kSentinel = 0xA5;

// Each pair holds a datatype and whether the pin has a module variable; the remaining fields of
// PinDescription keep their defaults.
std::vector<PinDescription> Described(const std::vector<std::pair<int32_t, bool>>& pins) {
  std::vector<PinDescription> pins_described;
  for (const auto& p : pins) pins_described.push_back({p.first, p.second});
  return pins_described;
}

// True when the slot of pin `i` holds the sentinel everywhere but the `width` bytes of its
// variable, which hold `expected`.
::testing::AssertionResult SlotHolds(RecordingModule* module, int32_t i, std::size_t width,
                                     uint32_t expected) {
  const unsigned char* slot = module->Slot(i);
  // Builds the whole expected slot and compares every byte, so a write that is too wide or lands
  // beside the variable fails as well as a wrong value.
  unsigned char want[RecordingModule::kSlotBytes];
  std::memset(want, kSentinel, sizeof want);
  // The value is narrowed to its real type before the copy. Taking the first two bytes of the
  // 32-bit value instead would give the right half only where the low byte comes first in memory.
  const uint16_t narrow = static_cast<uint16_t>(expected);
  const uint8_t byte = static_cast<uint8_t>(expected);
  const void* source = width == 4   ? static_cast<const void*>(&expected)
                       : width == 2 ? static_cast<const void*>(&narrow)
                                    : static_cast<const void*>(&byte);
  // A width of 0 copies nothing, so the slot must then hold the sentinel throughout; callers use
  // this to check that nothing was written.
  std::memcpy(want + RecordingModule::kVariableOffset, source, width);
  for (std::size_t b = 0; b < sizeof want; ++b) {
    if (slot[b] != want[b]) {
      // Without the conversion to int the stream would print the bytes as characters.
      return ::testing::AssertionFailure()
             << "byte " << b << " is " << int{slot[b]} << ", not " << int{want[b]};
    }
  }
  return ::testing::AssertionSuccess();
}

// With a variable, every datatype binds to it, even the unknown codes 7 and -1. Without one, only
// audio, int16, bool and word32 get storage in the pin, and the rest have no value at all.
TEST(PinInit, BindsEachDatatypeWithOrWithoutAVariable) {
  struct Row {
    int32_t datatype;
    bool with_variable;
    Value value;
  };
  // Pin 3 is the audio pin without a variable.
  const Row rows[] = {
      {DT_INT16, true, Value::kModuleVariable},
      {DT_HOST_KEPT, true, Value::kModuleVariable},
      {DT_AUDIO, true, Value::kModuleVariable},
      {DT_AUDIO, false, Value::kOwnStorage},
      {DT_CODE2, true, Value::kModuleVariable},
      {DT_CODE3, true, Value::kModuleVariable},
      {DT_BOOL, true, Value::kModuleVariable},
      {DT_WORD32, true, Value::kModuleVariable},
      {7, true, Value::kModuleVariable},
      {-1, true, Value::kModuleVariable},
      {DT_INT16, false, Value::kOwnStorage},
      {DT_BOOL, false, Value::kOwnStorage},
      {DT_WORD32, false, Value::kOwnStorage},
      {DT_HOST_KEPT, false, Value::kNone},
      {DT_CODE2, false, Value::kNone},
      {DT_CODE3, false, Value::kNone},
      {7, false, Value::kNone},
      {-1, false, Value::kNone},
  };
  // The row number is the pin index, so moving the audio row without a variable also means
  // changing the 3 in the buffer answer and in the expected calls.
  const int32_t count = static_cast<int32_t>(std::size(rows));
  std::vector<PinDescription> pins_described;
  for (const Row& r : rows) pins_described.push_back({r.datatype, r.with_variable});
  RecordingRig rig(pins_described, count, 42);
  ASSERT_TRUE(rig.module);
  float buffer[8] = {};
  rig.host.pin_buffer_answers[3] = reinterpret_cast<intptr_t>(buffer);
  // Filled before Open, so that a write made while binding would show in the slots.
  rig.module->FillSlots(kSentinel);
  rig.host.Open();

  const std::vector<HostCall> expected = {
      {HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0.0f},
      {HC_GET_PIN_COUNT, 0, 0, 0, 0.0f},
      {HC_GET_PIN_BUFFER, 3, 0, 0, 0.0f},
  };
  EXPECT_EQ(rig.host.Calls(), expected);
  ASSERT_EQ(rig.module->PinCount(), count);
  for (int32_t i = 0; i < count; ++i) {
    se_test::ExpectPinAfterOpen(rig.module, i, {rows[i].value, rows[i].datatype},
                                reinterpret_cast<intptr_t>(buffer));
    // Binding never writes the module's variable.
    EXPECT_TRUE(SlotHolds(rig.module, i, 0, 0)) << "pin " << i;
  }
}

// One change delivered to one pin and what it must leave in memory. The value is cut or converted
// by datatype: 0x12345678 keeps its low half 0x5678 as int16, while a bool is 1 for any non-zero
// value, so 0x100 gives 1 although its low byte is 0.
struct ChangeCase {
  const char* name;
  int32_t datatype;
  bool with_variable;
  int32_t value;
  std::size_t width;  // bytes the change writes; 0 for none
  // The stored bytes as an unsigned number with zeros above the width: an int16 of -2 is 0xFFFE
  // here, not 0xFFFFFFFE.
  uint32_t written;
};

// Pin 2 is the host-kept one with a variable.
const ChangeCase kChanges[] = {
    {"int16, high half set", DT_INT16, true, 0x12345678, 2, 0x5678},
    {"int16, negative", DT_INT16, true, -2, 2, 0xFFFE},
    {"host kept", DT_HOST_KEPT, true, 9, 0, 0},
    {"bool, only a high byte set", DT_BOOL, true, 0x100, 1, 1},
    {"bool, negative", DT_BOOL, true, -5, 1, 1},
    {"bool, most negative", DT_BOOL, true, INT32_MIN, 1, 1},
    {"bool, zero", DT_BOOL, true, 0, 1, 0},
    {"word32, all bits", DT_WORD32, true, -1, 4, 0xFFFFFFFF},
    {"word32", DT_WORD32, true, 0x01020304, 4, 0x01020304},
    {"audio", DT_AUDIO, true, 1234, 0, 0},
    {"code 2", DT_CODE2, true, 5, 0, 0},
    {"code 3", DT_CODE3, true, 5, 0, 0},
    {"code 7", 7, true, 5, 0, 0},
    {"code -1", -1, true, 5, 0, 0},
    {"own int16", DT_INT16, false, 0x12345678, 2, 0x5678},
    {"own bool", DT_BOOL, false, 0x100, 1, 1},
    {"own word32", DT_WORD32, false, -1, 4, 0xFFFFFFFF},
    {"own host kept", DT_HOST_KEPT, false, -3, 0, 0},
    {"own code 2", DT_CODE2, false, 5, 0, 0},
    // Last: a float travels as its bit pattern.
    {"own word32, a float's bits", DT_WORD32, false, 0x3FC00000, 4, 0x3FC00000},
};

// The typed reads of a pin answer what the change wrote, at the datatype's width only (the bytes
// around a module variable hold the sentinel), and 0 for every other datatype.
void ExpectTypedReads(const SEPin* pin, const ChangeCase& c) {
  // The cast brings the sign back: 0xFFFE is compared as -2.
  EXPECT_EQ(pin->ShortValue(), c.datatype == DT_INT16 ? static_cast<int16_t>(c.written) : 0);
  EXPECT_EQ(pin->BoolValue(), c.datatype == DT_BOOL && c.written != 0);
  EXPECT_EQ(pin->WordValue(), c.datatype == DT_WORD32 ? static_cast<int32_t>(c.written) : 0);
  const float as_float = pin->FloatValue();
  uint32_t float_bits = 0;
  // Compared as bits because the word32 row of -1 reads as a NaN, and a NaN is not equal even to
  // itself.
  std::memcpy(&float_bits, &as_float, sizeof float_bits);
  EXPECT_EQ(float_bits, c.datatype == DT_WORD32 ? c.written : 0u);
}

TEST(PinChange, WritesTheValueByDatatypeThenTellsTheModule) {
  const int32_t count = static_cast<int32_t>(std::size(kChanges));
  std::vector<PinDescription> pins_described;
  for (const ChangeCase& c : kChanges) pins_described.push_back({c.datatype, c.with_variable});
  RecordingRig rig(pins_described, count);
  ASSERT_TRUE(rig.module);
  rig.host.Open();
  // Filled after Open and before the changes, so whatever differs from the sentinel afterwards was
  // written by the changes.
  rig.module->FillSlots(kSentinel);
  // The last call the host received before each pin's OnPinStatusChange.
  std::map<int32_t, HostCall> last_call_before;
  rig.module->on_pin_change = [&](SEPin* pin) {
    const std::vector<HostCall>& calls = rig.host.Calls();
    // back() on an empty vector is undefined, and the list can be empty here: it is cleared before
    // the block, and a change of a pin that is not host-kept sends no value.
    if (!calls.empty()) last_call_before[pin->Index()] = calls.back();
  };
  for (int32_t i = 0; i < count; ++i) {
    // Pin i changes at clock i + 1, so each change has a clock of its own and the journal must
    // list the pins in index order. The block is one sample longer than the last of these clocks
    // so that it takes them all in.
    rig.host.AddPinChange(static_cast<uint32_t>(i + 1), i, PS_STREAMING, kChanges[i].value);
  }
  rig.host.ClearCalls();
  rig.host.RunBlock(count + 1);

  // The loop below indexes the journal by pin number, so a missing or extra notification has to
  // stop the test first.
  ASSERT_EQ(rig.journal.pin_changes.size(), std::size(kChanges));
  for (int32_t i = 0; i < count; ++i) {
    const ChangeCase& c = kChanges[i];
    SCOPED_TRACE(c.name);
    SEPin* pin = rig.module->GetPin(i);
    EXPECT_EQ(rig.journal.pin_changes[i].pin, i);
    EXPECT_EQ(rig.journal.pin_changes[i].status, PS_STREAMING);
    EXPECT_EQ(rig.journal.pin_changes[i].clock, static_cast<uint32_t>(i + 1));
    EXPECT_EQ(pin->Status(), PS_STREAMING);

    std::vector<HostCall> value_calls;
    for (const HostCall& call : rig.host.CallsOf(HC_PIN_VALUE)) {
      if (call.index == i) value_calls.push_back(call);
    }
    // A host-kept value is not stored by the pin but sent on to the host in one call. That call
    // must be the last one before OnPinStatusChange, which shows that the host has the value by
    // the time the module is told.
    if (c.datatype == DT_HOST_KEPT) {
      const HostCall sent{HC_PIN_VALUE, i, c.value, 0, 0.0f};
      EXPECT_EQ(value_calls, std::vector<HostCall>{sent});
      EXPECT_EQ(last_call_before[i], sent);
    } else {
      EXPECT_TRUE(value_calls.empty());
    }

    if (c.with_variable) {
      EXPECT_TRUE(SlotHolds(rig.module, i, c.width, c.written));
    } else if (c.width == 0) {
      // No variable and nothing written means a datatype without storage, so there is no address
      // to read from.
      EXPECT_EQ(pin->Variable(), nullptr);
    } else {
      // Starts at zero because only width bytes are copied in: for an own int16 the upper two stay
      // 0 and the result can equal 0x5678. This relies on the low byte coming first in memory.
      uint32_t stored = 0;
      std::memcpy(&stored, pin->Variable(), c.width);
      EXPECT_EQ(stored, c.written);
    }
    ExpectTypedReads(pin, c);
  }
  // 0x3FC00000 is the bit pattern of 1.5f. The index count - 1 ties this check to the last row of
  // kChanges, so new rows belong above it.
  EXPECT_EQ(rig.module->GetPin(count - 1)->FloatValue(), 1.5f);
}

TEST(PinChange, ChangedOnceLastsOnlyForTheModulesCall) {
  struct Row {
    int32_t delivered;
    int32_t after;
  };
  // All rows run on the same pin in turn. Only PS_CHANGED_ONCE turns into something else,
  // PS_STATIC, after the module has seen it; other codes, including unknown and extreme ones, stay
  // as delivered.
  const Row rows[] = {
      {PS_STREAMING, PS_STREAMING}, {PS_CHANGED_ONCE, PS_STATIC}, {3, 3},
      {PS_CHANGED_ONCE, PS_STATIC}, {PS_STATIC, PS_STATIC},       {-1, -1},
      {PS_CHANGED_ONCE, PS_STATIC}, {INT32_MIN, INT32_MIN},       {INT32_MAX, INT32_MAX}};
  RecordingRig rig(Described({{DT_WORD32, true}}), 1);
  ASSERT_TRUE(rig.module);
  rig.host.Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.delivered);
    // Counted from the host's present clock, so the change falls inside the next four-sample block
    // wherever the earlier rows left the clock.
    rig.host.AddPinChange(rig.host.sample_clock + 2, 0, r.delivered, 1);
    rig.host.RunBlock(4);
    ASSERT_FALSE(rig.journal.pin_changes.empty());
    // The journal holds the status seen during the module's call, the pin the status left after
    // it; for PS_CHANGED_ONCE the two differ.
    EXPECT_EQ(rig.journal.pin_changes.back().status, r.delivered);
    EXPECT_EQ(rig.module->GetPin(0)->Status(), r.after);
  }
  // One notification per row: the step from PS_CHANGED_ONCE to PS_STATIC is not reported as a
  // change of its own.
  EXPECT_EQ(rig.journal.pin_changes.size(), std::size(rows));
}

constexpr uint32_t kClock = 1000;

// Each action must produce exactly one host call and leave the pin's status alone. Pin 2 of three
// is used so that a call carrying index 0 by mistake would not match.
TEST(PinCalls, EachReportsToTheHostAndLeavesThePin) {
  struct Row {
    const char* name;
    void (*act)(SEPin*);
    HostCall sent;
  };
  // The clock travels as an unsigned 32-bit number. Where intptr_t has 64 bits, 0xFFFFFFF0 must
  // arrive as 4294967280; sign extension would make it -16.
  const Row rows[] = {
      {"status", [](SEPin* p) { p->TransmitStatus(300, 2); }, {HC_PIN_STATUS, 2, 2, 300, 0.0f}},
      {"status, clock above 2^31",
       [](SEPin* p) { p->TransmitStatus(0xFFFFFFF0u, -1); },
       {HC_PIN_STATUS, 2, -1, static_cast<intptr_t>(uint32_t{0xFFFFFFF0u}), 0.0f}},
      {"value at the clock",
       [](SEPin* p) { p->TransmitValue(kClock, 17); },
       {HC_PIN_TRANSMIT, 2, 17, kClock, 0.0f}},
      {"value later",
       [](SEPin* p) { p->TransmitValue(kClock + 1000, -9); },
       {HC_PIN_TRANSMIT, 2, -9, kClock + 1000, 0.0f}},
      {"query", [](SEPin* p) { p->HostQuery(); }, {HC_PIN_QUERY, 2, 0, 0, 0.0f}},
  };
  RecordingRig rig(Described({{DT_WORD32, true}, {DT_WORD32, true}, {DT_WORD32, true}}), 3, kClock);
  ASSERT_TRUE(rig.module);
  rig.host.Open();
  // Gives the pin status 3, which no row transmits, so a TransmitStatus that also changed the pin
  // itself would be noticed.
  rig.host.AddPinChange(kClock, 2, 3, 0);
  rig.host.Process(0, 1);
  // Sets the module's clock to kClock, so that one row transmits exactly at the clock and the next
  // one 1000 samples later.
  rig.module->SetSampleClock(kClock);
  SEPin* pin = rig.module->GetPin(2);
  ASSERT_EQ(pin->Status(), 3);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    rig.host.ClearCalls();
    r.act(pin);
    EXPECT_EQ(rig.host.Calls(), std::vector<HostCall>{r.sent});
    EXPECT_EQ(pin->Status(), 3);
  }
  // The one entry is the change made during setup; transmitting must not notify the sending
  // module.
  EXPECT_EQ(rig.journal.pin_changes.size(), 1u);
}

TEST(PinCalls, HostQueryIsYesForAnyNonZeroAnswer) {
  struct Row {
    intptr_t answer;
    bool yes;
  };
  // INTPTR_MIN has only its top bit set, so where intptr_t is wider than int an answer cut to int
  // would become 0 and read as no.
  const Row rows[] = {{5, true}, {-1, true}, {0, false}, {1, true}, {INTPTR_MIN, true}};
  RecordingRig rig(Described({{DT_CODE2, false}}), 1);
  ASSERT_TRUE(rig.module);
  rig.host.Open();
  for (const Row& r : rows) {
    rig.host.pin_query_answer = r.answer;
    EXPECT_EQ(rig.module->GetPin(0)->HostQuery(), r.yes) << "answer " << r.answer;
  }
}

// Distinct, non-zero and exact as floats, so a sample read back names its index and can be
// compared with ==.
float Element(int i) { return 1000.0f + static_cast<float>(i); }

// The expected sample is the one at the module's clock less the pin's block start. With the block
// starting at 100, a change at clock 110 reads index 10 and one at 120 reads index 20.
TEST(PinSamples, ValueAtClockReadsTheCurrentBufferAtTheModulesClock) {
  // Pin 0 has a module variable that the host writes; pin 3 takes its buffer from the host.
  RecordingRig rig(
      Described({{DT_AUDIO, true}, {DT_WORD32, true}, {DT_WORD32, true}, {DT_AUDIO, false}}), 4,
      100);
  ASSERT_TRUE(rig.module);
  // The three buffers hold the plain, negated and doubled elements, so a value tells which buffer
  // it came from as well as the index.
  std::vector<float> first(64), second(64), own(64);
  for (int i = 0; i < 64; ++i) {
    first[i] = Element(i);
    second[i] = -Element(i);
    own[i] = 2 * Element(i);
  }
  // Set before Open, since that is when the pin asks for the buffer address it keeps.
  rig.host.pin_buffer_answers[3] = reinterpret_cast<intptr_t>(own.data());
  rig.host.Open();
  float* address = first.data();
  std::memcpy(rig.module->VariableOf(0), &address, sizeof address);

  std::vector<float> seen;
  rig.module->on_pin_change = [&](SEPin*) {
    seen.push_back(rig.module->GetPin(0)->ValueAtClock());
    seen.push_back(rig.module->GetPin(3)->ValueAtClock());
  };
  // Pin 1 changes only to have the module called at clocks 110 and 120, in the middle of the
  // block; the samples are read from pins 0 and 3.
  rig.host.AddPinChange(110, 1, PS_STREAMING);
  rig.host.AddPinChange(120, 1, PS_STREAMING);
  rig.host.ClearCalls();
  rig.host.RunBlock(64);
  EXPECT_EQ(seen, (std::vector<float>{Element(10), 2 * Element(10), Element(20), 2 * Element(20)}));
  // The buffer itself, for a block routine: the module's variable's, or the host's address the
  // pin keeps when it has no variable (a repeated pin).
  EXPECT_EQ(rig.module->GetPin(0)->AudioBuffer(), first.data());
  EXPECT_EQ(rig.module->GetPin(3)->AudioBuffer(), own.data());
  const std::vector<HostCall> starts = rig.host.CallsOf(HC_GET_BLOCK_START);
  // Two callbacks with two reads each: the block start is asked for on every read, not once per
  // block.
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts[0], (HostCall{HC_GET_BLOCK_START, 0, 0, 0, 0.0f}));
  EXPECT_EQ(starts[1], (HostCall{HC_GET_BLOCK_START, 3, 0, 0, 0.0f}));

  // The buffer address is read anew on each call, and each pin has its own block start.
  rig.module->SetSampleClock(110);
  // Outside a block the clock and start are set by hand: 110 - 100 gives index 10, now from the
  // second buffer.
  rig.host.block_start = 100;
  address = second.data();
  std::memcpy(rig.module->VariableOf(0), &address, sizeof address);
  EXPECT_EQ(rig.module->GetPin(0)->ValueAtClock(), -Element(10));
  // A start set for this pin takes the place of the common one: 110 - 104 gives index 6.
  rig.host.pin_block_starts[0] = 104;
  EXPECT_EQ(rig.module->GetPin(0)->ValueAtClock(), -Element(6));
  // A block at a negative buffer_offset starts after the clock: the sample at the clock lies
  // before the buffer's address.
  address = second.data() + 10;
  std::memcpy(rig.module->VariableOf(0), &address, sizeof address);
  // 110 - 114 is -4, and from an address 10 elements into the buffer that reaches element 6. The
  // difference has to be signed; as an unsigned 32-bit number it would be 4294967292.
  rig.host.pin_block_starts[0] = 114;
  EXPECT_EQ(rig.module->GetPin(0)->ValueAtClock(), -Element(6));
}

TEST(PinSamples, NoBufferReadsZeroAndNull) {
  // Pin 0: module variable never written; pin 1: the host answers no buffer; pin 2: not audio,
  // though its variable holds a buffer's address; pin 3: left unbound.
  RecordingRig rig(Described({{DT_AUDIO, true}, {DT_AUDIO, false}, {DT_WORD32, true}}), 4);
  ASSERT_TRUE(rig.module);
  rig.host.Open();
  std::vector<float> samples(16, 1.5f);
  float* address = samples.data();
  // The address is valid and the samples are 1.5, so only the datatype keeps pin 2 from returning
  // a non-zero sample.
  std::memcpy(rig.module->VariableOf(2), &address, sizeof address);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rig.module->GetPin(i)->ValueAtClock(), 0.0f) << "pin " << i;
    EXPECT_EQ(rig.module->GetPin(i)->AudioBuffer(), nullptr) << "pin " << i;
  }
}

}  // namespace

// The host writes buffer addresses only into audio pins' variables: a pointer is wider than a
// 32-bit or 16-bit pin's variable on a 64-bit host.
TEST(HostBinding, BindsBuffersIntoAudioVariablesOnly) {
  RecordingRig rig(Described({{DT_WORD32, true}, {DT_AUDIO, true}, {DT_INT16, true}}), 3);
  ASSERT_TRUE(rig.module);
  // The module is never opened here, so the slots still hold the fill pattern until the host binds
  // its buffers.
  rig.module->FillSlots(0xa5);
  rig.host.AllocateBuffers(8);
  // The answer is the number of pins bound: 1, for the audio pin between the two others.
  EXPECT_EQ(rig.host.BindBuffers(), 1);
  float* bound = nullptr;
  std::memcpy(&bound, rig.module->VariableOf(1), sizeof bound);
  EXPECT_EQ(bound, rig.host.Buffer(1).data());
  for (int32_t pin : {0, 2}) {
    const unsigned char* slot = rig.module->Slot(pin);
    // Checks the whole slot, because an address written into a narrower variable would also spill
    // into the bytes behind it.
    for (std::size_t i = 0; i < RecordingModule::kSlotBytes; ++i) {
      EXPECT_EQ(slot[i], 0xa5) << "pin " << pin << " byte " << i;
    }
  }
}
