#include "waveform_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "module_description.h"
#include "pin_status.h"
#include "xml_text.h"

namespace se_host {
namespace {

constexpr int kPlotWidth = 982;  // one pixel column a column of the envelope
constexpr int kLeft = 170;       // room for lane titles, at least
constexpr int kRight = 48;       // room for the last tick's label
// Roughly how wide a title is drawn: the left margin grows to fit the longest.
constexpr double kCharacterWidth = 7.0;
constexpr int kTop = 64;  // title and legend
constexpr int kLaneHeight = 96;
constexpr int kLaneGap = 14;
constexpr int kCaption = 16;
constexpr int kStatusRow = 22;
constexpr int kAxisHeight = 52;
constexpr int kValueLaneHeight = 52;

constexpr const char* kInputColour = "#1f5fa8";
constexpr const char* kOutputColour = "#c2461b";

const char* StatusColour(int32_t status) {
  switch (status) {
    case PS_STATIC:
      return "#9aa0a6";
    case PS_CHANGED_ONCE:
      return "#e8a500";
    case PS_STREAMING:
      return "#2e8b3e";
    // Values outside the three named statuses share this colour; Legend passes -1 to get it for
    // its "other status" entry.
    default:
      return "#8e44ad";
  }
}

// Fixed notation for coordinates: 661 gives "661.00". snprintf cuts the text to the buffer, so it
// holds at most 31 characters.
std::string Number(double value, int digits = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// A value with a few significant digits, for axis and peak labels.
std::string Short(double value) {
  // Four significant digits: 1.23456 gives "1.235". Large values turn to an exponent, 123456 to
  // "1.235e+05", which is why SampleLabel divides before it calls this.
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// A clock as a tick shows it: in thousands once the ticks are that far apart (1.5M past a
// million), so that the labels stay short.
std::string SampleLabel(uint64_t clock, uint64_t step) {
  if (clock == 0) return "0";
  if (step >= 1000000) return Short(static_cast<double>(clock) / 1e6) + "M";
  if (step >= 1000) return Short(static_cast<double>(clock) / 1e3) + "k";
  return std::to_string(clock);
}

// A count of samples in thousands, its digits grouped: 26,460k, 44.1k.
std::string Thousands(uint64_t clock) {
  if (clock == 0) return "0";
  std::string digits = std::to_string(clock / 1000);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  if (const uint64_t part = clock % 1000; part != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(part));
    std::string shown = fraction;
    while (shown.back() == '0') shown.pop_back();
    digits += shown;
  }
  return digits + "k";
}

std::string ClockTime(uint64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

// A tick step of 1, 2 or 5 times a power of ten giving at most about ten ticks.
uint64_t TickStep(uint32_t frames) {
  // Tries 1, 2, 5, 10, 20, 50 and so on and takes the first that fits. For 44100 frames, 2000
  // still gives 22 and 5000 gives 8, so ticks fall at 0 to 40000. The quotient leaves out the tick
  // at 0, so there can be eleven. Zero frames give a step of 1; the step is never 0, which the
  // loops in Grid and Axis need in order to end.
  uint64_t step = 1;
  for (;;) {
    for (uint64_t factor : {1, 2, 5}) {
      if (static_cast<uint64_t>(frames) / (step * factor) <= 10) return step * factor;
    }
    step *= 10;
  }
}

// A tick step in whole seconds that a clock reads as round, giving at most about ten ticks.
uint64_t TimeStep(double seconds) {
  constexpr uint64_t kSteps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
  for (uint64_t step : kSteps) {
    if (seconds / static_cast<double>(step) <= 10) return step;
  }
  uint64_t step = 86400;
  while (seconds / static_cast<double>(step) > 10) step *= 2;
  return step;
}

// A 32-bit word that reads as an ordinary float, as one given as 0.5 does, rather than as a
// small integer or a bit pattern: such a word is shown as its float.
bool ReadsAsFloat(int32_t bits, float* number) {
  std::memcpy(number, &bits, sizeof *number);
  const float size = std::fabs(*number);
  return std::llabs(static_cast<long long>(bits)) >= (1ll << 24) && std::isnormal(*number) &&
         size >= 1e-6f && size <= 1e9f;
}

// A value as its pin reads it, and the number it is drawn at.
struct ValueReading {
  std::string text;
  std::string detail;  // what else it is, for the tooltip
  double level = 0.0;
};

ValueReading ReadValue(int32_t value, int32_t datatype) {
  ValueReading reading;
  reading.level = value;
  reading.text = std::to_string(value);
  float number = 0.0f;
  if (datatype == DT_BOOL) {
    reading.text = value != 0 ? "true" : "false";
    reading.level = value != 0 ? 1.0 : 0.0;
  } else if (datatype == DT_INT16) {
    // The pin keeps the low 16 bits.
    const auto kept = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    reading.text = std::to_string(kept);
    reading.level = kept;
    if (kept != value) reading.detail = " (the low 16 bits of " + std::to_string(value) + ")";
  } else if (datatype == DT_WORD32 && ReadsAsFloat(value, &number)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(number));
    reading.text = text;
    reading.level = number;
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    reading.detail = " (the float of the integer " + std::to_string(value) + ", " + text + ")";
  }
  return reading;
}

// A peak of 0 has two causes, which the columns tell apart: one finite column means the samples
// were zeros, none means there was nothing to measure.
std::string PeakLabel(const std::vector<ColumnEnvelope>& columns, float peak) {
  if (peak > 0.0f) return "±" + Short(peak);
  for (const ColumnEnvelope& column : columns) {
    if (column.finite) return "all 0";
  }
  return "no finite sample";
}

class Picture {
 public:
  explicit Picture(const PlotInput& input) : m_input(input) {
    std::size_t longest = 0;
    auto fit = [&longest](const std::string& title) { longest = std::max(longest, title.size()); };
    for (const PlotSignal& signal : input.signals) fit(signal.title);
    for (const std::string& name : input.pin_names) fit(name + " (told)");
    for (const PlotStatusLine& line : input.lines) fit(line.title);
    for (const PlotStretches& row : input.marked) fit(row.title);
    // A name of a thousand characters must not make the picture that wide.
    longest = std::min<std::size_t>(longest, 64);
    m_left = std::max(kLeft, static_cast<int>(kCharacterWidth * static_cast<double>(longest)) + 16);
    m_width = m_left + kPlotWidth + kRight;
  }

  std::string Draw() {
    const std::vector<StatusRow> status_pins = StatusPins();
    const std::vector<ValueLane> value_lanes = ValueLanes();
    const int lanes_height = static_cast<int>(m_input.signals.size()) * (kLaneHeight + kLaneGap) +
                             static_cast<int>(value_lanes.size()) * (kValueLaneHeight + kLaneGap);
    const int status_height =
        28 + std::max<int>(1, static_cast<int>(status_pins.size())) * kStatusRow;
    const int marked_height =
        m_input.marked.empty() ? 0 : 28 + static_cast<int>(m_input.marked.size()) * kStatusRow;
    const int lines_height =
        m_input.lines.empty() ? 0 : 28 + static_cast<int>(m_input.lines.size()) * kStatusRow;
    const int height =
        kTop + lanes_height + status_height + lines_height + marked_height + kAxisHeight;

    m_svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << m_width << "\" height=\""
          << height << "\" viewBox=\"0 0 " << m_width << " " << height
          << "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n"
          << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
          << "<text x=\"" << m_left << "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">"
          << XmlText(m_input.title) << "</text>\n";
    bool values_told = false, values_reported = false;
    for (const ValueLane& lane : value_lanes) {
      values_told |= !lane.told.empty();
      values_reported |= !lane.reported.empty();
    }
    Legend(values_told, values_reported);

    const int grid_bottom = kTop + lanes_height + status_height + lines_height + marked_height;
    Grid(kTop - 6, grid_bottom);
    int y = kTop;
    for (const PlotSignal& signal : m_input.signals) {
      Lane(signal, y);
      y += kLaneHeight + kLaneGap;
    }
    for (const ValueLane& lane : value_lanes) {
      DrawValueLane(lane, y);
      y += kValueLaneHeight + kLaneGap;
    }
    StatusTimeline(status_pins, y);
    if (!m_input.lines.empty()) Lines(y + status_height);
    if (!m_input.marked.empty()) Marked(y + status_height + lines_height);
    Axis(grid_bottom);
    m_svg << "</svg>\n";
    return m_svg.str();
  }

 private:
  double X(double clock) const {
    const double frames = std::max<uint32_t>(m_input.frames, 1);
    return m_left + clock * kPlotWidth / frames;
  }

  std::string PinName(int32_t pin) const {
    // The sign is tested before the cast, which would turn a negative index into a huge one. Pins
    // without a name show as, say, "pin 7".
    if (pin >= 0 && static_cast<std::size_t>(pin) < m_input.pin_names.size()) {
      return m_input.pin_names[static_cast<std::size_t>(pin)];
    }
    return "pin " + std::to_string(pin);
  }

  void Legend(bool values_told, bool values_reported) {
    enum class Shape { kBox, kDiamond, kLine };
    struct Entry {
      const char* colour;
      const char* text;
      Shape shape;
    };
    bool other_status = false;
    for (const PinReport& report : m_input.reports) {
      if (report.opcode == HC_PIN_STATUS &&
          (report.value < PS_STATIC || report.value > PS_STREAMING)) {
        other_status = true;
      }
    }
    std::vector<Entry> entries = {{kInputColour, "input", Shape::kBox},
                                  {kOutputColour, "output", Shape::kBox},
                                  {StatusColour(PS_STATIC), "static", Shape::kBox},
                                  {StatusColour(PS_CHANGED_ONCE), "changed once", Shape::kBox},
                                  {StatusColour(PS_STREAMING), "streaming", Shape::kBox}};
    if (other_status) entries.push_back({StatusColour(-1), "other status", Shape::kBox});
    if (values_told) entries.push_back({kInputColour, "value told", Shape::kLine});
    if (values_reported) {
      entries.push_back({kOutputColour, "value reported (hollow: in its block)", Shape::kDiamond});
    }
    int x = m_left;
    const int y = 44;
    for (const Entry& entry : entries) {
      if (entry.shape == Shape::kDiamond) {
        m_svg << "<path d=\"M" << x + 6 << " " << y - 10 << " l5 5 l-5 5 l-5 -5 z\" fill=\""
              << entry.colour << "\"/>\n";
      } else if (entry.shape == Shape::kLine) {
        m_svg << "<line x1=\"" << x << "\" y1=\"" << y - 5 << "\" x2=\"" << x + 12 << "\" y2=\""
              << y - 5 << "\" stroke=\"" << entry.colour << "\" stroke-width=\"3\"/>\n";
      } else {
        m_svg << "<rect x=\"" << x << "\" y=\"" << y - 10 << "\" width=\"12\" height=\"10\" fill=\""
              << entry.colour << "\"/>\n";
      }
      m_svg << "<text x=\"" << x + 16 << "\" y=\"" << y - 1 << "\">" << entry.text << "</text>\n";
      x += 24 + static_cast<int>(std::string(entry.text).size()) * 7;
    }
  }

  struct Tick {
    uint64_t clock;
    std::string samples;
    std::string time;
  };

  // Round counts of samples with their times; from a minute on, round times in h:mm:ss with
  // their counts of samples in thousands.
  std::vector<Tick> Ticks() const {
    std::vector<Tick> ticks;
    const double rate = m_input.sample_rate;
    const double seconds = m_input.frames / rate;
    if (seconds >= 60) {
      const uint64_t step = TimeStep(seconds);
      const auto per_second = static_cast<uint64_t>(m_input.sample_rate);
      for (uint64_t at = 0; at * per_second <= m_input.frames; at += step) {
        ticks.push_back({at * per_second, Thousands(at * per_second), ClockTime(at)});
      }
      return ticks;
    }
    const uint64_t step = TickStep(m_input.frames);
    for (uint64_t clock = 0; clock <= m_input.frames; clock += step) {
      const double at = static_cast<double>(clock) / rate;
      // Under a tenth of a second, milliseconds read better.
      ticks.push_back({clock, SampleLabel(clock, step),
                       seconds < 0.1 ? Short(at * 1000) + " ms" : Short(at) + " s"});
    }
    return ticks;
  }

  void Grid(int top, int bottom) {
    m_svg << "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
    for (const Tick& tick : Ticks()) {
      const std::string x = Number(X(static_cast<double>(tick.clock)));
      m_svg << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << bottom
            << "\"/>\n";
    }
    m_svg << "</g>\n";
  }

  void Lane(const PlotSignal& signal, int top) {
    const std::vector<ColumnEnvelope>& columns = signal.columns;
    float peak = 0.0f;
    for (const ColumnEnvelope& column : columns) {
      if (column.finite) peak = std::max({peak, std::fabs(column.low), std::fabs(column.high)});
    }
    // The top strip holds the caption; the waveform has the rest.
    const double middle = top + kCaption + (kLaneHeight - kCaption) / 2.0;
    const double scale = peak > 0.0f ? ((kLaneHeight - kCaption) / 2.0 - 4) / peak : 0.0;
    auto y = [&](float value) { return middle - value * scale; };
    const char* colour = signal.is_output ? kOutputColour : kInputColour;

    m_svg << "<g>\n<rect x=\"" << m_left << "\" y=\"" << top << "\" width=\"" << kPlotWidth
          << "\" height=\"" << kLaneHeight << "\" fill=\"none\" stroke=\"#c8c8c8\"/>\n"
          << "<line x1=\"" << m_left << "\" y1=\"" << Number(middle) << "\" x2=\""
          << m_left + kPlotWidth << "\" y2=\"" << Number(middle) << "\" stroke=\"#c8c8c8\" "
          << "stroke-dasharray=\"3 3\"/>\n"
          << "<text x=\"" << m_left - 8 << "\" y=\"" << top + 16
          << "\" text-anchor=\"end\" font-weight=\"bold\" fill=\"" << colour << "\">"
          << XmlText(signal.title) << "</text>\n"
          << "<text x=\"" << m_left - 8 << "\" y=\"" << top + 32 << "\" text-anchor=\"end\" "
          << "fill=\"#666\">" << (signal.is_output ? "output" : "input") << "</text>\n"
          << "<text x=\"" << m_left + 6 << "\" y=\"" << top + 12
          << "\" fill=\"#666\" font-size=\"11\">" << XmlText(signal.detail) << "</text>\n"
          << "<text x=\"" << m_left - 8 << "\" y=\"" << top + kLaneHeight - 6
          << "\" text-anchor=\"end\" fill=\"#666\">" << PeakLabel(columns, peak) << "</text>\n";

    // One closed outline: the highs left to right, then the lows back; runs of columns
    // without finite samples break it.
    std::ostringstream path;
    std::size_t c = 0;
    while (c < columns.size()) {
      if (!columns[c].finite) {
        ++c;
        continue;
      }
      std::size_t end = c;
      while (end < columns.size() && columns[end].finite) ++end;
      path << "M";
      for (std::size_t i = c; i < end; ++i) {
        path << Number(m_left + static_cast<double>(i), 1) << " " << Number(y(columns[i].high), 1)
             << " " << Number(m_left + static_cast<double>(i) + 1, 1) << " "
             << Number(y(columns[i].high), 1) << " ";
      }
      for (std::size_t i = end; i-- > c;) {
        path << Number(m_left + static_cast<double>(i) + 1, 1) << " "
             << Number(y(columns[i].low), 1) << " " << Number(m_left + static_cast<double>(i), 1)
             << " " << Number(y(columns[i].low), 1) << " ";
      }
      path << "Z ";
      c = end;
    }
    m_svg << "<path class=\"envelope\" d=\"" << path.str() << "\" fill=\"" << colour
          << "\" fill-opacity=\"0.75\" stroke=\"" << colour << "\" stroke-width=\"0.8\" "
          << "stroke-linejoin=\"round\"/>\n";

    bool any_non_finite = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].non_finite) continue;
      any_non_finite = true;
      m_svg << "<rect class=\"non-finite\" x=\"" << m_left + i << "\" y=\"" << top + kLaneHeight - 7
            << "\" width=\"1\" height=\"6\" fill=\"#d00000\"/>\n";
    }
    if (any_non_finite) {
      m_svg << "<text x=\"" << m_left - 8 << "\" y=\"" << top + 48 << "\" text-anchor=\"end\" "
            << "fill=\"#d00000\">NaN/inf (red)</text>\n";
    }
    m_svg << "</g>\n";
  }

