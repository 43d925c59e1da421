/*
 * Formats pin reports as they arrive, one CSV row or one JSON object per Take, straight to the
 * caller's stream. The constructors write the opening text, so a run without reports still gets
 * its header. CSV is complete after any Take, while JSON needs Finish once after the last. The
 * stream's state carries failure: once it has gone bad, further calls to Take answer false too,
 * unless the caller clears it.
 */
#include "pin_report_file.h"

#include <nlohmann/json.hpp>

#include "pin_status.h"

namespace se_host {
namespace {

// Searches by the pin's own index, not its place in the list; an unknown index gives an empty
// name, and the report is still written.
std::string PinName(const std::vector<PinDescription>& pins, int32_t index) {
  for (const PinDescription& pin : pins) {
    if (pin.index == index) return pin.name;
  }
  return "";
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // The text a,"b becomes "a,""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

CsvReportWriter::CsvReportWriter(std::ostream& out, const std::vector<PinDescription>& pins,
                                 int32_t sample_rate)
    : m_out(out), m_pins(pins), m_sample_rate(sample_rate) {
  m_out << "clock,seconds,pin,name,report,value,status\n";
}

bool CsvReportWriter::Take(const PinReport& report, std::string* error) {
  const bool status = report.opcode == HC_PIN_STATUS;
  m_out << (report.clock_given ? std::to_string(report.clock) : "") << ","
        << (report.clock_given
                ? nlohmann::json(static_cast<double>(report.clock) / m_sample_rate).dump()
                : "")
        << "," << report.index << "," << CsvField(PinName(m_pins, report.index)) << ","
        << PinReportKindName(report.opcode) << "," << report.value << ","
        << (status ? PinStatusName(report.value) : "") << "\n";
  if (!m_out) *error = "writing the reports failed";
  return static_cast<bool>(m_out);
}

JsonReportWriter::JsonReportWriter(std::ostream& out, const std::vector<PinDescription>& pins,
                                   int32_t sample_rate, uint32_t frames)
    : m_out(out), m_pins(pins), m_sample_rate(sample_rate) {
  m_out << "{\n  \"sample_rate\": " << sample_rate << ",\n  \"frames\": " << frames
        << ",\n  \"reports\": [";
}

bool JsonReportWriter::Take(const PinReport& report, std::string* error) {
  nlohmann::json entry = {{"pin", report.index},
                          {"name", PinName(m_pins, report.index)},
                          {"report", PinReportKindName(report.opcode)},
                          {"value", report.value}};
  if (report.clock_given) {
    entry["clock"] = report.clock;
    entry["seconds"] = static_cast<double>(report.clock) / m_sample_rate;
  } else {
    // Without a clock of its own, the report's `clock` value is given as the block's start, and
    // `seconds` is left out.
    entry["clock"] = nullptr;
    entry["block_start"] = report.clock;
  }
  if (report.opcode == HC_PIN_STATUS) entry["status"] = PinStatusName(report.value);
  // Pin names come from the module: bytes that are not UTF-8 are replaced, not thrown about.
  m_out << (m_first ? "\n    " : ",\n    ")
        << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  m_first = false;
  if (!m_out) *error = "writing the reports failed";
  return static_cast<bool>(m_out);
}

// With no entry taken, the bracket closes on the same line, as an empty array.
void JsonReportWriter::Finish() { m_out << (m_first ? "]\n}\n" : "\n  ]\n}\n"); }

}  // namespace se_host
