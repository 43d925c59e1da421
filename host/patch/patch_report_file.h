// The reports of every module of a patch run as one file: CSV (a row per report, the module's
// instance name first) or JSON (the modules in the file's order, each with its reports), in the
// columns and fields of sehost render's report files.
#ifndef SE_HOST_PATCH_REPORT_FILE_H
#define SE_HOST_PATCH_REPORT_FILE_H

#include <cstdint>
#include <ostream>

#include "patch_engine.h"
#include "patch_graph.h"

namespace se_host {

void WritePatchReportsCsv(std::ostream& out, const ResolvedPatch& patch, const PatchResult& result,
                          int32_t sample_rate);

void WritePatchReportsJson(std::ostream& out, const ResolvedPatch& patch, const PatchResult& result,
                           int32_t sample_rate, uint32_t frames);

}  // namespace se_host

#endif  // SE_HOST_PATCH_REPORT_FILE_H
