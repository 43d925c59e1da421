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

// The last pin is named "2" but has index 3, while index 2 is the output. A "2" in a schedule
// therefore shows whether names or indices are tried first.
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

// The parts of a ScheduledChange that a plain pin change uses, in the order the tables below list
// them. The line takes part in the comparison, so a change credited to the wrong line fails.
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

// GoogleTest finds this through the namespace of Change, so the two must stay together; without it
// a failed comparison would print raw bytes.
void PrintTo(const Change& c, std::ostream* out) {
  *out << "{" << c.clock << ", " << c.pin << ", " << c.status << ", " << c.value << ", line "
       << c.line << "}";
}

// Keeps the schedule's order, so comparing the result checks the sorting too.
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
  // An output and two inputs, all named Sig, with the output first so that taking the first match
  // would be wrong.
  std::vector<PinDescription> pins(3);
  const int32_t directions[] = {DIR_OUT, DIR_IN, DIR_IN};
  const char* names[] = {"Sig", "Sig", "Sig"};
  for (int32_t i = 0; i < 3; ++i) {
    pins[i].index = i;
    pins[i].name = names[i];
    pins[i].direction = directions[i];
  }
  // The message lists 1 and 2 but not the output at 0, which does not compete for the name.
  const EventSchedule shared = ParseEventSchedule("0 Sig static", pins);
  EXPECT_FALSE(shared.ok);
  EXPECT_NE(shared.error.find("inputs 1, 2 share the name 'Sig'"), std::string::npos)
      << shared.error;
  // No pin is named "2" here, so the token is read as an index.
  const EventSchedule by_index = ParseEventSchedule("0 2 static", pins);
  ASSERT_TRUE(by_index.ok) << by_index.error;
  EXPECT_EQ(by_index.changes.at(0).pin, 2);

  // Drops the input at index 2, which leaves the name with the output at 0 and the input at 1.
  pins.pop_back();  // now one input and one output are named Sig
  const EventSchedule one_input = ParseEventSchedule("0 Sig static", pins);
  ASSERT_TRUE(one_input.ok) << one_input.error;
  EXPECT_EQ(one_input.changes.at(0).pin, 1);
}

TEST(EventSchedule, RefusesBadLinesNamingTheLineAndTheFault) {
  // Each row gives a schedule, the line to blame and pieces the error must contain. The numbers
  // lie just past their ranges: 4294967296 is one more than a clock holds, 2147483648 one more
  // than a signed status or decimal value. A plus sign, accepted before a clock, is refused before
  // a pin index. Bytes that do not print appear as \x and two digits, and a name of 100 letters is
  // cut to 40 and dots. The row with a zero byte gives its length, 16, because the literal would
  // otherwise end there.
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
  // The line is well formed and could name pin 0; the empty pin list is what has to be reported.
  const EventSchedule schedule = ParseEventSchedule("0 0 static", {});
  EXPECT_FALSE(schedule.ok);
  EXPECT_NE(schedule.error.find("the module has no input pins"), std::string::npos)
      << schedule.error;
}

