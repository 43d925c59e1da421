// One SVG picture of a render: a lane per signal (its min/max envelope per pixel column, so
// renders of any length stay readable), a step lane per value pin, the status timeline of every
// pin that was told or reported a status, and a time axis in samples and seconds.
#ifndef SE_HOST_WAVEFORM_PLOT_H
#define SE_HOST_WAVEFORM_PLOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pin_report.h"
#include "sample_stream.h"

namespace se_host {

// The smallest and largest finite sample of one pixel column, and whether it held a NaN or an
// infinity. A column without finite samples has `finite` false.
struct ColumnEnvelope {
  float low = 0.0f;
  float high = 0.0f;
  bool finite = false;
  bool non_finite = false;
};

// The envelope of a signal, built a block at a time: column c covers samples
// [c*n/columns, (c+1)*n/columns) of the n the signal will have, and at least one sample.
class EnvelopeBuilder : public SampleSink {
 public:
  EnvelopeBuilder(uint64_t frames, std::size_t columns);
  bool Write(const float* samples, uint32_t frames, std::string* error) override;
  const std::vector<ColumnEnvelope>& Columns() const { return m_columns; }

 private:
  uint64_t Begin(std::size_t column) const;
  uint64_t End(std::size_t column) const;
  void Add(ColumnEnvelope& column, float sample);

  uint64_t m_frames;
  std::vector<ColumnEnvelope> m_columns;
  uint64_t m_position = 0;
  std::size_t m_column = 0;  // the first column the next sample may fall in
};

// How many columns the picture draws.
extern const std::size_t kPlotColumns;

struct PlotSignal {
  std::string title;   // the pin's name
  std::string detail;  // where the samples came from or went, shown inside the lane
  bool is_output = false;
  std::vector<ColumnEnvelope> columns;  // kPlotColumns of them
};

// Stretches of samples [first, end) to mark on a row of their own, such as the blocks a module
// of a patch slept through.
struct PlotStretches {
  std::string title;
  std::vector<std::pair<uint32_t, uint32_t>> stretches;
};

// A value the host gave a pin at a clock: a scheduled pin change's value.
struct PlotToldValue {
  int32_t pin = 0;
  uint32_t clock = 0;
  int32_t value = 0;
};

// A row of statuses with a title of its own, such as what one wire of a patch carried.
struct PlotStatusLine {
  std::string title;
  std::vector<PinReport> statuses;  // status reports, in clock order
};

struct PlotInput {
  std::string title;
  int32_t sample_rate = 44100;
  uint32_t frames = 0;
  std::vector<PlotSignal> signals;
  std::vector<PinReport> reports;
  // The statuses the host told its inputs (as status reports on those pins), each drawn in a
  // row of its own above the module's reports.
  std::vector<PinReport> told;
  // The values the host gave its pins other than audio; each such pin, and each pin with value
  // or transmit reports, gets a step lane of its values: told beside reported.
  std::vector<PlotToldValue> told_values;
  std::vector<std::string> pin_names;  // by pin index
  std::vector<int32_t> pin_datatypes;  // by pin index (DT_*): how a pin's values read
  std::vector<PlotStatusLine> lines;   // drawn under the reports, when any
  std::string lines_heading = "Wires";
  std::string lines_verb = "carried";  // in each bar's tooltip: "a.Output -> b.Input carried"
  std::vector<PlotStretches> marked;   // drawn under those, when any
  std::string marked_heading = "Asleep";
};

// `columns` envelopes over `samples`: column c covers samples [c*n/columns, (c+1)*n/columns),
// and at least one sample, so that short signals draw as steps.
std::vector<ColumnEnvelope> Envelope(const std::vector<float>& samples, std::size_t columns);

std::string WaveformPlotSvg(const PlotInput& input);

}  // namespace se_host

#endif  // SE_HOST_WAVEFORM_PLOT_H
