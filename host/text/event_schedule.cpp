/*
 * Turns schedule text into a list of events sorted by clock, or into one error with its line
 * number. ParseEventSchedule wraps Parse, which cuts the text into lines; Fields splits a line
 * into tokens, and ParseLine reads them as a message, a resume or a pin change, checking pins
 * against the module's description. The number parsers only answer false for bad text, and their
 * callers, who know what was expected, write the message. The first bad line ends the reading and
 * empties the list, so a caller gets a whole schedule or none.
 */
#include "event_schedule.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "pin_lookup.h"
#include "pin_status.h"

namespace se_host {

const char kEventScheduleHelp[] =
    "one event per line (# starts a comment):\n"
    "  CLOCK PIN STATUS [VALUE]     a pin change\n"
    "  CLOCK message VALUE1 VALUE2  an EV_MESSAGE (the module keeps VALUE2's low 16 bits)\n"
    "  CLOCK resume [HOST_CLOCK]    OP_RESUME, the host's clock then HOST_CLOCK (CLOCK)\n"
    "  CLOCK sample from 0; PIN input name (in \"quotes\" with spaces) or index; STATUS\n"
    "  static, changed_once, streaming or a number; VALUE by the pin's datatype: an integer,\n"
    "  or on a DT_WORD32 pin a float's bits (0.5, 1e3, nan), true/false on a bool pin; 0x-hex\n"
    "  bits on any (0)";

namespace {

std::string Shown(std::string_view token) { return ShownToken(token); }

// One field of a line: a run of characters without spaces or tabs, or a text in double quotes
// (where \" is a quote and \\ a backslash), which is always a pin's name.
struct Field {
  std::string text;
  bool quoted = false;
};

// The fields before the line's comment; false with the reason in `error` for an open quote.
bool Fields(std::string_view line, std::vector<Field>* fields, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || line[i] == '#') return true;
    Field field;
    if (line[i] == '"') {
      const std::size_t open = i++;
      for (;; ++i) {
        if (i == line.size()) {
          *error = "the quote opened at column " + std::to_string(open + 1) +
                   " is not closed; a pin name in quotes ends with another \"";
          return false;
        }
        if (line[i] == '"') break;
        // A backslash is dropped only before a quote or another backslash; before anything else it
        // stays, so "a\b" is read as a\b with its three characters.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        field.text += line[i];
      }
      // Steps over the closing quote. No space is required after it, so "a"b makes two fields, and
      // "" makes an empty one.
      ++i;
      field.quoted = true;
    } else {
      // A carriage return that ends what stands before a comment is no part of the line.
      const auto ends = [&](std::size_t at) {
        return line[at] == ' ' || line[at] == '\t' || line[at] == '#' ||
               (line[at] == '\r' && at + 1 < line.size() && line[at + 1] == '#');
      };
      while (i < line.size() && !ends(i)) field.text += line[i++];
      if (i < line.size() && line[i] == '\r') ++i;
    }
    fields->push_back(std::move(field));
  }
  return true;
}

// Reads the whole of `text` or fails: "12x" is refused because ptr stops at the x, and an overflow
// is reported in ec. An unsigned Integer refuses "-1", which keeps negative clocks out. After a
// failure *value may have changed, to 12 in the first case.
template <class Integer>
bool ParseDecimal(std::string_view text, Integer* value) {
  // from_chars takes no leading plus, so one is dropped here; a lone "+" is left in place and then
  // refused.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// 0x with up to 8 hex digits: the value's 32 bits as they are.
bool ParseBits(std::string_view text, int32_t* value) {
  if (text.size() <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  // Read as unsigned so that the top bit can be set: 0xffffffff fits here and becomes -1, while
  // 0x100000000 overflows and is refused.
  uint32_t bits = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 2, end, bits, 16);
  if (ec != std::errc() || ptr != end) return false;
  *value = static_cast<int32_t>(bits);
  return true;
}

// A float's bits: a decimal number within a float's range, or nan, inf, -inf.
bool ParseFloatBits(std::string_view text, int32_t* value) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  float number = 0.0f;
  if (text == "nan" || text == "inf" || text == "-inf") {
    number = text == "nan"   ? std::numeric_limits<float>::quiet_NaN()
             : text == "inf" ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
  } else {
    // strtod also accepts words such as "infinity" and "NAN". Asking for a digit or a point at the
    // end shuts them out, leaving the three exact spellings above.
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
      return false;
    }
    // strtod needs a terminating NUL, which a string_view does not promise. A NUL inside the text
    // stops it early, and the comparison with the end then refuses the field.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double wide = std::strtod(copy.c_str(), &end);
    // The range is tested on the double, before narrowing: 1e39 is a fine double but above the
    // largest float, about 3.4e38, and converting it would be undefined. A tiny value such as
    // 1e-50 passes and narrows to zero.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(wide) ||
        std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
      return false;
    }
    number = static_cast<float>(wide);
  }
  // Copies the bit pattern, not the number: 0.5 becomes 0x3f000000, that is 1056964608.
  std::memcpy(value, &number, sizeof number);
  return true;
}

