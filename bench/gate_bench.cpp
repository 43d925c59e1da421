// The gate kernel against the per-sample order it replaces, against memcpy of the same count and
// against the two-loads-one-store floor, over lengths, shares of zeros and buffer sharing; and
// the kernel paired with the floor, for the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_samples.h"
#include "paired_timing.h"
#include "tovrin_gate.h"
#include "vector_floor.h"

namespace se_bench {
namespace {

using GateRoutine = void (*)(const float*, const float*, float*, int32_t);

// The output is Input1's buffer when `aliased`, a buffer of its own otherwise.
void RunGate(benchmark::State& state, GateRoutine routine, int32_t n, int zero_percent,
             bool aliased) {
  Buffers& buffers = FilledBuffers(n, zero_percent);
  float* output = aliased ? buffers.input1 : buffers.own;
  for (auto _ : state) {
    routine(buffers.input1, buffers.input2, output, n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void RunMemcpy(benchmark::State& state, int32_t n) {
  Buffers& buffers = BuffersFor(n);
  Fill(buffers.input2, n, 0, 2);
  for (auto _ : state) {
    std::memcpy(buffers.own, buffers.input2, static_cast<std::size_t>(n) * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The kernel and the floor in alternating batches over the same buffers: "ratio" is kernel/floor.
void RunKernelAgainstFloor(benchmark::State& state, GateRoutine floor, int32_t n, int zero_percent,
                           bool aliased) {
  Buffers& buffers = FilledBuffers(n, zero_percent);
  const float* input1 = buffers.input1;
  const float* input2 = buffers.input2;
  float* output = aliased ? buffers.input1 : buffers.own;
  RunPaired(
      state, CallsPerBatch(n), [&] { tovrin::Gate(input1, input2, output, n); },
      [&] { floor(input1, input2, output, n); });
  state.SetItemsProcessed(state.iterations() * 2 * CallsPerBatch(n) * n);
}

const int32_t kLengths[] = {16, 64, 256, 1024, 4096, 1 << 20};

// Names read gate/<routine>/<buffers>/zeros<percent>/<samples>; memcpy has no buffers or zeros;
// the pairing of kernel and floor is the routine "pair".
int Register() {
  const std::string isa = tovrin::ChosenGateKernel().name;
  const VectorFloor floor = FloorFor(isa);
  struct Routine {
    std::string name;
    GateRoutine routine;
  };
  const Routine routines[] = {
      {"kernel", &tovrin::Gate}, {"literal", &tovrin::GateInOrder}, {"floor", floor}};
  for (int32_t n : kLengths) {
    const std::string length = std::to_string(n);
    benchmark::RegisterBenchmark(("gate/memcpy/" + length).c_str(), RunMemcpy, n);
    for (const Routine& r : routines) {
      for (bool aliased : {false, true}) {
        for (int zeros : {0, 50}) {
          const std::string name = "gate/" + r.name + (aliased ? "/aliased" : "/separate") +
                                   "/zeros" + std::to_string(zeros) + "/" + length;
          benchmark::RegisterBenchmark(name.c_str(), RunGate, r.routine, n, zeros, aliased);
        }
      }
    }
    for (bool aliased : {false, true}) {
      for (int zeros : {0, 50}) {
        const std::string name = std::string("gate/pair") + (aliased ? "/aliased" : "/separate") +
                                 "/zeros" + std::to_string(zeros) + "/" + length;
        benchmark::RegisterBenchmark(name.c_str(), RunKernelAgainstFloor, floor, n, zeros, aliased);
      }
    }
  }
  benchmark::AddCustomContext("gate_kernel", isa);
  return 0;
}

const int kRegistered = Register();

}  // namespace
}  // namespace se_bench
