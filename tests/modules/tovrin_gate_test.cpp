// Every gate kernel this CPU runs, against the per-sample order written out below, over random
// samples, lengths, positions and every way the three buffers can share memory, with and without
// a host's denormals-are-zero mode.
#include "tovrin_gate.h"

#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tovrin::GateKernelChoice;

// The buffers of one case, as sample positions in one shared arena.
struct Layout {
  std::size_t input1;
  std::size_t input2;
  std::size_t output;
};

float AsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The order itself: copy the word, then test Input1 as it now reads, then clear.
void GateInOrderOnArena(std::vector<uint32_t>& arena, const Layout& at, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    arena[at.output + i] = arena[at.input2 + i];
    if (AsFloat(arena[at.input1 + i]) == 0.0f) arena[at.output + i] = 0;
  }
}

// Samples that tell the paths apart: both zeros, denormals, NaNs with payloads of both kinds,
// infinities, ordinary values and random words.
uint32_t RandomSample(std::mt19937& random) {
  static const uint32_t kPalette[] = {0x00000000, 0x80000000, 0x00000001, 0x807fffff,
                                      0x7fa00001, 0xffc12345, 0x7f800001, 0x7f800000,
                                      0xff800000, 0x3f800000, 0xc0e00000, 0x00800000};
  const uint32_t pick = random() % 16;
  return pick < 12 ? kPalette[pick] : static_cast<uint32_t>(random());
}

struct Arrangement {
  const char* name;
  // Positions for n samples, `shift` apart where two buffers partly overlap; `base` is at least
  // n + 8, so every shift stays inside the arena.
  Layout (*place)(std::size_t base, std::size_t n, std::ptrdiff_t shift);
};

std::size_t Shifted(std::size_t position, std::ptrdiff_t shift) {
  return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(position) + shift);
}

const Arrangement kArrangements[] = {
    {"separate",
     [](std::size_t b, std::size_t n, std::ptrdiff_t) {
       return Layout{b, b + n + 5, b + 2 * n + 11};
     }},
    {"output on input1",
     [](std::size_t b, std::size_t n, std::ptrdiff_t) {
       return Layout{b, b + n + 3, b};
     }},
    {"output on input2",
     [](std::size_t b, std::size_t n, std::ptrdiff_t) {
       return Layout{b + n + 3, b, b};
     }},
    {"inputs shared",
     [](std::size_t b, std::size_t n, std::ptrdiff_t) {
       return Layout{b, b, b + n + 7};
     }},
    {"all three shared",
     [](std::size_t b, std::size_t, std::ptrdiff_t) {
       return Layout{b, b, b};
     }},
    {"inputs partly overlap",
     [](std::size_t b, std::size_t n, std::ptrdiff_t s) {
       return Layout{b, Shifted(b, s), b + 2 * n + 9};
     }},
    {"output partly on input1",
     [](std::size_t b, std::size_t n, std::ptrdiff_t s) {
       return Layout{b, b + 2 * n + 9, Shifted(b, s)};
     }},
    {"output partly on input2",
     [](std::size_t b, std::size_t n, std::ptrdiff_t s) {
       return Layout{b + 2 * n + 9, b, Shifted(b, s)};
     }},
    {"output partly on both inputs",
     [](std::size_t b, std::size_t, std::ptrdiff_t s) {
       return Layout{b, b, Shifted(b, s)};
     }},
};

std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {63, 64, 65, 255, 256, 257, 1000, 4099}) lengths.push_back(n);
  return lengths;
}

// Runs every kernel over every case and answers the first mismatch, or an empty text.
std::string FirstMismatch() {
  GateKernelChoice kernels[8];
  const int32_t kernel_count = tovrin::AvailableGateKernels(kernels, 8);
  std::mt19937 random(20240611);
  for (int32_t k = 0; k < kernel_count; ++k) {
    for (std::size_t n : Lengths()) {
      const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(n);
      const std::ptrdiff_t shifts[] = {1, -1, 3, -5, length - 1, 1 - length};
      for (const Arrangement& arrangement : kArrangements) {
        for (std::ptrdiff_t shift : shifts) {
          // Position 0..7 in the arena covers every alignment of a sample to 32 bytes.
          const std::size_t base = n + 8 + random() % 8;
          const Layout at = arrangement.place(base, n, shift);
          std::vector<uint32_t> arena(base + 3 * n + 24);
          for (uint32_t& sample : arena) sample = RandomSample(random);
          std::vector<uint32_t> expected = arena;
          GateInOrderOnArena(expected, at, n);

          float* samples = reinterpret_cast<float*>(arena.data());
          tovrin::GateWith(kernels[k].kernel, samples + at.input1, samples + at.input2,
                           samples + at.output, static_cast<int32_t>(n));
          for (std::size_t i = 0; i < arena.size(); ++i) {
            if (arena[i] == expected[i]) continue;
            return std::string(kernels[k].name) + " kernel, " + arrangement.name + ", " +
                   std::to_string(n) + " samples, shift " + std::to_string(shift) +
                   ": arena position " + std::to_string(i) + " (output at " +
                   std::to_string(at.output) + ") is " + std::to_string(arena[i]) +
                   ", the order gives " + std::to_string(expected[i]);
          }
        }
      }
    }
  }
  return {};
}

