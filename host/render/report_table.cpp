/*
 * Formats pin reports as a text table for a stream. PrintReportTable writes the heading and the
 * footnote and leaves the rows to PrintReportRows, which can also be called alone with another
 * indent. Both derive seconds from a clock and the sample rate, so that rate must not be zero.
 */
#include "report_table.h"

#include <sstream>

#include "pin_status.h"
#include "text_table.h"

namespace se_host {

// Fixed notation keeps six decimals at each size: 0.5 gives "0.500000", with no exponent.
std::string SecondsText(double seconds) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(6);
  text << seconds;
  return text.str();
}

std::string Seconds(uint64_t clock, int32_t sample_rate) {
  // The cast comes before the division, which would otherwise drop the fraction: clock 22050 at
  // 44100 gives 0.500000, not 0.
  return SecondsText(static_cast<double>(clock) / sample_rate);
}

void PrintReportRows(std::ostream& out, const std::vector<PinReport>& reports,
                     const std::vector<PinDescription>& pins, int32_t sample_rate,
                     const std::string& indent) {
  TextTable table({"clock", "seconds", "pin", "name", "report", "value"});
  for (const PinReport& report : reports) {
    // Stays in place when a report names an index that matches no pin.
    std::string name = "(no such pin)";
    for (const PinDescription& pin : pins) {
      if (pin.index == report.index) name = ShownText(pin.name);
    }
    table.AddRow({(report.clock_given ? "" : "~") + std::to_string(report.clock),
                  Seconds(report.clock, sample_rate), std::to_string(report.index), name,
                  PinReportKindName(report.opcode),
                  report.opcode == HC_PIN_STATUS ? PinStatusName(report.value)
                                                 : std::to_string(report.value)});
  }
  table.Print(out, indent);
}

void PrintReportTable(std::ostream& out, const std::vector<PinReport>& reports,
                      const std::vector<PinDescription>& pins, int32_t sample_rate) {
  if (reports.empty()) {
    out << "The module made no report (status, transmit or value).\n";
    return;
  }
  out << "Reports (" << reports.size() << ")\n";
  PrintReportRows(out, reports, pins, sample_rate, "  ");
  // The footnote is printed once, at the first report without a clock, and left out when no row
  // bears the mark.
  for (const PinReport& report : reports) {
    if (report.clock_given) continue;
    out << "  ~: a value report carries no clock; shown is its block's first sample\n";
    break;
  }
}

}  // namespace se_host
