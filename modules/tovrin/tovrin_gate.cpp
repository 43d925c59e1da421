#include "tovrin_gate.h"

#include <atomic>
#include <cstring>

#include "tovrin_gate_x86.h"

namespace tovrin {
namespace {

uint32_t LoadBits(const float* sample) {
  uint32_t bits;
  std::memcpy(&bits, sample, sizeof bits);
  return bits;
}

void StoreBits(float* sample, uint32_t bits) { std::memcpy(sample, &bits, sizeof bits); }

float LoadSample(const float* sample) {
  float value;
  std::memcpy(&value, sample, sizeof value);
  return value;
}

// The kernel for CPUs without a vector one: the sample test clears the copied word through a
// mask rather than a branch.
void GatePortable(const float* test, const float* copy, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t keep = 0u - static_cast<uint32_t>(LoadSample(test + i) != 0.0f);
    StoreBits(out + i, LoadBits(copy + i) & keep);
  }
}

// The longest block whose buffers' distances the address word's own arithmetic measures (2 GiB
// a buffer in a 32-bit build; far beyond any int32_t length in a 64-bit one).
constexpr uintptr_t kMaxMeasuredSamples = (UINTPTR_MAX / 2 + 1) / sizeof(float);

// Whether `input` starts less than `bytes` from `output`: the Output's own buffer or a partial
// overlap, `distance + bytes - 1 < 2 * bytes - 1` in one unsigned test. A sum may wrap only for
// buffers that would run past the end of the address space, and then the test errs towards
// "near", whose paths are right for any buffers.
inline bool StartsNear(const float* input, const float* output, uintptr_t bytes) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(output) + (bytes - 1);
  return at - reinterpret_cast<uintptr_t>(input) < 2 * bytes - 1;
}

// GateWith for buffers that start near each other, or blocks too long to measure them by.
__attribute__((noinline)) void GateNearOrLong(GateKernel kernel, const float* input1,
                                              const float* input2, float* output, int32_t n) {
  // The per-sample order is right for any buffers.
  if (static_cast<uintptr_t>(n) > kMaxMeasuredSamples) {
    return GateInOrder(input1, input2, output, n);
  }
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(float);
  const bool near1 = StartsNear(input1, output, bytes);
  const bool near2 = StartsNear(input2, output, bytes);
  if ((near1 && output != input1) || (near2 && output != input2)) {
    return GateInOrder(input1, input2, output, n);
  }
  // On Input1's buffer the Output holds Input2's copied sample by the time it is tested, so the
  // test reads Input2. On Input2's buffer the test reads Input1, which the Output never changes.
  kernel(near1 ? input2 : input1, input2, output, n);
}

GateKernelChoice BestGateKernel() {
  GateKernelChoice choices[3];
  return choices[AvailableGateKernels(choices, 3) - 1];
}

void ChooseThenGate(const float* test, const float* copy, float* out, int32_t n);

// The kernel Gate runs. It starts as ChooseThenGate, which stores the best kernel on first use.
// Threads that race there all store the same choice, so a relaxed atomic is enough, and its
// constant initial value needs no constructor when the library loads.
std::atomic<GateKernel> g_kernel{&ChooseThenGate};

__attribute__((noinline, cold)) void ChooseThenGate(const float* test, const float* copy,
                                                    float* out, int32_t n) {
  const GateKernel kernel = BestGateKernel().kernel;
  g_kernel.store(kernel, std::memory_order_relaxed);
  kernel(test, copy, out, n);
}

}  // namespace

__attribute__((noinline)) void GateInOrder(const float* input1, const float* input2, float* output,
                                           int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    StoreBits(output + i, LoadBits(input2 + i));
    if (LoadSample(input1 + i) == 0.0f) StoreBits(output + i, 0u);
  }
}

void GateWith(GateKernel kernel, const float* input1, const float* input2, float* output,
              int32_t n) {
  if (n <= 0) return;
  // The usual case, three separate buffers, costs two tests and goes straight to the kernel;
  // a bound on n keeps `2 * bytes` within the address word (a 32-bit build could be asked for
  // more). Anything else is settled out of line, where the block's arguments need not be kept
  // in a 32-bit build's few registers on the way to the kernel.
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(float);
  const bool far1 = !StartsNear(input1, output, bytes);
  const bool far2 = !StartsNear(input2, output, bytes);
  const bool measured = static_cast<uintptr_t>(n) <= kMaxMeasuredSamples;
  if (__builtin_expect(far1 & far2 & measured, 1)) return kernel(input1, input2, output, n);
  // A host's other usual case, the Output on Input1's buffer, as GateNearOrLong takes it. A
  // 32-bit build takes it here, saving the second frame and its four stack arguments; in a
  // 64-bit one that detour costs a few register moves, less than this test on the usual path.
  const bool narrow = sizeof(uintptr_t) < sizeof(uint64_t);
  if (narrow && ((output == input1) & far2 & measured)) return kernel(input2, input2, output, n);
  GateNearOrLong(kernel, input1, input2, output, n);
}

void Gate(const float* input1, const float* input2, float* output, int32_t n) {
  GateWith(g_kernel.load(std::memory_order_relaxed), input1, input2, output, n);
}

GateKernelChoice ChosenGateKernel() { return BestGateKernel(); }

int32_t AvailableGateKernels(GateKernelChoice* choices, int32_t max) {
  int32_t count = 0;
  auto offer = [&](GateKernelChoice choice) {
    if (count < max) choices[count++] = choice;
  };
  offer({"portable", &GatePortable});
#if TOVRIN_GATE_X86
  if (CpuRunsSse2()) offer({"sse2", &GateSse2});
#endif
#if TOVRIN_GATE_AVX2
  if (CpuRunsAvx2()) offer({"avx2", &GateAvx2});
#endif
  return count;
}

}  // namespace tovrin
