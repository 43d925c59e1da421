/*
 * Gathers a run's reports, schedule and tap envelopes into one PlotInput and has WaveformPlotSvg
 * draw it. The constructor sets up an envelope per tap, which the run fills through Tap; Svg is
 * for after the run, when the envelopes and the reports are complete. The drawing knows a single
 * list of pins, so each module's pin indices are shifted by the number of pins before it.
 */
#include "patch_plot.h"

#include <algorithm>

namespace se_host {

namespace {

bool FeedsAWire(const ResolvedPatch& patch, std::size_t module, int32_t pin) {
  return std::any_of(patch.wires.begin(), patch.wires.end(), [&](const PatchWire& wire) {
    return wire.from == PatchPin{module, pin};
  });
}

// What a wire carried: its output's statuses, at their clocks, a delayed wire's a block later.
PlotStatusLine WireLine(const std::vector<ModuleRunResult>& modules, const RenderSettings& settings,
                        const PatchWire& wire, const std::vector<std::string>& names,
                        const std::vector<int32_t>& first) {
  PlotStatusLine line;
  // Both ends are looked up in the joined list of names: the module's first index plus the pin.
  line.title = names[static_cast<std::size_t>(first[wire.from.module] + wire.from.pin)] + " -> " +
               names[static_cast<std::size_t>(first[wire.to.module] + wire.to.pin)] +
               (wire.delay ? " (delay)" : "");
  // With blocks of 256, a status at clock 300 is drawn at 556 on a delayed wire.
  const uint64_t delay = wire.delay ? static_cast<uint64_t>(std::max(settings.block_size, 1)) : 0;
  for (PinReport report : modules[wire.from.module].reports) {
    if (report.opcode != HC_PIN_STATUS || report.index != wire.from.pin) continue;
    // Added in 64 bits so that a late clock cannot wrap round to the start; what the delay pushes
    // past the last frame is dropped.
    const uint64_t at = uint64_t{report.clock} + delay;
    if (at >= settings.frames) continue;
    report.clock = static_cast<uint32_t>(at);
    line.statuses.push_back(report);
  }
  // Stable, so statuses at the same clock keep the order in which they were reported.
  std::stable_sort(line.statuses.begin(), line.statuses.end(),
                   [](const PinReport& a, const PinReport& b) { return a.clock < b.clock; });
  return line;
}

}  // namespace

PatchPlot::PatchPlot(const ResolvedPatch& patch, const PatchRequest& request)
    : m_patch(patch),
      m_settings(request.settings),
      m_initial(PatchInitialStatuses(patch, request.feeds)) {
  // The vector gets its final size here. Nothing adds to it later, so the pointers Tap hands out
  // stay good while the plot lives.
  m_envelopes.reserve(patch.taps.size());
  for (std::size_t t = 0; t < patch.taps.size(); ++t) {
    m_envelopes.emplace_back(m_settings.frames, kPlotColumns);
  }
}

std::string PatchPlot::Svg(const std::vector<ModuleRunResult>& modules) const {
  const ResolvedPatch& patch = m_patch;
  const RenderSettings& settings = m_settings;
  PlotInput plot;
  plot.title = "Patch of " + std::to_string(patch.instances.size()) + " modules - " +
               std::to_string(settings.frames) + " frames at " +
               std::to_string(settings.sample_rate) + " Hz";
  plot.sample_rate = settings.sample_rate;
  plot.frames = settings.frames;
  // The picture names pins by one index: every module's pins one after another.
  std::vector<int32_t> first(patch.instances.size(), 0);
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    // If the first module has 3 pins, the second starts at 3 and its pin 1 is number 4 in the
    // picture.
    first[m] = static_cast<int32_t>(plot.pin_names.size());
    for (const PinDescription& pin : patch.pins[m]) {
      plot.pin_names.push_back(patch.instances[m] + "." + pin.name);
      plot.pin_datatypes.push_back(pin.datatype);
    }
  }
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    for (PinReport report : modules[m].reports) {
      const bool known =
          report.index >= 0 && static_cast<std::size_t>(report.index) < patch.pins[m].size();
      // A module may report an index outside its table. Shifted by first[m], it could land on
      // another module's pin, so it is left out.
      if (!known) continue;
      // An output's statuses are drawn on the rows of the wires that carried them.
      if (report.opcode == HC_PIN_STATUS && FeedsAWire(patch, m, report.index)) continue;
      // `report` is a copy, so the run's own reports keep their module's numbering.
      report.index += first[m];
      plot.reports.push_back(report);
    }
    // As render's picture shows them: the statuses of clock 0, then the schedule's.
    for (const PatchToldStatus& initial : m_initial) {
      if (initial.pin.module != m) continue;
      PinReport told;
      told.index = first[m] + initial.pin.pin;
      told.value = initial.status;
      plot.told.push_back(told);
    }
    for (const ScheduledChange& change : patch.changes[m]) {
      // Changes past the end were never sent and must not be drawn as told.
      if (change.kind != TimedEvent::Kind::kPinChange || change.clock >= settings.frames) continue;
      PinReport told;
      told.index = first[m] + change.pin;
      told.value = change.status;
      told.clock = change.clock;
      plot.told.push_back(told);
      // Carries the same pin and clock as the status just added, which ties the value to it.
      plot.told_values.push_back({told.index, change.clock, change.value});
    }
    PlotStretches slept{patch.instances[m], modules[m].slept};
    plot.marked.push_back(slept);
  }
  for (const PatchWire& wire : patch.wires) {
    plot.lines.push_back(WireLine(modules, settings, wire, plot.pin_names, first));
  }
  for (std::size_t t = 0; t < patch.taps.size(); ++t) {
    const PatchTap& tap = patch.taps[t];
    const PinDescription& pin = patch.pins[tap.pin.module][static_cast<std::size_t>(tap.pin.pin)];
    PlotSignal signal;
    signal.title = patch.instances[tap.pin.module] + "." + pin.name;
    // A tap may sit on an input as well as an output, so the direction comes from the pin table.
    signal.is_output = pin.direction == DIR_OUT;
    signal.detail = "written to " + tap.file;
    signal.columns = m_envelopes[t].Columns();
    plot.signals.push_back(signal);
  }
  return WaveformPlotSvg(plot);
}

}  // namespace se_host
