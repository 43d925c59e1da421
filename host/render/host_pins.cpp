/*
 * Extends the pins a module describes to the count asked for by copying the last one, and turns
 * down a count that cannot be reached that way.
 */
#include "host_pins.h"

namespace se_host {

bool HostPins(const std::vector<PinDescription>& described, int32_t count,
              std::vector<PinDescription>* pins, std::string* error) {
  *pins = described;
  const auto have = static_cast<int32_t>(described.size());
  if (count == 0 || count == have) return true;
  // Negative counts end here too.
  if (count < have) {
    *error = "the module describes " + std::to_string(have) + " pins; give " +
             std::to_string(have) + " or more";
    return false;
  }
  if (described.empty() || !described.back().repeats()) {
    *error = "the module's last pin" +
             (described.empty() ? std::string() : ", " + ShownText(described.back().name) + ",") +
             " does not repeat (PF_REPEATS), so it has " + std::to_string(have) + " pins";
    return false;
  }
  // With 3 pins described and a count of 5, two copies follow with indexes 3 and 4.
  for (int32_t index = have; index < count; ++index) {
    PinDescription repeat = described.back();
    repeat.index = index;
    repeat.has_variable = false;
    pins->push_back(repeat);
  }
  return true;
}

}  // namespace se_host