  // A step of a value lane: a value from `clock` on, told by the host or reported by the module.
  struct ValueStep {
    uint32_t clock = 0;
    int32_t value = 0;
    bool clock_given = true;  // false for a value report, drawn from its block's start
    const char* kind = "told";
  };

  // The values of one pin: what the host told it beside what the module reported on it.
  struct ValueLane {
    int32_t pin = 0;
    std::vector<ValueStep> told;
    std::vector<ValueStep> reported;
  };

  int32_t Datatype(int32_t pin) const {
    if (pin >= 0 && static_cast<std::size_t>(pin) < m_input.pin_datatypes.size()) {
      return m_input.pin_datatypes[static_cast<std::size_t>(pin)];
    }
    return DT_WORD32;
  }

  std::vector<ValueLane> ValueLanes() const {
    std::map<int32_t, ValueLane> lanes;
    for (const PlotToldValue& told : m_input.told_values) {
      if (Datatype(told.pin) == DT_AUDIO) continue;  // an audio pin's value is never read
      ValueLane& lane = lanes[told.pin];
      lane.pin = told.pin;
      lane.told.push_back({told.clock, told.value, true, "told"});
    }
    for (const PinReport& report : m_input.reports) {
      if (report.opcode == HC_PIN_STATUS) continue;
      ValueLane& lane = lanes[report.index];
      lane.pin = report.index;
      lane.reported.push_back({report.clock, report.value, report.clock_given,
                               report.opcode == HC_PIN_TRANSMIT ? "transmitted" : "reported"});
    }
    std::vector<ValueLane> ordered;
    for (auto& [pin, lane] : lanes) {
      for (std::vector<ValueStep>* steps : {&lane.told, &lane.reported}) {
        std::stable_sort(steps->begin(), steps->end(),
                         [](const ValueStep& a, const ValueStep& b) { return a.clock < b.clock; });
      }
      ordered.push_back(std::move(lane));
    }
    return ordered;
  }

