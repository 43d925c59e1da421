/*
 * Writes a patch run's reports by running render's own CSV and JSON writers once per module into a
 * string, then merging the pieces under the instance names. The layout of rows and fields thus
 * stays in those writers, and a change in their framing must be matched here: the CSV side expects
 * one header line first, the JSON side a `reports` member.
 */
#include "patch_report_file.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "pin_report_file.h"

namespace se_host {

void WritePatchReportsCsv(std::ostream& out, const ResolvedPatch& patch, const PatchResult& result,
                          int32_t sample_rate) {
  out << "module,clock,seconds,pin,name,report,value,status\n";
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    std::ostringstream rows;
    CsvReportWriter writer(rows, patch.pins[m], sample_rate);
    std::string ignored;
    for (const PinReport& report : result.modules[m].reports) writer.Take(report, &ignored);
    // The instance as one CSV field: quoted, since a name may hold a comma or a quote.
    std::string instance = "\"";
    // The name Osc "A" comes out as "Osc ""A""".
    for (char c : patch.instances[m])
      instance += c == '"' ? std::string("\"\"") : std::string(1, c);
    instance += "\"";
    std::istringstream lines(rows.str());
    std::string line;
    // A module without reports leaves nothing after this header, and so adds no row.
    std::getline(lines, line);  // render's header
    while (std::getline(lines, line)) out << instance << "," << line << "\n";
  }
}

void WritePatchReportsJson(std::ostream& out, const ResolvedPatch& patch, const PatchResult& result,
                           int32_t sample_rate, uint32_t frames) {
  nlohmann::json modules = nlohmann::json::array();
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    std::ostringstream one;
    JsonReportWriter writer(one, patch.pins[m], sample_rate, frames);
    std::string ignored;
    for (const PinReport& report : result.modules[m].reports) writer.Take(report, &ignored);
    // Closes the writer's array and object; without it the parse below would throw.
    writer.Finish();
    modules.push_back({{"name", patch.instances[m]},
                       {"blocks_run", result.modules[m].blocks_run},
                       {"blocks_slept", result.modules[m].blocks_slept},
                       {"reports", nlohmann::json::parse(one.str())["reports"]}});
  }
  const nlohmann::json document = {
      {"sample_rate", sample_rate}, {"frames", frames}, {"modules", modules}};
  // Bytes of an instance name that are not UTF-8 are replaced; the default handler would throw on
  // them.
  out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace se_host
