// Sample buffers for measurements: aligned to a cache line, filled with ordinary nonzero values
// and a chosen share of zeros at random positions.
#ifndef BENCH_BENCH_SAMPLES_H
#define BENCH_BENCH_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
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

// The buffers of one length, shared by every routine measured at that length, so that all of
// them meet the same addresses and their ratios compare routines, not the places an allocator
// chose. The three streams advance together, so what matters is how far apart they start
// modulo 4 KiB: when two start about the same distance into a page, loads wait on stores to the
// other buffer that only look related. The buffers here start 1 KiB + 64 bytes apart modulo
// 4 KiB, the layout a well-behaved host gives, and each begins on a cache line.
struct Buffers {
  explicit Buffers(int32_t n) {
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    const std::size_t region = (bytes + kPage - 1) / kPage * kPage + kPage;
    storage.reset(new float[(3 * region + kPage) / sizeof(float)]);
    char* page = reinterpret_cast<char*>(storage.get());
    page += (kPage - reinterpret_cast<uintptr_t>(page) % kPage) % kPage;
    input1 = reinterpret_cast<float*>(page);
    input2 = reinterpret_cast<float*>(page + region + kStagger);
    own = reinterpret_cast<float*>(page + 2 * region + 2 * kStagger);
  }
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kStagger = 1024 + 64;

  std::unique_ptr<float[]> storage;
  float* input1;
  float* input2;
  float* own;
};

inline Buffers& BuffersFor(int32_t n) {
  static std::map<int32_t, std::unique_ptr<Buffers>> by_length;
  std::unique_ptr<Buffers>& buffers = by_length[n];
  if (!buffers) buffers = std::make_unique<Buffers>(n);
  return *buffers;
}

// Writes the samples a measurement starts from; the aliased ones overwrite Input1.
inline void Fill(float* target, int32_t n, int zero_percent, uint32_t seed) {
  Samples source(static_cast<std::size_t>(n), zero_percent, seed);
  std::memcpy(target, source.data(), static_cast<std::size_t>(n) * sizeof(float));
}

// The buffers of length n as every measurement starts: the inputs with the given share of
// zeros, the Output's own buffer without.
inline Buffers& FilledBuffers(int32_t n, int zero_percent) {
  Buffers& buffers = BuffersFor(n);
  Fill(buffers.input1, n, zero_percent, 1);
  Fill(buffers.input2, n, zero_percent, 2);
  Fill(buffers.own, n, 0, 3);
  return buffers;
}

}  // namespace se_bench

#endif  // BENCH_BENCH_SAMPLES_H
