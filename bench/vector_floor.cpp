#include "vector_floor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace se_bench {
namespace {

void AddPortable(const float* a, const float* b, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

#if defined(__x86_64__) || defined(__i386__)
// The gate kernels' shape: two vectors per pass and, for what is left, one more pair flush with
// the end (measured lengths of 16 samples and more leave nothing; redoing samples would add twice
// where the output is an input). Shorter lengths, which the gate takes another way, get the
// plain loop.
using Step = void (*)(const float*, const float*, float*);

__attribute__((target("sse2"))) inline void AddFour(const float* a, const float* b, float* out) {
  _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(a), _mm_loadu_ps(b)));
}

__attribute__((target("avx2"))) inline void AddEight(const float* a, const float* b, float* out) {
  _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}

template <int32_t kWidth, Step kAdd>
inline void AddVectors(const float* a, const float* b, float* out, int32_t n) {
  if (n < 2 * kWidth) {
    for (int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
    return;
  }
  int32_t i = 0;
  do {
    kAdd(a + i, b + i, out + i);
    kAdd(a + i + kWidth, b + i + kWidth, out + i + kWidth);
    i += 2 * kWidth;
  } while (i + 2 * kWidth <= n);
  if (i < n) {
    kAdd(a + n - 2 * kWidth, b + n - 2 * kWidth, out + n - 2 * kWidth);
    kAdd(a + n - kWidth, b + n - kWidth, out + n - kWidth);
  }
}

__attribute__((target("sse2"), flatten)) void AddSse2(const float* a, const float* b, float* out,
                                                      int32_t n) {
  AddVectors<4, AddFour>(a, b, out, n);
}

__attribute__((target("avx2"), flatten)) void AddAvx2(const float* a, const float* b, float* out,
                                                      int32_t n) {
  AddVectors<8, AddEight>(a, b, out, n);
}
#endif

}  // namespace

VectorFloor FloorFor(const std::string& kernel_name) {
#if defined(__x86_64__) || defined(__i386__)
  if (kernel_name == "avx2") return &AddAvx2;
  if (kernel_name == "sse2") return &AddSse2;
#endif
  return &AddPortable;
}

}  // namespace se_bench
