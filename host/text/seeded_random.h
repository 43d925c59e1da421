// A small seeded generator whose sequence is the same on every platform and standard library,
// so that a seed printed by one build reproduces the same render in another.
#ifndef SE_HOST_SEEDED_RANDOM_H
#define SE_HOST_SEEDED_RANDOM_H

#include <cstdint>

namespace se_host {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    // splitmix64: every seed, zero included, gives a full-period, well-mixed sequence.
    uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

  // Uniform in [low, high]; the tiny modulo bias is irrelevant for block sizes.
  uint32_t Between(uint32_t low, uint32_t high) {
    return low + static_cast<uint32_t>(Next() % (static_cast<uint64_t>(high) - low + 1));
  }

  // Uniform in [-1, 1) on a grid of 2^-23: exact in a float on every platform.
  float Bipolar() {
    const int32_t step = static_cast<int32_t>(Next() >> 40);  // 24 bits
    return static_cast<float>(step - (1 << 23)) / static_cast<float>(1 << 23);
  }

 private:
  uint64_t m_state;
};

}  // namespace se_host

#endif  // SE_HOST_SEEDED_RANDOM_H
