// The reports of every module of a patch run as one file: CSV (a row per report, the module's
// instance name first) or JSON (the modules in the file's order, each with its reports), in the
// columns and fields of sehost render's report files. Each module's reports are written as they
// come to a file of its own beside the target, and joined into the target at the end, so that
// memory does not grow with the run's length.
#ifndef SE_HOST_PATCH_REPORT_FILE_H
#define SE_HOST_PATCH_REPORT_FILE_H

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "atomic_output_file.h"
#include "patch_engine.h"
#include "patch_graph.h"
#include "sample_stream.h"

namespace se_host {

class PatchReportFile {
 public:
  // The type follows the extension: .json, else CSV. Answers null with the reason in `error`
  // when a file cannot be created.
  static std::unique_ptr<PatchReportFile> Create(const std::string& path,
                                                 const ResolvedPatch& patch, int32_t sample_rate,
                                                 uint32_t frames, std::string* error);
  ~PatchReportFile();
  PatchReportFile(const PatchReportFile&) = delete;
  PatchReportFile& operator=(const PatchReportFile&) = delete;

  // Where module `m`'s reports go.
  ReportSink* Module(std::size_t m) { return m_writers[m].get(); }
  // Joins every module's reports into the target's temporary. Answers false with the reason in
  // `error`.
  bool Finish(const PatchSummary& summary, std::string* error);
  // Renames the joined file over the target.
  bool Commit(std::string* error) { return m_target->Commit(error); }
  const std::string& Target() const { return m_target->Target(); }

 private:
  PatchReportFile() = default;
  const ResolvedPatch* m_patch = nullptr;
  bool m_json = false;
  int32_t m_sample_rate = 0;
  uint32_t m_frames = 0;
  std::unique_ptr<AtomicOutputFile> m_target;
  std::vector<std::unique_ptr<AtomicOutputFile>> m_spools;  // by module, never committed
  std::vector<std::unique_ptr<std::ofstream>> m_streams;    // into each spool
  std::vector<std::unique_ptr<ReportSink>> m_writers;       // into each stream
};

}  // namespace se_host

#endif  // SE_HOST_PATCH_REPORT_FILE_H
