#include "report_table.h"

#include <sstream>

#include "pin_status.h"
#include "text_table.h"

namespace se_host {

std::string Seconds(uint64_t clock, int32_t sample_rate) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(6);
  text << static_cast<double>(clock) / sample_rate;
  return text.str();
}

void PrintReportTable(std::ostream& out, const std::vector<PinReport>& reports,
                      const std::vector<PinDescription>& pins, int32_t sample_rate) {
  if (reports.empty()) {
    out << "The module made no report (status, transmit or value).\n";
    return;
  }
  out << "Reports (" << reports.size() << ")\n";
  TextTable table({"clock", "seconds", "pin", "name", "report", "value"});
  bool unclocked = false;
  for (const PinReport& report : reports) {
    std::string clock = std::to_string(report.clock);
    if (!report.clock_given) {
      clock = "~" + clock;
      unclocked = true;
    }
    std::string name = "(no such pin)";
    for (const PinDescription& pin : pins) {
      if (pin.index == report.index) name = ShownText(pin.name);
    }
    table.AddRow({clock, Seconds(report.clock, sample_rate), std::to_string(report.index), name,
                  PinReportKindName(report.opcode),
                  report.opcode == HC_PIN_STATUS ? PinStatusName(report.value)
                                                 : std::to_string(report.value)});
  }
  table.Print(out, "  ");
  if (unclocked) out << "  ~: a value report carries no clock; shown is its block's first sample\n";
}

}  // namespace se_host
