// The gate over plain sample buffers: where Input1 is zero the Output becomes +0, elsewhere it
// carries Input2's sample bit for bit. Every routine here gives, for any buffers, exactly what
// the per-sample order gives: copy Input2's word to the Output, only then test Input1's sample
// at that position against 0.0 (negative zero counts; NaN does not) and clear the Output there.
#ifndef MODULES_TOVRIN_TOVRIN_GATE_H
#define MODULES_TOVRIN_TOVRIN_GATE_H

#include <cstdint>

namespace tovrin {

// Writes out[i] = (test[i] == 0.0f ? +0 : copy[i]) for i < n, n >= 1. The Output may be the
// same buffer as `test` or `copy` but must not overlap either of them otherwise.
using GateKernel = void (*)(const float* test, const float* copy, float* out, int32_t n);

struct GateKernelChoice {
  const char* name;
  GateKernel kernel;
};

// The gate over n samples (nothing for n <= 0), with the fastest kernel this CPU runs. Allocates
// nothing and calls nothing outside this code.
void Gate(const float* input1, const float* input2, float* output, int32_t n);

// The same with a given kernel, for tests and measurements of each one.
void GateWith(GateKernel kernel, const float* input1, const float* input2, float* output,
              int32_t n);

// The per-sample order as it stands, one sample after the other. Buffers that partly overlap
// take this path.
void GateInOrder(const float* input1, const float* input2, float* output, int32_t n);

// The kernel Gate uses on this CPU.
GateKernelChoice ChosenGateKernel();

// Every kernel this CPU can run, slowest first; answers how many were written (at most `max`).
int32_t AvailableGateKernels(GateKernelChoice* choices, int32_t max);

}  // namespace tovrin

#endif  // MODULES_TOVRIN_TOVRIN_GATE_H
