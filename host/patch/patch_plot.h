// The picture of a patch run: a lane per written pin, the statuses told to inputs and those of
// every module's outputs, and a row per module with the blocks it slept.
#ifndef SE_HOST_PATCH_PLOT_H
#define SE_HOST_PATCH_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "patch_engine.h"
#include "patch_graph.h"
#include "waveform_plot.h"

namespace se_host {

// Draws the picture from envelopes of the written pins built as the run writes them, so that
// its memory does not grow with the patch's length; only the reports are kept whole.
class PatchPlot {
 public:
  // `patch` must outlive the plot; `request` is the run's.
  PatchPlot(const ResolvedPatch& patch, const PatchRequest& request);
  // Where the run hands tap `t`'s samples, beside its file.
  SampleSink* Tap(std::size_t t) { return &m_envelopes[t]; }
  // `modules` by the patch's modules: the reports each made and the stretches it slept.
  std::string Svg(const std::vector<ModuleRunResult>& modules) const;

 private:
  const ResolvedPatch& m_patch;
  RenderSettings m_settings;
  std::vector<EnvelopeBuilder> m_envelopes;  // by the patch's taps
  std::vector<PatchToldStatus> m_initial;    // what the run tells inputs at clock 0
};

}  // namespace se_host

#endif  // SE_HOST_PATCH_PLOT_H