// A pin change's value, read by the pin's datatype: on a DT_WORD32 pin a whole number or a
// float's bits, true or false on a bool pin, else a 32-bit integer; 0x bits on any pin.
bool ParseValue(std::string_view text, int32_t datatype, int32_t* value, std::string* error) {
  // Hex comes first and bypasses the datatype, so 0x3f000000 on a DT_WORD32 pin gives the same
  // value as 0.5.
  if (ParseBits(text, value)) return true;
  switch (datatype) {
    // The integer reading must come first, since ParseFloatBits would also accept "1" and return
    // 0x3f800000. For "0.5" ParseDecimal fails after storing 0, which ParseFloatBits then
    // overwrites.
    case DT_WORD32:
      // A whole number stays an integer; a point, an exponent, nan or inf make a float.
      if (ParseDecimal(text, value) || ParseFloatBits(text, value)) return true;
      *error = "the value " + Shown(text) +
               " is neither a 32-bit integer nor a float (0.5, -2e3, nan, inf) nor 0x-hex bits";
      return false;
    case DT_BOOL:
      if (text == "true" || text == "false") {
        *value = text == "true";
        return true;
      }
      // An integer is kept as given, so 2 stays 2; only the two words are mapped, to 1 and 0.
      if (ParseDecimal(text, value)) return true;
      *error = "the value " + Shown(text) + " is neither true, false nor an integer";
      return false;
    default:
      if (ParseDecimal(text, value)) return true;
      *error = "the value " + Shown(text) + " is not a 32-bit integer (decimal or 0x-hex)";
      return false;
  }
}

bool ParseInteger(std::string_view text, int32_t* value) {
  return ParseBits(text, value) || ParseDecimal(text, value);
}

// With inputs Gain at index 0 and Audio In at 1 the list reads: Gain (0), "Audio In" (1).
std::string InputPinList(const std::vector<PinDescription>& pins) {
  std::string list;
  for (const PinDescription& pin : pins) {
    if (pin.direction != DIR_IN) continue;
    if (!list.empty()) list += ", ";
    const bool spaced = pin.name.find_first_of(" \t#\"") != std::string::npos;
    list += (spaced ? "\"" + pin.name + "\"" : pin.name) + " (" + std::to_string(pin.index) + ")";
  }
  return list.empty() ? "the module has no input pins" : "the input pins are " + list;
}

// A name that begins an input's name with a space in it: the user meant that name unquoted.
std::string QuoteHint(const std::string& token, const std::vector<PinDescription>& pins) {
  for (const PinDescription& pin : pins) {
    if (pin.direction == DIR_IN && pin.name.size() > token.size() &&
        pin.name.compare(0, token.size() + 1, token + " ") == 0) {
      return "; a name with spaces goes in quotes: \"" + pin.name + "\", or give its index, " +
             std::to_string(pin.index);
    }
  }
  return "";
}

