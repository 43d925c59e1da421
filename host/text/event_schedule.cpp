#include "event_schedule.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "pin_lookup.h"
#include "pin_status.h"

namespace se_host {

const char kEventScheduleHelp[] =
    "one change per line: CLOCK PIN STATUS [VALUE]  (# starts a comment)\n"
    "  CLOCK sample from 0; PIN input name or index; STATUS static, changed_once, streaming\n"
    "  or a number; VALUE 32-bit integer, decimal or 0x-hex (0)";

namespace {

std::string Shown(std::string_view token) { return ShownToken(token); }

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

template <class Integer>
bool ParseDecimal(std::string_view text, Integer* value) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// A 32-bit value: a signed decimal, or 0x with up to 8 hex digits giving the bits.
bool ParseValue(std::string_view text, int32_t* value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t bits = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + 2, end, bits, 16);
    if (ec != std::errc() || ptr != end) return false;
    *value = static_cast<int32_t>(bits);
    return true;
  }
  return ParseDecimal(text, value);
}

std::string InputPinList(const std::vector<PinDescription>& pins) {
  std::string list;
  for (const PinDescription& pin : pins) {
    if (pin.direction != DIR_IN) continue;
    if (!list.empty()) list += ", ";
    list += pin.name + " (" + std::to_string(pin.index) + ")";
  }
  return list.empty() ? "the module has no input pins" : "the input pins are " + list;
}

// One line's change, or the reason it is not one.
std::optional<ScheduledChange> ParseLine(const std::vector<std::string_view>& fields,
                                         const std::vector<PinDescription>& pins,
                                         std::string* error) {
  if (fields.size() < 3 || fields.size() > 4) {
    *error = "expected CLOCK PIN STATUS [VALUE], found " + std::to_string(fields.size()) +
             " field" + (fields.size() == 1 ? "" : "s");
    return std::nullopt;
  }
  ScheduledChange change;
  if (!ParseDecimal(fields[0], &change.clock)) {
    *error = "the clock " + Shown(fields[0]) + " is not a sample number from 0 to 4294967295";
    return std::nullopt;
  }
  const PinLookup lookup = LookUpPin(pins, fields[1], PinsMeant{DIR_IN, false});
  if (!lookup.pin) {
    *error = lookup.error + "; " + InputPinList(pins);
    return std::nullopt;
  }
  const PinDescription* pin = lookup.pin;
  if (pin->direction != DIR_IN) {
    *error =
        "pin " + Shown(fields[1]) + " is an output: changes go to inputs; " + InputPinList(pins);
    return std::nullopt;
  }
  change.pin = pin->index;
  if (std::optional<int32_t> status = PinStatusFromName(fields[2])) {
    change.status = *status;
  } else if (!ParseDecimal(fields[2], &change.status)) {
    *error = "the status " + Shown(fields[2]) +
             " is neither static, changed_once, streaming nor a 32-bit integer";
    return std::nullopt;
  }
  if (fields.size() == 4 && !ParseValue(fields[3], &change.value)) {
    *error = "the value " + Shown(fields[3]) + " is not a 32-bit integer (decimal or 0x-hex)";
    return std::nullopt;
  }
  return change;
}

EventSchedule Parse(std::string_view text, const std::vector<PinDescription>& pins) {
  EventSchedule schedule;
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    line = line.substr(0, line.find('#'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    std::string error;
    std::optional<ScheduledChange> change = ParseLine(fields, pins, &error);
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
    try {
      refused.error = "not enough memory to read the schedule";
    } catch (...) {
      // Refused without a message.
    }
    return refused;
  }
}

}  // namespace se_host
