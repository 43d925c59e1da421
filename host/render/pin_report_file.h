// The reports of a render written as they come: CSV (one row per report) or JSON (one object).
#ifndef SE_HOST_PIN_REPORT_FILE_H
#define SE_HOST_PIN_REPORT_FILE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module_description.h"
#include "pin_report.h"
#include "sample_stream.h"

namespace se_host {

// Columns: clock, seconds, pin, name, report, value, status. `status` is the status name of a
// status report and empty otherwise; the clock of a value report is empty (it carries none).
class CsvReportWriter : public ReportSink {
 public:
  CsvReportWriter(std::ostream& out, const std::vector<PinDescription>& pins, int32_t sample_rate);
  bool Take(const PinReport& report, std::string* error) override;

 private:
  std::ostream& m_out;
  const std::vector<PinDescription>& m_pins;
  int32_t m_sample_rate;
};

// {"sample_rate", "frames", "reports": [{"clock", "seconds", "pin", "name", "report", "value",
// "status"?}]}; a value report's clock is null, with the first sample of its block in
// "block_start". Finish closes the object.
class JsonReportWriter : public ReportSink {
 public:
  JsonReportWriter(std::ostream& out, const std::vector<PinDescription>& pins, int32_t sample_rate,
                   uint32_t frames);
  bool Take(const PinReport& report, std::string* error) override;
  void Finish();

 private:
  std::ostream& m_out;
  const std::vector<PinDescription>& m_pins;
  int32_t m_sample_rate;
  bool m_first = true;
};

}  // namespace se_host

#endif  // SE_HOST_PIN_REPORT_FILE_H
