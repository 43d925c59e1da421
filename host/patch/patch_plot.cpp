/*
 * Turns a finished patch run into the input of the waveform plot and returns its SVG text. One
 * pass over the modules gathers pin names, reports and slept stretches; a second over the taps
 * reduces the recorded signals to envelopes. Both passes index `patch` and `result` side by side,
 * so the two must come from the same run.
 */
#include "patch_plot.h"

#include "waveform_plot.h"

namespace se_host {

std::string PatchPlotSvg(const ResolvedPatch& patch, const PatchResult& result,
                         const RenderSettings& settings) {
  PlotInput plot;
  plot.title = "Patch of " + std::to_string(patch.instances.size()) + " modules - " +
               std::to_string(settings.frames) + " frames at " +
               std::to_string(settings.sample_rate) + " Hz";
  plot.sample_rate = settings.sample_rate;
  plot.frames = settings.frames;
  // The picture names pins by one index: every module's pins one after another.
  std::vector<int32_t> first(patch.instances.size(), 0);
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    // With modules of 3 and 2 pins, `first` holds 0 and 3, so a report on pin 1 of the second
    // module becomes index 4 of pin_names.
    first[m] = static_cast<int32_t>(plot.pin_names.size());
    for (const PinDescription& pin : patch.pins[m]) {
      plot.pin_names.push_back(patch.instances[m] + "." + pin.name);
    }
    for (PinReport report : result.modules[m].reports) {
      const bool known =
          report.index >= 0 && static_cast<std::size_t>(report.index) < patch.pins[m].size();
      // Shifted by first[m], an index out of range could land on another module's pin.
      if (!known) continue;
      report.index += first[m];
      plot.reports.push_back(report);
    }
    PlotStretches slept{patch.instances[m], result.modules[m].slept};
    plot.marked.push_back(slept);
  }
  for (std::size_t t = 0; t < patch.taps.size(); ++t) {
    const PatchTap& tap = patch.taps[t];
    const PinDescription& pin = patch.pins[tap.pin.module][static_cast<std::size_t>(tap.pin.pin)];
    PlotSignal signal;
    signal.title = patch.instances[tap.pin.module] + "." + pin.name;
    signal.is_output = pin.direction == DIR_OUT;
    signal.detail = "written to " + tap.file;
    signal.columns = Envelope(result.tapped[t], kPlotColumns);
    plot.signals.push_back(signal);
  }
  return WaveformPlotSvg(plot);
}

}  // namespace se_host