  void DrawValueLane(const ValueLane& lane, int top) {
    const int32_t datatype = Datatype(lane.pin);
    double low = 0.0, high = 0.0;
    bool first = true;
    for (const std::vector<ValueStep>* steps : {&lane.told, &lane.reported}) {
      for (const ValueStep& step : *steps) {
        const double level = ReadValue(step.value, datatype).level;
        low = first ? level : std::min(low, level);
        high = first ? level : std::max(high, level);
        first = false;
      }
    }
    // Room above each step for a told value's label, below it for a reported one's.
    const double upper = top + 16, lower = top + kValueLaneHeight - 16;
    auto y = [&](double level) {
      return high > low ? lower - (level - low) * (lower - upper) / (high - low)
                        : (upper + lower) / 2;
    };
    m_svg << "<g class=\"values\">\n<rect x=\"" << m_left << "\" y=\"" << top << "\" width=\""
          << kPlotWidth << "\" height=\"" << kValueLaneHeight
          << "\" fill=\"none\" stroke=\"#c8c8c8\"/>\n"
          << "<text x=\"" << m_left - 8 << "\" y=\"" << top + 16
          << "\" text-anchor=\"end\" font-weight=\"bold\">" << XmlText(PinName(lane.pin))
          << "</text>\n"
          << "<text x=\"" << m_left - 8 << "\" y=\"" << top + 32
          << "\" text-anchor=\"end\" fill=\"#666\">"
          << (datatype == DT_AUDIO ? std::string("values sent")
                                   : XmlText(DatatypeName(datatype)) + " values")
          << "</text>\n";
    // The told line wide and pale under the reported one, so that both show where they agree.
    SeriesOfSteps(lane.pin, datatype, lane.told, kInputColour, 3.5, 0.55, y, -5);
    SeriesOfSteps(lane.pin, datatype, lane.reported, kOutputColour, 1.4, 1.0, y, 14);
    m_svg << "</g>\n";
  }

