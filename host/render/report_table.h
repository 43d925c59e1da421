// The reports of a render as the table sehost prints.
#ifndef SE_HOST_REPORT_TABLE_H
#define SE_HOST_REPORT_TABLE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module_description.h"
#include "pin_report.h"

namespace se_host {

// "Reports (N)", then one row per report: clock, seconds, pin, name, report, value (a status
// by its name). A value report's clock, which it does not carry, is its block's first sample,
// marked "~".
void PrintReportTable(std::ostream& out, const std::vector<PinReport>& reports,
                      const std::vector<PinDescription>& pins, int32_t sample_rate);

// The rows alone, under their heading, each line starting with `indent`.
void PrintReportRows(std::ostream& out, const std::vector<PinReport>& reports,
                     const std::vector<PinDescription>& pins, int32_t sample_rate,
                     const std::string& indent);

// A clock in seconds with six decimals.
std::string Seconds(uint64_t clock, int32_t sample_rate);
std::string SecondsText(double seconds);

}  // namespace se_host

#endif  // SE_HOST_REPORT_TABLE_H
