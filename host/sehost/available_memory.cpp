/*
 * Gets the machine's available memory from the operating system: one call on Windows, a scan of
 * /proc/meminfo elsewhere, with nullopt when the call fails or no line matches.
 */
#include "available_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#include <string>
#endif

namespace sehost {

std::optional<uint64_t> AvailableMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return static_cast<uint64_t>(status.ullAvailPhys);
#else
  // Linux' own estimate, which counts reclaimable caches; absent elsewhere.
  std::ifstream meminfo("/proc/meminfo");
  const std::string key = "MemAvailable:";
  for (std::string line; std::getline(meminfo, line);) {
    if (line.compare(0, key.size(), key) == 0) {
      // std::stoull skips the leading blanks and stops at " kB", so 123 kB gives 125952.
      return std::stoull(line.substr(key.size())) * 1024;  // "MemAvailable:  123 kB"
    }
  }
  return std::nullopt;
#endif
}

}  // namespace sehost
