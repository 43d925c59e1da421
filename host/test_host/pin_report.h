// A report a module sent its host about one of its pins: a status, a value or a transmit.
#ifndef SE_HOST_PIN_REPORT_H
#define SE_HOST_PIN_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "se_test_host.h"

namespace se_host {

struct PinReport {
  int32_t opcode = HC_PIN_STATUS;  // HC_PIN_STATUS, HC_PIN_VALUE or HC_PIN_TRANSMIT
  int32_t index = 0;               // the pin
  int32_t value = 0;               // the status of a status report
  // Status and transmit reports name their clock. A value report names none: `clock` is then
  // the first sample of the block it came in, and two value reports compare without it.
  uint32_t clock = 0;
  bool clock_given = true;
  bool operator==(const PinReport& other) const {
    return opcode == other.opcode && index == other.index && value == other.value &&
           clock_given == other.clock_given && (!clock_given || clock == other.clock);
  }
  bool operator!=(const PinReport& other) const { return !(*this == other); }
};

// The reports among the calls a host received during the block that began at `block_clock`.
std::vector<PinReport> ReportsAmong(const std::vector<HostCall>& calls, uint32_t block_clock = 0);

// "status", "value", "transmit".
const char* PinReportKindName(int32_t opcode);

// "status 1 on pin 2 at clock 48000"; a value report without its clock.
std::string Describe(const PinReport& report);

}  // namespace se_host

#endif  // SE_HOST_PIN_REPORT_H
