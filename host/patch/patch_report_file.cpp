/*
 * Writes each module's reports to a spool of its own during the run, then joins the spools into
 * one CSV or JSON file. Create opens the target and the spools and sets a writer on each; the run
 * fills the writers through Module. Finish closes the spools and rewrites their lines into the
 * target's temporary, and Commit, called after it, puts that in place. The join goes line by line
 * and so depends on the exact layout of render's report writers.
 */
#include "patch_report_file.h"

#include <nlohmann/json.hpp>
#include <string>

#include "pin_report_file.h"

namespace se_host {

std::unique_ptr<PatchReportFile> PatchReportFile::Create(const std::string& path,
                                                         const ResolvedPatch& patch,
                                                         int32_t sample_rate, uint32_t frames,
                                                         std::string* error) {
  std::unique_ptr<PatchReportFile> file(new PatchReportFile());
  file->m_patch = &patch;
  // The match is exact, so "run.JSON" makes a CSV. The size is tested first because compare throws
  // when its start lies past the end of the string.
  file->m_json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
  file->m_sample_rate = sample_rate;
  file->m_frames = frames;
  file->m_target = AtomicOutputFile::Create(path, error);
  if (!file->m_target) return nullptr;
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    // A temporary beside the target, removed with it: named for the module so that each differs.
    file->m_spools.push_back(AtomicOutputFile::Create(path + "." + std::to_string(m), error));
    if (!file->m_spools.back()) return nullptr;
    // Each stream is allocated on its own, so it stays at one address for its writer while the
    // vector grows.
    file->m_streams.push_back(std::make_unique<std::ofstream>(
        file->m_spools.back()->TemporaryPath(), std::ios::binary | std::ios::trunc));
    if (!*file->m_streams.back()) {
      *error = path + ": cannot write a temporary file beside it";
      return nullptr;
    }
    std::ostream& out = *file->m_streams.back();
    if (file->m_json) {
      file->m_writers.push_back(
          std::make_unique<JsonReportWriter>(out, patch.pins[m], sample_rate, frames));
    } else {
      file->m_writers.push_back(std::make_unique<CsvReportWriter>(out, patch.pins[m], sample_rate));
    }
  }
  return file;
}

PatchReportFile::~PatchReportFile() = default;

bool PatchReportFile::Finish(const PatchSummary& summary, std::string* error) {
  std::ofstream out(m_target->TemporaryPath(), std::ios::binary | std::ios::trunc);
  const auto text = [](const std::string& value) {
    // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (m_json) {
    out << "{\n  \"sample_rate\": " << m_sample_rate << ",\n  \"frames\": " << m_frames
        << ",\n  \"modules\": [";
  } else {
    out << "module,clock,seconds,pin,name,report,value,status\n";
  }
  for (std::size_t m = 0; m < m_writers.size(); ++m) {
    // Closing flushes what is still buffered, so a full disk shows in the test below and the spool
    // is complete before it is read back.
    m_streams[m]->close();
    if (!*m_streams[m]) {
      *error = m_target->Target() + ": writing the reports failed";
      return false;
    }
    std::ifstream spool(m_spools[m]->TemporaryPath(), std::ios::binary);
    std::string line;
    std::getline(spool, line);  // the header of render's CSV, or the opening of its JSON
    if (m_json) {
      // at() throws if the summary has fewer modules than the file has writers.
      const ModuleRunSummary& run = summary.modules.at(m);
      out << (m == 0 ? "\n" : ",\n") << "    {\n      \"name\": " << text(m_patch->instances[m])
          << ",\n      \"blocks_run\": " << run.blocks_run
          << ",\n      \"blocks_slept\": " << run.blocks_slept << ",\n      \"reports\": [";
      // Render's writer puts each report on a line of its own, after two lines of header.
      std::getline(spool, line);
      std::getline(spool, line);
      bool first = true;
      while (std::getline(spool, line)) {
        // Only lines that open a report pass; the closing lines of render's JSON are skipped.
        if (line.rfind("    {", 0) != 0) continue;
        // The comma goes before each report but the first, so the one the line brought along has
        // to go.
        if (line.back() == ',') line.pop_back();
        out << (first ? "\n" : ",\n") << "        " << line.substr(4);
        first = false;
      }
      // A module without reports closes on the same line, as "[]".
      out << (first ? "]\n    }" : "\n      ]\n    }");
    } else {
      // The instance as one CSV field: quoted, since a name may hold a comma or a quote.
      std::string instance = "\"";
      // The name a"b comes out as "a""b".
      for (char c : m_patch->instances[m])
        instance += c == '"' ? std::string("\"\"") : std::string(1, c);
      instance += "\"";
      while (std::getline(spool, line)) out << instance << "," << line << "\n";
    }
    // A read that ends anywhere but at the end of the file, or a spool that did not open, leaves
    // eof unset.
    if (!spool.eof()) {
      *error =
          m_target->Target() + ": reading back the reports of " + m_patch->instances[m] + " failed";
      return false;
    }
  }
  if (m_json) out << (m_writers.empty() ? "]\n}\n" : "\n  ]\n}\n");
  // Closed before the test, so that a failure of the last flush is caught.
  out.close();
  if (!out) {
    *error = m_target->Target() + ": writing failed";
    return false;
  }
  return true;
}

}  // namespace se_host