  // One series of a value lane: each value holds until the next with a later clock, drawn as
  // steps with the value written beside each where there is room. `label_shift` puts the
  // labels above (negative) or below the line.
  template <typename Y>
  void SeriesOfSteps(int32_t pin, int32_t datatype, const std::vector<ValueStep>& steps,
                     const char* colour, double width, double opacity, const Y& y,
                     int label_shift) {
    if (steps.empty()) return;
    std::ostringstream path, labels, marks;
    double label_end = 0.0, mark_end = 0.0;
    bool drawn = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const ValueStep& step = steps[i];
      uint32_t to = m_input.frames;
      bool superseded = false;
      for (std::size_t j = i + 1; j < steps.size(); ++j) {
        if (steps[j].clock == step.clock) superseded = true;
        if (steps[j].clock > step.clock) {
          to = steps[j].clock;
          break;
        }
      }
      const ValueReading reading = ReadValue(step.value, datatype);
      const double x = X(step.clock), level = y(reading.level);
      if (step.kind != std::string("told") && x >= mark_end) {
        mark_end = x + 1;
        // A transmit at its clock; a value report, which names none, hollow at its block.
        marks << "<path d=\"M" << Number(x) << " " << Number(level - 5) << " l4 5 l-4 5 l-4 -5 z\" "
              << (step.clock_given ? std::string("fill=\"") + colour + "\""
                                   : std::string("fill=\"white\" stroke=\"") + colour + "\"")
              << "/>\n";
      }
      if (superseded || step.clock >= to) continue;
      path << (drawn ? " V" : "M" + Number(x) + " ") << Number(level) << " H"
           << Number(std::max(X(to), x + 1));
      drawn = true;
      // Steps far narrower than a pixel, thousands to a column, would only swell the file.
      if (X(to) - x < 0.25) continue;
      marks << "<rect class=\"value\" x=\"" << Number(x) << "\" y=\"" << Number(level - 6)
            << "\" width=\"" << Number(std::max(X(to) - x, 1.0))
            << "\" height=\"12\" fill=\"transparent\"><title>" << XmlText(PinName(pin)) << " "
            << step.kind << " " << XmlText(reading.text) << reading.detail
            << (step.clock_given ? " from sample " : " in the block from sample ") << step.clock
            << " to " << to - 1 << "</title></rect>\n";
      if (x < label_end) continue;  // no room: the tooltip still tells
      labels << "<text x=\"" << Number(x + 3) << "\" y=\"" << Number(level + label_shift)
             << "\" fill=\"" << colour << "\" font-size=\"11\">" << XmlText(reading.text)
             << "</text>\n";
      label_end = x + 10 + 6.5 * static_cast<double>(reading.text.size());
    }
    m_svg << "<path class=\"steps\" d=\"" << path.str() << "\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"" << Number(width, 1) << "\" stroke-opacity=\"" << Number(opacity)
          << "\"/>\n"
          << labels.str() << marks.str();
  }

  // A row of the status timeline: the statuses the host told an input, or what the module
  // reported on a pin.
  struct StatusRow {
    int32_t pin;
    // Selects the list the row is drawn from: m_input.told when true, m_input.reports when false.
    bool told;
  };

  std::vector<StatusRow> StatusPins() const {
    std::vector<StatusRow> rows;
    for (const bool told : {true, false}) {
      std::vector<int32_t> pins;
      for (const PinReport& report : told ? m_input.told : m_input.reports) {
        if (report.opcode != HC_PIN_STATUS) continue;
        if (std::find(pins.begin(), pins.end(), report.index) == pins.end())
          pins.push_back(report.index);
      }
      std::sort(pins.begin(), pins.end());
      for (int32_t pin : pins) rows.push_back({pin, told});
    }
    return rows;
  }

  void StatusTimeline(const std::vector<StatusRow>& rows, int top) {
    Heading("Reports", top);
    if (rows.empty()) {
      m_svg << "<text x=\"" << m_left << "\" y=\"" << top + 14 + kStatusRow
            << "\" fill=\"#666\">no status was told or reported</text>\n</g>\n";
      return;
    }
    int y = top + 24;
    for (const StatusRow& row : rows) {
      const int32_t pin = row.pin;
      std::vector<const PinReport*> statuses;
      for (const PinReport& report : row.told ? m_input.told : m_input.reports) {
        if (report.index == pin && report.opcode == HC_PIN_STATUS) statuses.push_back(&report);
      }
      StatusBars(PinName(pin) + (row.told ? " (told)" : ""),
                 PinName(pin) + (row.told ? " told " : ": "), statuses, y);
      y += kStatusRow;
    }
    m_svg << "</g>\n";
  }

  // Opens a section of rows under `heading`; the caller closes its group.
  void Heading(const std::string& heading, int top) {
    m_svg << "<g>\n<text x=\"" << m_left - 8 << "\" y=\"" << top + 14
          << "\" text-anchor=\"end\" font-weight=\"bold\">" << XmlText(heading) << "</text>\n";
  }

  // A row's title and the dotted line it runs along.
  void RowTitle(const std::string& title, int y) {
    m_svg << "<text x=\"" << m_left - 8 << "\" y=\"" << y + 13 << "\" text-anchor=\"end\">"
          << XmlText(title) << "</text>\n"
          << "<line x1=\"" << m_left << "\" y1=\"" << y + 9 << "\" x2=\"" << m_left + kPlotWidth
          << "\" y2=\"" << y + 9 << "\" stroke=\"#c8c8c8\" stroke-dasharray=\"2 4\"/>\n";
  }

  // The section of rows with titles of their own, such as the wires of a patch.
  void Lines(int top) {
    Heading(m_input.lines_heading, top);
    int y = top + 24;
    for (const PlotStatusLine& line : m_input.lines) {
      std::vector<const PinReport*> statuses;
      for (const PinReport& report : line.statuses) statuses.push_back(&report);
      StatusBars(line.title, line.title + " " + m_input.lines_verb + " ", statuses, y);
      y += kStatusRow;
    }
    m_svg << "</g>\n";
  }

  // One row of status bars titled `title`: each status holds from its clock to the next status
  // with a later clock, and its tooltip starts with `tip`.
  void StatusBars(const std::string& title, const std::string& tip,
                  const std::vector<const PinReport*>& statuses, int y) {
    RowTitle(title, y);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      const uint32_t from = statuses[i]->clock;
      uint32_t to = m_input.frames;
      bool superseded = false;
      for (std::size_t j = i + 1; j < statuses.size(); ++j) {
        if (statuses[j]->clock == from) superseded = true;
        if (statuses[j]->clock > from) {
          to = statuses[j]->clock;
          break;
        }
      }
      // Where the next status begins in this bar's pixel column, it paints over this one: a
      // render of many changes draws a bar a column, not a bar a change.
      const bool covered =
          i + 1 < statuses.size() && std::floor(X(statuses[i + 1]->clock)) == std::floor(X(from));
      if (covered) continue;
      const std::string name = PinStatusName(statuses[i]->value);
      m_svg << "<line x1=\"" << Number(X(from)) << "\" y1=\"" << y << "\" x2=\"" << Number(X(from))
            << "\" y2=\"" << y + 18 << "\" stroke=\"#333\"/>\n";
      if (superseded || from >= to) continue;
      m_svg << "<rect class=\"status\" x=\"" << Number(X(from)) << "\" y=\"" << y + 3
            << "\" width=\"" << Number(std::max(X(to) - X(from), 1.0)) << "\" height=\"12\" "
            << "fill=\"" << StatusColour(statuses[i]->value) << "\"><title>" << XmlText(tip) << name
            << " from sample " << from << " to " << to - 1 << "</title></rect>\n";
    }
  }

  void Marked(int top) {
    Heading(m_input.marked_heading, top);
    int y = top + 24;
    for (const PlotStretches& row : m_input.marked) {
      RowTitle(row.title, y);
      for (const auto& [from, to] : row.stretches) {
        m_svg << "<rect class=\"marked\" x=\"" << Number(X(from)) << "\" y=\"" << y + 3
              << "\" width=\"" << Number(std::max(X(to) - X(from), 1.0))
              << "\" height=\"12\" fill=\"#5b6b8c\"><title>" << XmlText(row.title) << ": samples "
              << from << " to " << to - 1 << "</title></rect>\n";
      }
      y += kStatusRow;
    }
    m_svg << "</g>\n";
  }

  void Axis(int top) {
    m_svg << "<g>\n<line x1=\"" << m_left << "\" y1=\"" << top << "\" x2=\"" << m_left + kPlotWidth
          << "\" y2=\"" << top << "\" stroke=\"#333\"/>\n";
    for (const Tick& tick : Ticks()) {
      const double x = X(static_cast<double>(tick.clock));
      m_svg << "<line x1=\"" << Number(x) << "\" y1=\"" << top << "\" x2=\"" << Number(x)
            << "\" y2=\"" << top + 5 << "\" stroke=\"#333\"/>\n"
            << "<text x=\"" << Number(x) << "\" y=\"" << top + 18 << "\" text-anchor=\"middle\">"
            << tick.samples << "</text>\n"
            << "<text x=\"" << Number(x) << "\" y=\"" << top + 32
            << "\" text-anchor=\"middle\" fill=\"#666\">" << tick.time << "</text>\n";
    }
    m_svg << "<text x=\"" << m_left - 28 << "\" y=\"" << top + 18
          << "\" text-anchor=\"end\">samples</text>\n"
          << "<text x=\"" << m_left - 28 << "\" y=\"" << top + 32
          << "\" text-anchor=\"end\" fill=\"#666\">time</text>\n</g>\n";
  }

  const PlotInput& m_input;
  int m_left = kLeft;
  int m_width = kLeft + kPlotWidth + kRight;
  std::ostringstream m_svg;
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be local to its source file.
const std::size_t kPlotColumns = static_cast<std::size_t>(kPlotWidth);

