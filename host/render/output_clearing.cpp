#include "output_clearing.h"

#include <cstdint>
#include <cstring>

namespace se_host {
namespace {

// Four samples' bits; the compiler keeps it in a vector register where there is one. It goes
// by reference, never by value: without SSE a vector passed by value changes the call's ABI.
typedef uint32_t SampleBits __attribute__((vector_size(16)));

void OrBits(const float* samples, SampleBits& any) {
  SampleBits bits;
  std::memcpy(&bits, samples, sizeof bits);
  any |= bits;
}

bool AnySet(const SampleBits& bits) {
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
    // Four ORs in step, so that the loads need not wait on each other.
    SampleBits a = {}, b = {}, c = {}, d = {};
    for (std::size_t v = i; v < i + 64; v += 16) {
      OrBits(samples + v, a);
      OrBits(samples + v + 4, b);
      OrBits(samples + v + 8, c);
      OrBits(samples + v + 12, d);
    }
    a |= b;
    c |= d;
    a |= c;
    if (AnySet(a)) return false;
  }
  for (; i + 4 <= count; i += 4) {
    SampleBits any = {};
    OrBits(samples + i, any);
    if (AnySet(any)) return false;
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
