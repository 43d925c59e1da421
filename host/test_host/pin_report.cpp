/*
 * Filters a host's call log down to the pin reports in it, kept in the order received, and words
 * them for messages.
 */
#include "pin_report.h"

namespace se_host {

std::vector<PinReport> ReportsAmong(const std::vector<HostCall>& calls, uint32_t block_clock) {
  std::vector<PinReport> reports;
  for (const HostCall& call : calls) {
    if (call.opcode != HC_PIN_STATUS && call.opcode != HC_PIN_VALUE &&
        call.opcode != HC_PIN_TRANSMIT) {
      continue;
    }
    PinReport report;
    report.opcode = call.opcode;
    report.index = call.index;
    report.value = call.value;
    report.clock_given = call.opcode != HC_PIN_VALUE;
    // The clock travels in `ptr`, which may be 64 bits wide: the cast keeps the low 32 bits, so a
    // clock that was sign-extended on the way comes back unchanged.
    report.clock = report.clock_given ? static_cast<uint32_t>(call.ptr) : block_clock;
    reports.push_back(report);
  }
  return reports;
}

const char* PinReportKindName(int32_t opcode) {
  switch (opcode) {
    case HC_PIN_STATUS:
      return "status";
    case HC_PIN_VALUE:
      return "value";
    case HC_PIN_TRANSMIT:
      return "transmit";
    // Reached only by an opcode that ReportsAmong would have dropped.
    default:
      return "call";
  }
}

std::string Describe(const PinReport& report) {
  std::string text = std::string(PinReportKindName(report.opcode)) + " " +
                     std::to_string(report.value) + " on pin " + std::to_string(report.index);
  if (report.clock_given) text += " at clock " + std::to_string(report.clock);
  return text;
}

}  // namespace se_host
