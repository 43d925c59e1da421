// The table of a module's reports as the commands print it: clock, seconds, pin, name, report,
// value; a value report's clock (its block's first sample) marked '~'.
#ifndef SE_HOST_SEHOST_REPORT_TABLE_H
#define SE_HOST_SEHOST_REPORT_TABLE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module_description.h"
#include "pin_report.h"

namespace sehost {

// "0.250000": a clock in seconds, as the tables print it.
std::string SecondsText(double seconds);

void PrintReportTable(std::ostream& out, const std::vector<se_host::PinReport>& reports,
                      const std::vector<se_host::PinDescription>& pins, int32_t rate,
                      const std::string& indent);

}  // namespace sehost

#endif  // SE_HOST_SEHOST_REPORT_TABLE_H
