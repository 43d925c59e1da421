// Generated signals a block at a time: the same samples whatever the blocks, so that a render's
// inputs do not depend on its split.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "signal_generator.h"

namespace {

TEST(SignalStream, BlocksOfAnySizeGiveTheWholeSignal) {
  for (const char* text :
       {"sine:1000:0.5", "noise:0.25", "gate:3,0,5,2:0.5", "gate:1,1", "const:-0", "silence"}) {
    SCOPED_TRACE(text);
    se_host::SignalDescription wave;
    std::string error;
    ASSERT_TRUE(se_host::ParseSignalDescription(text, &wave, &error)) << error;
    const std::size_t frames = 1000;
    const std::vector<float> whole = se_host::GenerateSignal(wave, frames, 48000.0, 9);
    for (const std::size_t block : {1u, 3u, 7u, 64u, 999u}) {
      // One stream fills all the blocks of a pass in order, so its position and any generator
      // state must carry over from one Fill to the next.
      se_host::SignalStream stream(wave, 48000.0, 9);
      std::vector<float> pieces(frames);
      // The last block may be short: blocks of 64 leave 40 frames after 960, and 999 leaves a
      // single one.
      for (std::size_t at = 0; at < frames; at += block) {
        stream.Fill(pieces.data() + at, std::min(block, frames - at));
      }
      // Bytes are compared because -0.0f == 0.0f, so comparing floats would miss a lost sign in
      // `const:-0`.
      EXPECT_EQ(std::memcmp(pieces.data(), whole.data(), frames * sizeof(float)), 0)
          << "blocks of " << block;
    }
  }
}

TEST(SignalStream, GateRunsFollowTheirPattern) {
  se_host::SignalDescription wave;
  std::string error;
  ASSERT_TRUE(se_host::ParseSignalDescription("gate:2,1,0,3:0.5", &wave, &error)) << error;
  // The pattern is 2 on, 1 off, 0 on, 3 off. The empty run joins its neighbours into four zeros,
  // and the cycle starts again at sample 6.
  const std::vector<float> samples = se_host::GenerateSignal(wave, 9, 44100.0, 1);
  EXPECT_EQ(samples, (std::vector<float>{0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0}));
}

}  // namespace
