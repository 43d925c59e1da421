// The picture's value lanes: each pin other than audio that the host gave values, and each pin
// the module sent values on, gets a step per value held, read by the pin's datatype; a render of
// many changes draws about one step and one status bar a pixel column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "waveform_plot.h"

namespace {

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The tooltips of the value steps, in the order drawn.
std::vector<std::string> ValueSteps(const std::string& svg) {
  std::vector<std::string> steps;
  const std::string mark = "<rect class=\"value\"";
  for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
    const std::size_t title = svg.find("<title>", at) + 7;
    steps.push_back(svg.substr(title, svg.find("</title>", title) - title));
  }
  return steps;
}

TEST(WaveformValueLanes, ValuesReadByTheirPinsDatatypeHoldUntilTheNext) {
  se_host::PlotInput input;
  input.frames = 1000;
  input.pin_names = {"Gate", "Step", "Level", "Kept", "Audio", "Out"};
  input.pin_datatypes = {DT_BOOL, DT_INT16, DT_WORD32, DT_HOST_KEPT, DT_AUDIO, DT_AUDIO};
  input.told_values = {
      {0, 0, 0},     {0, 100, 7},           // any non-zero is true
      {1, 0, 70000}, {1, 50, -3},           // an int16 keeps the low 16 bits
      {2, 10, 21},   {2, 400, 0x3f000000},  // a whole number stays one; a float's bits
      {2, 400, -1},  {2, 600, 0x7fc00000},  // replaced at its own clock: no step; NaN's bits
      {4, 0, 99},                           // an audio pin's value is never read
  };
  se_host::PinReport value;  // the host keeps Kept's value: a report with no clock of its own
  value.opcode = HC_PIN_VALUE;
  value.index = 3;
  value.value = 5;
  value.clock = 256;
  value.clock_given = false;
  se_host::PinReport transmit;
  transmit.opcode = HC_PIN_TRANSMIT;
  transmit.index = 5;
  transmit.value = 42;
  transmit.clock = 10;
  input.reports = {value, transmit};
  const std::string svg = se_host::WaveformPlotSvg(input);
  const std::vector<std::string> expected = {
      "Gate told false from sample 0 to 99",
      "Gate told true from sample 100 to 999",
      "Step told 4464 (the low 16 bits of 70000) from sample 0 to 49",
      "Step told -3 from sample 50 to 999",
      "Level told 21 from sample 10 to 399",
      "Level told -1 from sample 400 to 599",
      "Level told 2143289344 from sample 600 to 999",
      "Kept reported 5 in the block from sample 256 to 999",
      "Out transmitted 42 from sample 10 to 999",
  };
  EXPECT_EQ(ValueSteps(svg), expected);
  for (const char* label : {">false<", ">true<", ">4464<", ">-3<", ">21<", ">word32 values<",
                            ">values sent<", ">value told<", ">value reported"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(svg.find(">Audio</text>"), std::string::npos) << "no lane for an audio pin's value";
}

TEST(WaveformValueLanes, AWordThatReadsAsAnOrdinaryFloatShowsAsIt) {
  se_host::PlotInput input;
  input.frames = 100;
  input.pin_names = {"Level", "Count"};
  input.pin_datatypes = {DT_WORD32, DT_HOST_KEPT};
  input.told_values = {{0, 0, 0x3f000000},
                       {0, 10, static_cast<int32_t>(0xc2c80000)},
                       {0, 20, 100000000},
                       {1, 0, 0x3f000000}};
  const std::vector<std::string> expected = {
      "Level told 0.5 (the float of the integer 1056964608, 0x3f000000) from sample 0 to 9",
      "Level told -100 (the float of the integer -1027080192, 0xc2c80000) from sample 10 to 19",
      // As a float 2.3e-35: a large integer, not a float anyone meant.
      "Level told 100000000 from sample 20 to 99",
      "Count told 1056964608 from sample 0 to 99",  // only a 32-bit word carries floats
  };
  EXPECT_EQ(ValueSteps(se_host::WaveformPlotSvg(input)), expected);
}

TEST(WaveformValueLanes, ManyChangesDrawAboutOneStepAndBarAColumn) {
  se_host::PlotInput input;
  input.frames = 100000;
  input.pin_names = {"Level"};
  input.pin_datatypes = {DT_WORD32};
  for (uint32_t clock = 0; clock < input.frames; clock += 2) {
    input.told_values.push_back({0, clock, static_cast<int32_t>(clock % 7)});
    se_host::PinReport told;
    told.clock = clock;
    told.value = clock % 3 == 0 ? PS_STREAMING : PS_STATIC;
    input.told.push_back(told);
  }
  const std::string svg = se_host::WaveformPlotSvg(input);
  EXPECT_LE(Count(svg, "<rect class=\"status\""), se_host::kPlotColumns + 1);
  EXPECT_GT(Count(svg, "<rect class=\"status\""), se_host::kPlotColumns / 2);
  EXPECT_EQ(Count(svg, "<rect class=\"value\""), 0u) << "steps of 0.02 pixels have no tooltip";
  // The last status is drawn whatever came before it in its column.
  EXPECT_NE(svg.find("<title>Level told static from sample 99998 to 99999</title>"),
            std::string::npos);
}

}  // namespace
