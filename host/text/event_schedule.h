// A schedule of pin changes, read from text: one change per line,
//
//   CLOCK PIN STATUS [VALUE]     # a comment
//
// CLOCK is the sample (from 0) at which the change takes effect; PIN an input pin's name or
// index; STATUS a name (static, changed_once, streaming) or a number; VALUE a 32-bit integer,
// decimal or 0x-hexadecimal (0 unless given). Fields are separated by spaces or tabs; '#'
// starts a comment; blank lines are ignored.
#ifndef SE_HOST_EVENT_SCHEDULE_H
#define SE_HOST_EVENT_SCHEDULE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module_description.h"
#include "module_opening.h"

namespace se_host {

struct ScheduledChange : TimedEvent {
  ScheduledChange() = default;
  // A pin change.
  ScheduledChange(uint32_t at, int32_t to_pin, int32_t new_status, int32_t new_value,
                  std::size_t from_line = 0)
      : line(from_line) {
    clock = at;
    pin = to_pin;
    status = new_status;
    value = new_value;
  }
  std::size_t line = 0;  // counted from 1
};

struct EventSchedule {
  // In clock order; changes at the same clock keep their order in the text.
  std::vector<ScheduledChange> changes;
  // False when the text was refused: `error` says what is wrong on line `error_line` (0 when
  // the fault is no line's, such as memory running out).
  bool ok = true;
  std::string error;
  std::size_t error_line = 0;
};

// Reads `text` against the module's pins. Total: any bytes give a schedule or an error, and
// nothing is thrown.
EventSchedule ParseEventSchedule(std::string_view text,
                                 const std::vector<PinDescription>& pins) noexcept;

// The format above, for help texts.
extern const char kEventScheduleHelp[];

}  // namespace se_host

#endif  // SE_HOST_EVENT_SCHEDULE_H
