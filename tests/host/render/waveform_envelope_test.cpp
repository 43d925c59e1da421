// The picture's envelope: each pixel column keeps the extremes of the samples it covers, so
// that no peak of a long render disappears, and short renders draw as steps.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "waveform_plot.h"

namespace {

using se_host::ColumnEnvelope;
using se_host::Envelope;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a column should hold. The low and high of a column with finite false are placeholders that
// the test does not compare.
struct Column {
  float low, high;
  bool finite, non_finite;
};

TEST(WaveformEnvelope, KeepsTheExtremesOfEveryColumn) {
  // Five samples over two columns split as 1, 2 and 3, 4, 5, so no sample is dropped when the
  // division leaves a rest. With two samples over four columns each sample fills two columns. In
  // the non-finite case the first column holds NaN and 1: its extremes are both 1, and it is
  // marked as well.
  const struct {
    const char* what;
    std::vector<float> samples;
    std::size_t columns;
    std::vector<Column> expected;
  } cases[] = {
      {"two samples a column", {1, -2, 3, 0.5f}, 2, {{-2, 1, true, false}, {0.5f, 3, true, false}}},
      {"a lone peak survives", {0, 0, 0, 9, 0, 0}, 2, {{0, 0, true, false}, {0, 9, true, false}}},
      {"uneven columns", {1, 2, 3, 4, 5}, 2, {{1, 2, true, false}, {3, 5, true, false}}},
      {"fewer samples than columns: steps",
       {1, 2},
       4,
       {{1, 1, true, false}, {1, 1, true, false}, {2, 2, true, false}, {2, 2, true, false}}},
      {"non-finite samples are marked, not drawn",
       {kNaN, 1, -kInf, kInf},
       2,
       {{1, 1, true, true}, {0, 0, false, true}}},
      {"no samples", {}, 2, {{0, 0, false, false}, {0, 0, false, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ColumnEnvelope> envelope = Envelope(c.samples, c.columns);
    ASSERT_EQ(envelope.size(), c.expected.size());
    for (std::size_t i = 0; i < envelope.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(envelope[i].finite, c.expected[i].finite);
      EXPECT_EQ(envelope[i].non_finite, c.expected[i].non_finite);
      // A column of infinities alone, or of no samples, has no extremes to check.
      if (c.expected[i].finite) {
        EXPECT_EQ(envelope[i].low, c.expected[i].low);
        EXPECT_EQ(envelope[i].high, c.expected[i].high);
      }
    }
  }
}

// Built a block at a time, as a render feeds it, the envelope is the one of the whole signal.
TEST(WaveformEnvelope, BlocksGiveTheWholeSignalsEnvelope) {
  // 3 frames are fewer than the 7 columns; 1000 and 4099 do not divide by 7, so columns differ in
  // width and their edges fall inside blocks.
  for (const std::size_t frames : {std::size_t{3}, std::size_t{1000}, std::size_t{4099}}) {
    std::vector<float> samples(frames);
    // 101 is prime, so any 101 samples in a row take each value from -50 to 50 once, in scattered
    // order; the extremes do not simply sit at a column's ends.
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>((i * 37) % 101) - 50;
    samples[frames / 2] = kNaN;
    const std::vector<ColumnEnvelope> whole = Envelope(samples, 7);
    for (const uint32_t block : {1u, 5u, 256u}) {
      SCOPED_TRACE(std::to_string(frames) + " frames in blocks of " + std::to_string(block));
      // The builder is told the full length before the first block, since which column a sample
      // falls in depends on it.
      se_host::EnvelopeBuilder builder(frames, 7);
      std::string error;
      for (std::size_t at = 0; at < frames; at += block) {
        // Blocks go in order and without gaps. The last is cut to what remains: 1000 frames in
        // blocks of 256 end with one of 232.
        builder.Write(samples.data() + at,
                      static_cast<uint32_t>(std::min<std::size_t>(block, frames - at)), &error);
      }
      for (std::size_t c = 0; c < 7; ++c) {
        // Compared even where a column holds nothing but the NaN, as happens with 3 frames. NaN is
        // not equal to itself, so this also demands that it does not leak into low or high.
        EXPECT_EQ(builder.Columns()[c].low, whole[c].low) << c;
        EXPECT_EQ(builder.Columns()[c].high, whole[c].high) << c;
        EXPECT_EQ(builder.Columns()[c].non_finite, whole[c].non_finite) << c;
      }
    }
  }
}

}  // namespace