// `frames` is the length of the whole signal, not of a block, and must be known up front, as the
// column borders are computed from it.
EnvelopeBuilder::EnvelopeBuilder(uint64_t frames, std::size_t columns)
    : m_frames(frames), m_columns(columns) {}

// In 64 bits: c * n overflows 32 bits for long renders.
uint64_t EnvelopeBuilder::Begin(std::size_t column) const {
  // Rounds down: 10 samples in 4 columns begin at 0, 2, 5 and 7. The frame count must be above 0,
  // or m_frames - 1 would wrap; Write's loop does not run for an empty signal.
  return std::min<uint64_t>(m_frames - 1, column * m_frames / m_columns.size());
}

uint64_t EnvelopeBuilder::End(std::size_t column) const {
  // Normally the next column's beginning, so columns neither overlap nor leave gaps. With fewer
  // samples than columns the quotient may not pass Begin, and the maximum then gives the column
  // its one sample: 3 samples in 6 columns end at 1, 1, 2, 2, 3, 3.
  return std::max<uint64_t>(Begin(column) + 1, (column + 1) * m_frames / m_columns.size());
}

// Non-finite samples only set their flag, since a NaN in min or max would give a result that
// depends on the order. The first finite sample sets both ends; starting from the initial 0 would
// make 0.5 and 0.7 span 0 to 0.7.
void EnvelopeBuilder::Add(ColumnEnvelope& column, float sample) {
  if (!std::isfinite(sample)) {
    column.non_finite = true;
  } else if (!column.finite) {
    column.low = column.high = sample;
    column.finite = true;
  } else {
    column.low = std::min(column.low, sample);
    column.high = std::max(column.high, sample);
  }
}

