// The pin-change schedule reader: good lines give their changes in clock order, every bad line
// is refused with its number and what is wrong, and no bytes make it misbehave.
#include "event_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using se_host::EventSchedule;
using se_host::ParseEventSchedule;
using se_host::PinDescription;
using se_host::ScheduledChange;

std::vector<PinDescription> Pins() {
  std::vector<PinDescription> pins(4);
  const char* names[] = {"Input1", "Input2", "Output", "2"};
  const int32_t directions[] = {DIR_IN, DIR_IN, DIR_OUT, DIR_IN};
  for (int32_t i = 0; i < 4; ++i) {
    pins[i].index = i;
    pins[i].name = names[i];
    pins[i].direction = directions[i];
    pins[i].datatype = DT_AUDIO;
  }
  return pins;
}

struct Change {
  uint32_t clock;
  int32_t pin;
  int32_t status;
  int32_t value;
  std::size_t line;
  bool operator==(const Change& other) const {
    return clock == other.clock && pin == other.pin && status == other.status &&
           value == other.value && line == other.line;
  }
};

void PrintTo(const Change& c, std::ostream* out) {
  *out << "{" << c.clock << ", " << c.pin << ", " << c.status << ", " << c.value << ", line "
       << c.line << "}";
}

std::vector<Change> Changes(const EventSchedule& schedule) {
  std::vector<Change> changes;
  for (const ScheduledChange& c : schedule.changes) {
    changes.push_back({c.clock, c.pin, c.status, c.value, c.line});
  }
  return changes;
}

TEST(EventSchedule, ReadsGoodLines) {
  const struct {
    std::string text;
    std::vector<Change> expected;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \t\n", {}},
      {"0 Input1 static", {{0, 0, PS_STATIC, 0, 1}}},
      {"5 Input2 changed_once 7\n", {{5, 1, PS_CHANGED_ONCE, 7, 1}}},
      {"\t 12\tInput1   streaming\t# trailing comment\r\n", {{12, 0, PS_STREAMING, 0, 1}}},
      {"1 1 2", {{1, 1, 2, 0, 1}}},                             // pin and status by number
      {"1 2 static", {{1, 3, PS_STATIC, 0, 1}}},                // a pin's name wins over an index
      {"1 3 static", {{1, 3, PS_STATIC, 0, 1}}},                // the input at index 3
      {"9 Input1 -4 -2147483648", {{9, 0, -4, INT32_MIN, 1}}},  // other codes pass through
      {"+9 Input1 +3 +5", {{9, 0, 3, 5, 1}}},
      {"9 Input1 0 0xffffffff", {{9, 0, 0, -1, 1}}},
      {"9 Input1 0 0X7fffffff", {{9, 0, 0, INT32_MAX, 1}}},
      {"4294967295 Input1 static", {{UINT32_MAX, 0, 0, 0, 1}}},
      {"0 Input1 static#no space before the comment", {{0, 0, 0, 0, 1}}},
      // Clock order; the same clock keeps the text's order.
      {"30 Input1 static\n10 Input2 static 1\n\n10 Input1 streaming\n20 Input2 static 2\n",
       {{10, 1, 0, 1, 2}, {10, 0, 2, 0, 4}, {20, 1, 0, 2, 5}, {30, 0, 0, 0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EventSchedule schedule = ParseEventSchedule(c.text, Pins());
    ASSERT_TRUE(schedule.ok) << schedule.error;
    EXPECT_EQ(Changes(schedule), c.expected);
  }
}

// Names shared by pins: an input's counts before an output's, and inputs sharing one must be
// named by index.
TEST(EventSchedule, SharedNamesGoToTheOnlyInputOrAreRefused) {
  std::vector<PinDescription> pins(3);
  const int32_t directions[] = {DIR_OUT, DIR_IN, DIR_IN};
  const char* names[] = {"Sig", "Sig", "Sig"};
  for (int32_t i = 0; i < 3; ++i) {
    pins[i].index = i;
    pins[i].name = names[i];
    pins[i].direction = directions[i];
  }
  const EventSchedule shared = ParseEventSchedule("0 Sig static", pins);
  EXPECT_FALSE(shared.ok);
  EXPECT_NE(shared.error.find("inputs 1, 2 share the name 'Sig'"), std::string::npos)
      << shared.error;
  const EventSchedule by_index = ParseEventSchedule("0 2 static", pins);
  ASSERT_TRUE(by_index.ok) << by_index.error;
  EXPECT_EQ(by_index.changes.at(0).pin, 2);

  pins.pop_back();  // now one input and one output are named Sig
  const EventSchedule one_input = ParseEventSchedule("0 Sig static", pins);
  ASSERT_TRUE(one_input.ok) << one_input.error;
  EXPECT_EQ(one_input.changes.at(0).pin, 1);
}

TEST(EventSchedule, RefusesBadLinesNamingTheLineAndTheFault) {
  const struct {
    std::string text;
    std::size_t line;
    std::vector<std::string> messages;
  } cases[] = {
      {"0 Input1", 1, {"expected CLOCK PIN STATUS [VALUE], found 2 fields"}},
      {"0", 1, {"found 1 field"}},
      {"0 Input1 static 1 2", 1, {"found 5 fields"}},
      {"# c\n\n0 Input1 static\nx Input1 static", 4, {"the clock 'x'"}},
      {"-1 Input1 static", 1, {"the clock '-1'"}},
      {"0 +1 static", 1, {"no pin '+1'"}},
      {"4294967296 Input1 static", 1, {"the clock '4294967296'"}},
      {"1.5 Input1 static", 1, {"the clock '1.5'"}},
      {"0 Input3 static", 1, {"no pin 'Input3'", "Input1 (0), Input2 (1), 2 (3)"}},
      {"0 input1 static", 1, {"no pin 'input1'"}},
      {"0 4 static", 1, {"no pin '4'"}},
      {"0 -1 static", 1, {"no pin '-1'"}},
      {"0 Output static", 1, {"'Output' is an output"}},
      {"0 Input1 Static", 1, {"the status 'Static'"}},
      {"0 Input1 2147483648", 1, {"the status '2147483648'"}},
      {"0 Input1 static 0x", 1, {"the value '0x'"}},
      {"0 Input1 static 0x100000000", 1, {"the value '0x100000000'"}},
      {"0 Input1 static 2147483648", 1, {"the value '2147483648'"}},
      {"0 Input1 static 1e3", 1, {"the value '1e3'"}},
      {"0 Input1 static\n1 Input1\xff static\n", 2, {"no pin 'Input1\\xff'"}},
      {std::string("0 Input1\0 static", 16), 1, {"no pin 'Input1\\x00'"}},
      {"0 Input1 static\r\r\n", 1, {"the status 'static\\x0d'"}},
      {"0 " + std::string(100, 'P') + " static", 1, {"no pin '" + std::string(40, 'P') + "...'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EventSchedule schedule = ParseEventSchedule(c.text, Pins());
    EXPECT_FALSE(schedule.ok);
    EXPECT_TRUE(schedule.changes.empty()) << "a refused schedule sends nothing";
    EXPECT_EQ(schedule.error_line, c.line);
    for (const std::string& message : c.messages) {
      EXPECT_NE(schedule.error.find(message), std::string::npos) << message << "\n"
                                                                 << schedule.error;
    }
  }
}

TEST(EventSchedule, AModuleWithoutInputsSaysSo) {
  const EventSchedule schedule = ParseEventSchedule("0 0 static", {});
  EXPECT_FALSE(schedule.ok);
  EXPECT_NE(schedule.error.find("the module has no input pins"), std::string::npos)
      << schedule.error;
}

}  // namespace
