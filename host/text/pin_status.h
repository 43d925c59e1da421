// Names of the pin status codes, as tools print and read them.
#ifndef SE_HOST_PIN_STATUS_H
#define SE_HOST_PIN_STATUS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace se_host {

// "static", "changed_once", "streaming"; any other code prints as its number.
std::string PinStatusName(int32_t status);

// The code of a status name (exact, lower case), or nothing.
std::optional<int32_t> PinStatusFromName(std::string_view name);

}  // namespace se_host

#endif  // SE_HOST_PIN_STATUS_H
