// The reports of a render as a file: CSV (one row per report) or JSON (one object).
#ifndef SE_HOST_PIN_REPORT_FILE_H
#define SE_HOST_PIN_REPORT_FILE_H

#include <ostream>
#include <string>
#include <vector>

#include "module_description.h"
#include "render_engine.h"

namespace se_host {

// Columns: clock, seconds, pin, name, report, value, status. `status` is the status name of a
// status report and empty otherwise; the clock of a value report is empty (it carries none).
void WritePinReportsCsv(std::ostream& out, const std::vector<PinReport>& reports,
                        const std::vector<PinDescription>& pins, int32_t sample_rate);

// {"sample_rate", "frames", "reports": [{"clock", "seconds", "pin", "name", "report", "value",
// "status"?}]}; a value report's clock is null, with the first sample of its block in
// "block_start".
void WritePinReportsJson(std::ostream& out, const std::vector<PinReport>& reports,
                         const std::vector<PinDescription>& pins, int32_t sample_rate,
                         uint32_t frames);

}  // namespace se_host

#endif  // SE_HOST_PIN_REPORT_FILE_H
