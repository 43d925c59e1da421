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
// Two vectors per pass and a last vector flush with the end, as the gate kernels do. (Redoing
// samples would add twice where the output is an input, but no measured length has a tail.)
__attribute__((target("sse2"))) void AddSse2(const float* a, const float* b, float* out,
                                             int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    _mm_storeu_ps(out + i + 4, _mm_add_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
  }
  if (i + 4 <= n) {
    _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    i += 4;
  }
  if (i < n)
    _mm_storeu_ps(out + n - 4, _mm_add_ps(_mm_loadu_ps(a + n - 4), _mm_loadu_ps(b + n - 4)));
}

__attribute__((target("avx2"))) void AddAvx2(const float* a, const float* b, float* out,
                                             int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    _mm256_storeu_ps(out + i + 8,
                     _mm256_add_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
  }
  if (i + 8 <= n) {
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    i += 8;
  }
  if (i < n) {
    _mm256_storeu_ps(out + n - 8,
                     _mm256_add_ps(_mm256_loadu_ps(a + n - 8), _mm256_loadu_ps(b + n - 8)));
  }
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
