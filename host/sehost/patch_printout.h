// What sehost patch prints after a run: each module's reports as render's table, and per
// module, in the order they run, the blocks it ran and slept and the time spent in its calls.
#ifndef SE_HOST_SEHOST_PATCH_PRINTOUT_H
#define SE_HOST_SEHOST_PATCH_PRINTOUT_H

#include <cstdint>
#include <ostream>

#include "patch_engine.h"
#include "patch_graph.h"

namespace sehost {

void PrintPatchReports(std::ostream& out, const se_host::ResolvedPatch& patch,
                       const se_host::PatchResult& result, int32_t rate);

void PrintPatchSummary(std::ostream& out, const se_host::ResolvedPatch& patch,
                       const se_host::PatchSummary& summary);

}  // namespace sehost

#endif  // SE_HOST_SEHOST_PATCH_PRINTOUT_H
