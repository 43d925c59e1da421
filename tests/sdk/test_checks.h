// Checks shared by the framework tests: whole lists of host calls, and what a pin is bound to.
#ifndef SE_TESTS_TEST_CHECKS_H
#define SE_TESTS_TEST_CHECKS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "recording_module.h"
#include "se_test_host.h"

namespace se_host {

inline bool operator==(const HostCall& a, const HostCall& b) {
  return a.opcode == b.opcode && a.index == b.index && a.value == b.value && a.ptr == b.ptr &&
         a.opt == b.opt;
}

inline void PrintTo(const HostCall& c, std::ostream* os) {
  *os << "{opcode " << c.opcode << ", index " << c.index << ", value " << c.value << ", ptr "
      << c.ptr << ", opt " << c.opt << "}";
}

}  // namespace se_host

namespace se_test {

// Where a pin's value address points after Open.
enum class Value {
  kUnbound,         // the pin was never bound
  kModuleVariable,  // the module's variable for the pin
  kOwnStorage,      // the pin's own storage
  kNone,            // a bound pin without a value address
};

struct PinExpectation {
  Value value;
  int32_t datatype;
};

// The width at which a pin's own storage holds its value.
inline std::size_t OwnStorageWidth(int32_t datatype) {
  switch (datatype) {
    case DT_INT16:
      return 2;
    case DT_BOOL:
      return 1;
    case DT_WORD32:
      return 4;
    default:
      return sizeof(intptr_t);
  }
}

// Pin `i` of `module` as Open leaves it: status PS_STATIC, bound as `want` says, own storage
// holding zero, or for an audio pin the buffer address `audio_answer` the host gave.
inline void ExpectPinAfterOpen(RecordingModule* module, int32_t i, const PinExpectation& want,
                               intptr_t audio_answer) {
  SCOPED_TRACE("pin " + std::to_string(i));
  SEPin* pin = module->GetPin(i);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->Status(), PS_STATIC);
  EXPECT_EQ(pin->Index(), want.value == Value::kUnbound ? -1 : i);
  if (want.value == Value::kUnbound) {
    EXPECT_FALSE(pin->IsBound());
    EXPECT_EQ(pin->Module(), nullptr);
    EXPECT_EQ(pin->Variable(), nullptr);
    return;
  }
  EXPECT_EQ(pin->Module(), module);
  EXPECT_EQ(pin->Datatype(), want.datatype);
  switch (want.value) {
    case Value::kModuleVariable:
      EXPECT_EQ(pin->Variable(), module->VariableOf(i));
      break;
    case Value::kNone:
      EXPECT_EQ(pin->Variable(), nullptr);
      break;
    default: {
      ASSERT_NE(pin->Variable(), nullptr);
      EXPECT_NE(pin->Variable(), module->VariableOf(i));
      intptr_t stored = 0;
      std::memcpy(&stored, pin->Variable(), OwnStorageWidth(want.datatype));
      EXPECT_EQ(stored, want.datatype == DT_AUDIO ? audio_answer : 0);
    }
  }
}

}  // namespace se_test

#endif  // SE_TESTS_TEST_CHECKS_H