// One line's change, or the reason it is not one.
std::optional<ScheduledChange> ParseLine(const std::vector<Field>& fields,
                                         const std::vector<PinDescription>& pins,
                                         std::string* error) {
  ScheduledChange change;
  // The count is tested first, so fields[0] is read only when it exists, and the same test then
  // picks the message.
  if (fields.size() < 2 || !ParseDecimal(std::string_view(fields[0].text), &change.clock)) {
    if (fields.size() < 2) {
      *error =
          "expected CLOCK PIN STATUS [VALUE], CLOCK message VALUE1 VALUE2 or CLOCK resume "
          "[HOST_CLOCK], found " +
          std::to_string(fields.size()) + " field";
    } else {
      *error =
          "the clock " + Shown(fields[0].text) + " is not a sample number from 0 to 4294967295";
    }
    return std::nullopt;
  }
  const std::string& what = fields[1].text;
  // Quoting turns the keyword off, so a pin that is really named message or resume can still be
  // reached, as in 0 "message" static.
  if (!fields[1].quoted && what == "message") {
    change.kind = TimedEvent::Kind::kMessage;
    if (fields.size() != 4 || !ParseInteger(fields[2].text, &change.value1) ||
        !ParseInteger(fields[3].text, &change.value2)) {
      *error = "expected CLOCK message VALUE1 VALUE2, two 32-bit integers (decimal or 0x-hex)";
      return std::nullopt;
    }
    return change;
  }
  if (!fields[1].quoted && what == "resume") {
    change.kind = TimedEvent::Kind::kResume;
    // Set before the optional field is read: 100 resume leaves 100 here, and 100 resume 5000
    // replaces it with 5000.
    change.host_clock = change.clock;
    if (fields.size() > 3 || (fields.size() == 3 && !ParseDecimal(std::string_view(fields[2].text),
                                                                  &change.host_clock))) {
      *error = "expected CLOCK resume [HOST_CLOCK], HOST_CLOCK from 0 to 4294967295";
      return std::nullopt;
    }
    return change;
  }
  if (fields.size() < 3 || fields.size() > 4) {
    *error = "expected CLOCK PIN STATUS [VALUE], found " + std::to_string(fields.size()) +
             " field" + (fields.size() == 1 ? "" : "s") + QuoteHint(what, pins);
    return std::nullopt;
  }
  const PinLookup lookup = LookUpPin(pins, what, PinsMeant{DIR_IN, false});
  if (!lookup.pin) {
    *error = lookup.error + QuoteHint(what, pins) + "; " + InputPinList(pins);
    return std::nullopt;
  }
  const PinDescription* pin = lookup.pin;
  // Asking LookUpPin for inputs does not guarantee one: it matches an index whatever the
  // direction, and falls back to an output of that name. This test is what keeps outputs from
  // being scheduled.
  if (pin->direction != DIR_IN) {
    *error = "pin " + Shown(what) + " is an output: changes go to inputs; " + InputPinList(pins);
    return std::nullopt;
  }
  // The index is stored, not the pointer, so the schedule does not depend on the life of `pins`.
  change.pin = pin->index;
  if (std::optional<int32_t> status = PinStatusFromName(fields[2].text)) {
    change.status = *status;
  } else if (!ParseDecimal(std::string_view(fields[2].text), &change.status)) {
    *error = "the status " + Shown(fields[2].text) +
             " is neither static, changed_once, streaming nor a 32-bit integer" +
             QuoteHint(what, pins);
    return std::nullopt;
  }
  if (fields.size() == 4 && !ParseValue(fields[3].text, pin->datatype, &change.value, error)) {
    return std::nullopt;
  }
  return change;
}

EventSchedule Parse(std::string_view text, const std::vector<PinDescription>& pins) {
  EventSchedule schedule;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // A final newline adds no line: "a\nb\n" is two lines. Without it, `end` becomes the text's size
  // and `start` passes it, which also ends the loop.
  while (start < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<Field> fields;
    std::string error;
    std::optional<ScheduledChange> change;
    if (Fields(line, &fields, &error)) {
      // Skipped only after the line was counted, so error_line matches what an editor shows.
      if (fields.empty()) continue;
      change = ParseLine(fields, pins, &error);
    }
    if (!change) {
      schedule.changes.clear();
      schedule.ok = false;
      schedule.error = error;
      schedule.error_line = line_number;
      return schedule;
    }
    change->line = line_number;
    schedule.changes.push_back(*change);
  }
  std::stable_sort(
      schedule.changes.begin(), schedule.changes.end(),
      [](const ScheduledChange& a, const ScheduledChange& b) { return a.clock < b.clock; });
  return schedule;
}

}  // namespace

EventSchedule ParseEventSchedule(std::string_view text,
                                 const std::vector<PinDescription>& pins) noexcept {
  try {
    return Parse(text, pins);
  } catch (...) {
    // Only memory can run out here; the schedule is then refused, not half read.
    EventSchedule refused;
    refused.ok = false;
    // Assigning the message can itself allocate and throw, and an exception leaving a noexcept
    // function would end the program.
    try {
      refused.error = "not enough memory to read the schedule";
    } catch (...) {
      // Refused without a message.
    }
    return refused;
  }
}

}  // namespace se_host
