// Sample buffers for measurements: aligned to a cache line, filled with ordinary nonzero values
// and a chosen share of zeros at random positions.
#ifndef BENCH_BENCH_SAMPLES_H
#define BENCH_BENCH_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

namespace se_bench {

class Samples {
 public:
  Samples(std::size_t n, int zero_percent, uint32_t seed)
      : m_storage(new float[n + kLineFloats]), m_samples(Aligned(m_storage.get())) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.5f, 2.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const bool zero = static_cast<int>(random() % 100) < zero_percent;
      m_samples[i] = zero ? 0.0f : (random() % 2 ? value(random) : -value(random));
    }
  }
  float* data() { return m_samples; }

 private:
  static constexpr std::size_t kLineFloats = 64 / sizeof(float);
  static float* Aligned(float* p) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    return p + ((64 - address % 64) % 64) / sizeof(float);
  }

  std::unique_ptr<float[]> m_storage;
  float* m_samples;
};

}  // namespace se_bench

#endif  // BENCH_BENCH_SAMPLES_H
