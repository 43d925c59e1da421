// Clearing an output before a block: any set bit anywhere in the block, negative zero's sign
// included, leaves the whole block clear, and nothing outside it is touched.
#include "output_clearing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint32_t BitsAt(const std::vector<float>& samples, std::size_t i) {
  uint32_t bits;
  std::memcpy(&bits, &samples[i], sizeof bits);
  return bits;
}

void SetBits(std::vector<float>& samples, std::size_t i, uint32_t bits) {
  std::memcpy(&samples[i], &bits, sizeof bits);
}

TEST(OutputClearing, AnySetSampleClearsTheBlockAndNothingBeyond) {
  constexpr uint32_t kGuard = 0x3f800000;  // 1.0
  // Negative zero, the smallest denormal, a NaN's payload.
  const uint32_t kWords[] = {0x80000000u, 0x00000001u, 0x7fc00001u};
  for (std::size_t count : {1, 3, 4, 5, 63, 64, 65, 127, 256, 257}) {
    for (std::size_t set : {std::size_t{0}, count / 2, count - 1}) {
      for (uint32_t word : kWords) {
        // One guard sample on each side; the block starts off any vector alignment.
        std::vector<float> samples(count + 2, 0.0f);
        SetBits(samples, 0, kGuard);
        SetBits(samples, count + 1, kGuard);
        SetBits(samples, 1 + set, word);
        se_host::ClearOutputSamples(samples.data() + 1, count);
        SCOPED_TRACE(testing::Message() << count << " samples, word " << std::hex << word << " at "
                                        << std::dec << set);
        for (std::size_t i = 1; i <= count; ++i) ASSERT_EQ(BitsAt(samples, i), 0u) << i - 1;
        EXPECT_EQ(BitsAt(samples, 0), kGuard);
        EXPECT_EQ(BitsAt(samples, count + 1), kGuard);
      }
    }
  }
}

}  // namespace
