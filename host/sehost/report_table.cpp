/*
 * Formats pin reports as a text table, with each clock shown both in samples and in seconds.
 * `rate` must not be zero.
 */
#include "report_table.h"

#include <sstream>

#include "pin_status.h"
#include "text_table.h"

namespace sehost {

// Six decimals keep neighbouring samples apart: at 44100 Hz they are about 0.000023 seconds apart.
std::string SecondsText(double seconds) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(6);
  text << seconds;
  return text.str();
}

void PrintReportTable(std::ostream& out, const std::vector<se_host::PinReport>& reports,
                      const std::vector<se_host::PinDescription>& pins, int32_t rate,
                      const std::string& indent) {
  TextTable table({"clock", "seconds", "pin", "name", "report", "value"});
  for (const se_host::PinReport& report : reports) {
    // A report may name an index outside the table, even a negative one; it is still listed,
    // without reading past the pins.
    const bool known = report.index >= 0 && static_cast<std::size_t>(report.index) < pins.size();
    // "~" marks a clock the report did not give, as in "~512".
    std::string clock = report.clock_given ? std::string() : std::string("~");
    clock += std::to_string(report.clock);
    // Status values are shown by name, other values as plain numbers.
    table.AddRow({clock, SecondsText(static_cast<double>(report.clock) / rate),
                  std::to_string(report.index),
                  known ? pins[static_cast<std::size_t>(report.index)].name : "(no such pin)",
                  se_host::PinReportKindName(report.opcode),
                  report.opcode == HC_PIN_STATUS ? se_host::PinStatusName(report.value)
                                                 : std::to_string(report.value)});
  }
  table.Print(out, indent);
}

}  // namespace sehost