// What modules unlike ours need: values by the pin's datatype, names with spaces, messages and
// resumes.
TEST(EventSchedule, EveryConversationCanBeWritten) {
  // One pin for each way of reading a value: two integer types, a boolean and audio. The names
  // bring spaces and quotes, which need quoting in the schedule.
  std::vector<PinDescription> pins(4);
  const char* names[] = {"Period (ms)", "Word", "On", "Say \"hi\""};
  const int32_t datatypes[] = {DT_INT16, DT_WORD32, DT_BOOL, DT_AUDIO};
  for (int32_t i = 0; i < 4; ++i) {
    pins[i].index = i;
    pins[i].name = names[i];
    pins[i].direction = DIR_IN;
    pins[i].datatype = datatypes[i];
  }
  using Kind = se_host::TimedEvent::Kind;
  // A number with a point or an exponent on the DT_WORD32 pin is stored as the bits of a float:
  // 0.5 becomes 0x3f000000 and -2e0 becomes 0xc0000000, while 7 stays the integer 7. Unquoted,
  // message and resume are keywords; in quotes message is a pin name, and no pin has it. A resume
  // without a host clock takes the line's own clock, 5.
  const struct {
    std::string text;
    Kind kind;
    int32_t pin, value;  // a message's value1 in `value`; a resume's host clock
  } cases[] = {
      {"5 \"Period (ms)\" static 250", Kind::kPinChange, 0, 250},
      {"5 \"Say \\\"hi\\\"\" static  # quoted quotes", Kind::kPinChange, 3, 0},
      {"5 Word static 0.5", Kind::kPinChange, 1, 0x3f000000},
      {"5 Word static -2e0", Kind::kPinChange, 1, static_cast<int32_t>(0xc0000000u)},
      {"5 Word static 7", Kind::kPinChange, 1, 7},  // a whole number stays an integer
      {"5 Word static 0x3f800000", Kind::kPinChange, 1, 0x3f800000},
      {"5 Word static inf", Kind::kPinChange, 1, 0x7f800000},
      {"5 On static true", Kind::kPinChange, 2, 1},
      {"5 On static false", Kind::kPinChange, 2, 0},
      {"5 message 12 -3", Kind::kMessage, 0, 12},
      {"5 \"message\" static 1", Kind::kPinChange, -1, 0},  // quoted: a name, and no pin's
      {"5 resume", Kind::kResume, 0, 5},
      {"5 resume 96000", Kind::kResume, 0, 96000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const EventSchedule schedule = ParseEventSchedule(c.text, pins);
    // A pin of -1 marks a row that must be refused; there is then no change to look at, so the
    // rest of the loop is skipped.
    if (c.pin < 0 && c.kind == Kind::kPinChange) {
      EXPECT_FALSE(schedule.ok);
      continue;
    }
    ASSERT_TRUE(schedule.ok) << schedule.error;
    const ScheduledChange& change = schedule.changes.at(0);
    EXPECT_EQ(change.kind, c.kind);
    EXPECT_EQ(change.clock, 5u);
    // The kind decides which fields carry meaning, so only those are compared.
    if (c.kind == Kind::kPinChange) {
      EXPECT_EQ(change.pin, c.pin);
      EXPECT_EQ(change.value, c.value);
    } else if (c.kind == Kind::kMessage) {
      EXPECT_EQ(change.value1, c.value);
      // The table has no column for the second value; -3 is that of its single message row.
      EXPECT_EQ(change.value2, -3);
    } else {
      EXPECT_EQ(change.host_clock, static_cast<uint32_t>(c.value));
    }
  }
  // Columns count from 1: after "5 " the open quote stands at 3. 1e39 is past the largest float,
  // about 3.4e38, and is refused although a written inf is accepted. The list of pins quotes a
  // name with spaces and leaves Word bare, so the names can be copied into a schedule as shown.
  const struct {
    std::string text;
    std::string message;
  } refusals[] = {
      {"5 Period (ms) static",
       "a name with spaces goes in quotes: \"Period (ms)\", or give its "
       "index, 0"},
      {"5 \"Period (ms) static", "the quote opened at column 3 is not closed"},
      {"5 Word static 1e39", "the value '1e39' is neither a 32-bit integer nor a float"},
      {"5 On static yes", "the value 'yes' is neither true, false nor an integer"},
      {"5 message 1", "expected CLOCK message VALUE1 VALUE2"},
      {"5 resume soon", "expected CLOCK resume [HOST_CLOCK]"},
      {"5 Nope static", "the input pins are \"Period (ms)\" (0), Word (1)"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    const EventSchedule schedule = ParseEventSchedule(r.text, pins);
    EXPECT_FALSE(schedule.ok);
    EXPECT_NE(schedule.error.find(r.message), std::string::npos) << schedule.error;
  }
}

}  // namespace
