#include "pin_report_file.h"

#include <nlohmann/json.hpp>

#include "pin_status.h"

namespace se_host {
namespace {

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
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

void WritePinReportsCsv(std::ostream& out, const std::vector<PinReport>& reports,
                        const std::vector<PinDescription>& pins, int32_t sample_rate) {
  out << "clock,seconds,pin,name,report,value,status\n";
  for (const PinReport& report : reports) {
    const bool status = report.opcode == HC_PIN_STATUS;
    out << (report.clock_given ? std::to_string(report.clock) : "") << ","
        << (report.clock_given
                ? nlohmann::json(static_cast<double>(report.clock) / sample_rate).dump()
                : "")
        << "," << report.index << "," << CsvField(PinName(pins, report.index)) << ","
        << PinReportKindName(report.opcode) << "," << report.value << ","
        << (status ? PinStatusName(report.value) : "") << "\n";
  }
}

void WritePinReportsJson(std::ostream& out, const std::vector<PinReport>& reports,
                         const std::vector<PinDescription>& pins, int32_t sample_rate,
                         uint32_t frames) {
  nlohmann::json list = nlohmann::json::array();
  for (const PinReport& report : reports) {
    nlohmann::json entry = {{"pin", report.index},
                            {"name", PinName(pins, report.index)},
                            {"report", PinReportKindName(report.opcode)},
                            {"value", report.value}};
    if (report.clock_given) {
      entry["clock"] = report.clock;
      entry["seconds"] = static_cast<double>(report.clock) / sample_rate;
    } else {
      entry["clock"] = nullptr;
      entry["block_start"] = report.clock;
    }
    if (report.opcode == HC_PIN_STATUS) entry["status"] = PinStatusName(report.value);
    list.push_back(entry);
  }
  const nlohmann::json document = {
      {"sample_rate", sample_rate}, {"frames", frames}, {"reports", list}};
  // Pin names come from the module: bytes that are not UTF-8 are replaced, not thrown about.
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace se_host
