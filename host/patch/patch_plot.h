// The picture of a patch run: a lane per written pin, the status timeline of every module's
// outputs, and a row per module with the blocks it slept.
#ifndef SE_HOST_PATCH_PLOT_H
#define SE_HOST_PATCH_PLOT_H

#include <string>

#include "patch_engine.h"
#include "patch_graph.h"

namespace se_host {

std::string PatchPlotSvg(const ResolvedPatch& patch, const PatchResult& result,
                         const RenderSettings& settings);

}  // namespace se_host

#endif  // SE_HOST_PATCH_PLOT_H
