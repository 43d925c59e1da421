/*
 * Translates pin status codes to names and back through one table that both functions search, so
 * an entry added there works in both directions.
 */
#include "pin_status.h"

#include "se_module_abi.h"

namespace se_host {
namespace {

struct StatusName {
  int32_t status;
  std::string_view name;
};

// Codes and names must each stay unique, since the first match wins.
constexpr StatusName kNames[] = {
    {PS_STATIC, "static"},
    {PS_CHANGED_ONCE, "changed_once"},
    {PS_STREAMING, "streaming"},
};

}  // namespace

std::string PinStatusName(int32_t status) {
  for (const StatusName& entry : kNames) {
    if (entry.status == status) return std::string(entry.name);
  }
  return std::to_string(status);
}

std::optional<int32_t> PinStatusFromName(std::string_view name) {
  for (const StatusName& entry : kNames) {
    if (entry.name == name) return entry.status;
  }
  return std::nullopt;
}

}  // namespace se_host
