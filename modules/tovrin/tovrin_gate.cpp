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

GateKernelChoice BestGateKernel() {
  GateKernelChoice choices[3];
  return choices[AvailableGateKernels(choices, 3) - 1];
}

// Chosen on first use. Threads that race there all store the same choice, so a relaxed atomic
// is enough, and its constant initial value needs no constructor when the library loads.
std::atomic<GateKernel> g_chosen_kernel{nullptr};

// Kept out of line, like the per-sample path, so that the common path needs no stack frame.
__attribute__((noinline, cold)) GateKernel ChooseKernel() {
  const GateKernel kernel = BestGateKernel().kernel;
  g_chosen_kernel.store(kernel, std::memory_order_relaxed);
  return kernel;
}

GateKernel ChosenKernel() {
  const GateKernel kernel = g_chosen_kernel.load(std::memory_order_relaxed);
  return kernel ? kernel : ChooseKernel();
}

// True when [a, a + n) and [b, b + n) share a byte without starting at the same address.
bool PartlyOverlap(const float* a, const float* b, int32_t n) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(a);
  const uintptr_t second = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = static_cast<uintptr_t>(n) * sizeof(float);
  return first != second && (first - second < bytes || second - first < bytes);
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
  if (PartlyOverlap(output, input1, n) || PartlyOverlap(output, input2, n)) {
    GateInOrder(input1, input2, output, n);
    return;
  }
  // On Input1's buffer the Output holds Input2's copied sample by the time it is tested, so the
  // test reads Input2. Every other case tests Input1, which the Output never changes.
  const float* test = output == input1 ? input2 : input1;
  kernel(test, input2, output, n);
}

void Gate(const float* input1, const float* input2, float* output, int32_t n) {
  GateWith(ChosenKernel(), input1, input2, output, n);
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
