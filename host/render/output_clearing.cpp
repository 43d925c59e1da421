#include "output_clearing.h"

#include <cstdint>
#include <cstring>

namespace se_host {
namespace {

// Four samples' bits; the compiler keeps it in a vector register where there is one.
typedef uint32_t SampleBits __attribute__((vector_size(16)));

SampleBits LoadBits(const float* samples) {
  SampleBits bits;
  std::memcpy(&bits, samples, sizeof bits);
  return bits;
}

bool AnySet(SampleBits bits) {
  uint64_t halves[2];
  std::memcpy(halves, &bits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Whether every sample's bits are clear (negative zero is not). The first sample is looked at
// alone and then 64 at a time, so that a block with sound in it is told early.
bool AllClear(const float* samples, std::size_t count) {
  uint32_t first;
  std::memcpy(&first, samples, sizeof first);
  if (first != 0) return false;
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    SampleBits any = LoadBits(samples + i);
    for (std::size_t v = 4; v < 64; v += 4) any |= LoadBits(samples + i + v);
    if (AnySet(any)) return false;
  }
  for (; i + 4 <= count; i += 4) {
    if (AnySet(LoadBits(samples + i))) return false;
  }
  for (; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    if (bits != 0) return false;
  }
  return true;
}

}  // namespace

void ClearOutputSamples(float* samples, std::size_t count) {
  if (count > 0 && !AllClear(samples, count)) std::memset(samples, 0, count * sizeof(float));
}

}  // namespace se_host
