// SSE2 and AVX2 kernels of the gate. Each function carries its own instruction set, so the file
// builds with the baseline flags and a kernel runs only after its CPU check answered true.
//
// Samples move through vector registers as bit patterns (loads, stores and a bitwise and-not),
// never through arithmetic or the x87 unit, so every NaN payload, signaling NaNs included, and
// every denormal arrives unchanged.
#include "tovrin_gate_x86.h"

#if TOVRIN_GATE_X86

#include <cpuid.h>
#include <immintrin.h>

namespace tovrin {
namespace {

// Where this build's scalar code compares floats in SSE registers, the host's
// denormals-are-zero mode makes a denormal Input1 sample equal to zero, and the kernels compare
// the same way. On the x87 unit a denormal never equals zero whatever that mode says, so there
// the kernels test the bits: zero once the sign is shifted out.
#if defined(__x86_64__) || defined(__SSE_MATH__)
constexpr bool kCompareAsFloat = true;
#else
constexpr bool kCompareAsFloat = false;
#endif

// All ones in the lanes whose test sample equals zero.
__attribute__((target("sse2"))) inline __m128 ZeroLanes(__m128 test) {
  if (kCompareAsFloat) return _mm_cmpeq_ps(test, _mm_setzero_ps());
  const __m128i bits = _mm_castps_si128(test);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_add_epi32(bits, bits), _mm_setzero_si128()));
}

__attribute__((target("sse2"))) inline void GateOne(const float* test, const float* copy,
                                                    float* out) {
  const __m128 t = _mm_load_ss(test);
  const __m128 c = _mm_load_ss(copy);
  _mm_store_ss(out, _mm_andnot_ps(ZeroLanes(t), c));
}

__attribute__((target("sse2"))) inline void GateFour(const float* test, const float* copy,
                                                     float* out) {
  const __m128 t = _mm_loadu_ps(test);
  const __m128 c = _mm_loadu_ps(copy);
  _mm_storeu_ps(out, _mm_andnot_ps(ZeroLanes(t), c));
}

#if TOVRIN_GATE_AVX2
// Zero first, so that the compiler can take the test samples straight from memory.
__attribute__((target("avx2"))) inline __m256 ZeroLanes8(__m256 test) {
  return _mm256_cmp_ps(_mm256_setzero_ps(), test, _CMP_EQ_OQ);
}

__attribute__((target("avx2"))) inline void GateEight(const float* test, const float* copy,
                                                      float* out) {
  const __m256 zero = ZeroLanes8(_mm256_loadu_ps(test));
  _mm256_storeu_ps(out, _mm256_andnot_ps(zero, _mm256_loadu_ps(copy)));
}
#endif

using Step = void (*)(const float*, const float*, float*);

// Below four samples, one at a time.
inline void GateShort(const float* test, const float* copy, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) GateOne(test + i, copy + i, out + i);
}

// Vectors taken flush with the end may redo samples already done: the Output is either separate
// from both sources or one of them at the same position, and gating a gated sample again changes
// nothing, so the redone samples come out the same. The kernels below are flattened, so each
// step is compiled with their instruction set.

// kWidth <= n < 2 * kWidth samples: one vector from the start, one flush with the end.
template <int32_t kWidth, Step kStep>
inline void GateTwoVectors(const float* test, const float* copy, float* out, int32_t n) {
  kStep(test, copy, out);
  kStep(test + n - kWidth, copy + n - kWidth, out + n - kWidth);
}

// n >= 2 * kWidth samples. Two vectors per pass keep the loop's speed independent of where it
// lands in memory; what is left takes one more pair flush with the end, so the lengths hosts
// use most, multiples of 2 * kWidth, leave the loop with a single test.
template <int32_t kWidth, Step kStep>
inline void GateManyVectors(const float* test, const float* copy, float* out, int32_t n) {
  int32_t i = 0;
  do {
    kStep(test + i, copy + i, out + i);
    kStep(test + i + kWidth, copy + i + kWidth, out + i + kWidth);
    i += 2 * kWidth;
  } while (i + 2 * kWidth <= n);
  if (i < n)
    GateTwoVectors<kWidth, kStep>(test + n - 2 * kWidth, copy + n - 2 * kWidth,
                                  out + n - 2 * kWidth, 2 * kWidth);
}

}  // namespace

// A 32-bit caller, a host built by another compiler especially, may keep the stack aligned to
// only 4 bytes, so the 32-bit kernels align their own frames before any vector touches them.
#if defined(__i386__)
#define TOVRIN_GATE_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define TOVRIN_GATE_ALIGN_STACK
#endif

// Longest first: hosts send blocks of dozens to thousands of samples.
TOVRIN_GATE_ALIGN_STACK __attribute__((target("sse2"), flatten)) void GateSse2(const float* test,
                                                                               const float* copy,
                                                                               float* out,
                                                                               int32_t n) {
  if (n >= 8) {
    GateManyVectors<4, GateFour>(test, copy, out, n);
  } else if (n >= 4) {
    GateTwoVectors<4, GateFour>(test, copy, out, n);
  } else {
    GateShort(test, copy, out, n);
  }
}

#if TOVRIN_GATE_AVX2
// Returns with the upper halves of the vector registers cleared, in every build: the compiler
// adds that only when it optimises, and a host's SSE code after a dirty return runs slower on
// some CPUs.
TOVRIN_GATE_ALIGN_STACK __attribute__((target("avx2"), flatten)) void GateAvx2(const float* test,
                                                                               const float* copy,
                                                                               float* out,
                                                                               int32_t n) {
  if (n >= 16) {
    GateManyVectors<8, GateEight>(test, copy, out, n);
  } else if (n >= 8) {
    GateTwoVectors<8, GateEight>(test, copy, out, n);
  } else if (n >= 4) {
    GateTwoVectors<4, GateFour>(test, copy, out, n);
  } else {
    GateShort(test, copy, out, n);
  }
  _mm256_zeroupper();
}
#endif

bool CpuRunsSse2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & bit_SSE2) != 0;
}

#if TOVRIN_GATE_AVX2
bool CpuRunsAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
  // The operating system must save both the SSE and the AVX halves of the registers.
  unsigned saved_low = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  if ((saved_low & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_AVX2) != 0;
}
#endif

}  // namespace tovrin

#endif  // TOVRIN_GATE_X86
