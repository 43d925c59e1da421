/*
 * Prints the outcome of a patch run as text: a report table for each module in instance order,
 * then one summary table in running order. A module's position in `patch.instances` is also its
 * index in `modules` and `pins`, so these lists must stay parallel.
 */
#include "patch_printout.h"

#include <sstream>

#include "report_table.h"
#include "text_table.h"

namespace sehost {

void PrintPatchReports(std::ostream& out, const se_host::ResolvedPatch& patch,
                       const se_host::PatchResult& result, int32_t rate) {
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    const std::vector<se_host::PinReport>& reports = result.modules[m].reports;
    out << "Reports of " << patch.instances[m] << " (" << reports.size() << ")\n";
    if (reports.empty()) continue;
    se_host::PrintReportRows(out, reports, patch.pins[m], rate, "  ");
  }
}

void PrintPatchSummary(std::ostream& out, const se_host::ResolvedPatch& patch,
                       const se_host::PatchSummary& summary) {
  out << "Modules, in the order they run\n";
  se_host::TextTable table({"module", "blocks run", "blocks slept", "time in the module"});
  // `order` holds indices into `instances`, so a row's name and figures belong to the same module.
  for (std::size_t m : patch.order) {
    const se_host::ModuleRunSummary& module = summary.modules[m];
    std::ostringstream ms;
    ms.setf(std::ios::fixed);
    ms.precision(3);
    // 0.0123456 seconds prints as "12.346 ms".
    ms << module.seconds * 1000.0 << " ms";
    table.AddRow({patch.instances[m], std::to_string(module.blocks_run),
                  std::to_string(module.blocks_slept), ms.str()});
  }
  table.Print(out, "  ");
}

}  // namespace sehost