TEST(TovrinGateKernels, EveryKernelGivesTheBitsOfThePerSampleOrder) {
  EXPECT_EQ(FirstMismatch(), "");
}

#if defined(__x86_64__) || defined(__i386__)
// Sets the denormals-are-zero bit of the SSE control word for the scope, as a host may.
class DenormalsAreZero {
 public:
  DenormalsAreZero() {
    __asm__ volatile("stmxcsr %0" : "=m"(m_saved));
    uint32_t mode = m_saved | 0x40u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mode));
  }
  ~DenormalsAreZero() { __asm__ volatile("ldmxcsr %0" : : "m"(m_saved)); }
  DenormalsAreZero(const DenormalsAreZero&) = delete;
  DenormalsAreZero& operator=(const DenormalsAreZero&) = delete;

 private:
  uint32_t m_saved = 0;
};

TEST(TovrinGateKernels, UnderDenormalsAreZeroEveryKernelComparesAsTheOrderDoes) {
  DenormalsAreZero mode;
#if defined(__x86_64__) || defined(__SSE_MATH__)
  // This build compares in SSE registers: the mode makes a denormal equal zero, so the run below
  // checks that the kernels clear the Output where the order does.
  volatile uint32_t denormal = 1;
  ASSERT_TRUE(AsFloat(denormal) == 0.0f);
#endif
  EXPECT_EQ(FirstMismatch(), "");
}
#endif

// The kernels offered are those the compiler's own CPU detection finds, the widest last.
TEST(TovrinGateKernels, OfferedKernelsMatchTheCpu) {
  GateKernelChoice kernels[8];
  const int32_t count = tovrin::AvailableGateKernels(kernels, 8);
  std::vector<std::string> names;
  for (int32_t k = 0; k < count; ++k) names.push_back(kernels[k].name);
  std::vector<std::string> expected = {"portable"};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) expected.push_back("sse2");
  if (__builtin_cpu_supports("avx2")) expected.push_back("avx2");
#endif
  EXPECT_EQ(names, expected);
}

#if defined(__x86_64__) || defined(__i386__)
// True where XGETBV with ECX = 1 tells which register states are in use (not initial).
bool CpuReportsStatesInUse() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0)
    return false;
  return __get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 2)) != 0;
}

// Bit 2: the upper halves of the 256-bit registers hold something.
bool UpperVectorHalvesInUse() {
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
  return (low & 4u) != 0;
}

__attribute__((target("avx"))) void ClearUpperVectorHalves() { _mm256_zeroupper(); }

// A host's SSE code after a kernel that left the upper halves dirty pays for it on some CPUs;
// this holds in unoptimised builds too, where the compiler adds no clearing of its own.
TEST(TovrinGateKernels, EveryKernelReturnsWithTheUpperVectorHalvesClear) {
  if (!CpuReportsStatesInUse()) GTEST_SKIP() << "this CPU does not report register states in use";
  GateKernelChoice kernels[8];
  const int32_t count = tovrin::AvailableGateKernels(kernels, 8);
  std::vector<float> samples(3 * 300, 1.0f);
  for (int32_t k = 0; k < count; ++k) {
    for (int32_t n : {3, 8, 15, 16, 256, 300}) {
      ClearUpperVectorHalves();
      tovrin::GateWith(kernels[k].kernel, samples.data(), samples.data() + 300,
                       samples.data() + 600, n);
      EXPECT_FALSE(UpperVectorHalvesInUse()) << kernels[k].name << " kernel, " << n << " samples";
    }
  }
}
#endif

}  // namespace