// Blocks may be of any size but must come in order, because m_position and m_column carry over
// between calls. Samples past the announced length are ignored, and the answer is true even then.
bool EnvelopeBuilder::Write(const float* samples, uint32_t frames, std::string*) {
  const std::size_t columns = m_columns.size();
  for (uint32_t i = 0; i < frames && m_position < m_frames;) {
    while (m_column < columns && End(m_column) <= m_position) ++m_column;
    // Reached when there are no columns at all; otherwise the last column ends at m_frames, beyond
    // any position the loop admits.
    if (m_column == columns) break;
    if (m_frames >= columns) {
      // Columns of one sample or more each, side by side: a run of samples goes to one.
      const uint64_t run = std::min<uint64_t>(frames - i, End(m_column) - m_position);
      ColumnEnvelope& column = m_columns[m_column];
      for (uint64_t k = 0; k < run; ++k) Add(column, samples[i + k]);
      i += static_cast<uint32_t>(run);
      m_position += run;
    } else {
      // Fewer samples than columns: one sample may fill several, drawn as a step.
      for (std::size_t c = m_column; c < columns && Begin(c) <= m_position; ++c) {
        // Of 3 samples in 6 columns, sample 1 goes to columns 2 and 3. Each column gets a single
        // sample, so its low equals its high.
        if (End(c) > m_position) Add(m_columns[c], samples[i]);
      }
      ++i;
      ++m_position;
    }
  }
  return true;
}

// Runs the block builder over a signal held whole in memory, as a single block. The signal must
// have fewer than 2^32 samples, as Write takes a 32-bit count. An empty one gives columns without
// finite samples.
std::vector<ColumnEnvelope> Envelope(const std::vector<float>& samples, std::size_t columns) {
  EnvelopeBuilder builder(samples.size(), columns);
  std::string ignored;
  builder.Write(samples.data(), static_cast<uint32_t>(samples.size()), &ignored);
  return builder.Columns();
}

std::string WaveformPlotSvg(const PlotInput& input) { return Picture(input).Draw(); }

}  // namespace se_host
