// The x86 kernels of the gate and the CPU checks that choose among them.
#ifndef MODULES_TOVRIN_TOVRIN_GATE_X86_H
#define MODULES_TOVRIN_TOVRIN_GATE_X86_H

#include <cstdint>

// AVX2 runs in 32-bit mode too, so the 32-bit builds, the host's own platform among them, offer
// it as well.
#if defined(__x86_64__) || defined(__i386__)
#define TOVRIN_GATE_X86 1
#define TOVRIN_GATE_AVX2 1
#endif

#if TOVRIN_GATE_X86
namespace tovrin {

bool CpuRunsSse2();
void GateSse2(const float* test, const float* copy, float* out, int32_t n);

#if TOVRIN_GATE_AVX2
// True only when the CPU has AVX2 and the operating system saves the wide registers.
bool CpuRunsAvx2();
void GateAvx2(const float* test, const float* copy, float* out, int32_t n);
#endif

}  // namespace tovrin
#endif

#endif  // MODULES_TOVRIN_TOVRIN_GATE_X86_H
