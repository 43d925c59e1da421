// The gate kernel against the per-sample order it replaces, against memcpy of the same count and
// against the two-loads-one-store floor, over lengths, shares of zeros and buffer sharing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_samples.h"
#include "tovrin_gate.h"
#include "vector_floor.h"

namespace se_bench {
namespace {

using GateRoutine = void (*)(const float*, const float*, float*, int32_t);

// The output is Input1's buffer when `aliased`, a buffer of its own otherwise.
void RunGate(benchmark::State& state, GateRoutine routine, int32_t n, int zero_percent,
             bool aliased) {
  Samples input1(static_cast<std::size_t>(n), zero_percent, 1);
  Samples input2(static_cast<std::size_t>(n), zero_percent, 2);
  Samples own(static_cast<std::size_t>(n), 0, 3);
  float* output = aliased ? input1.data() : own.data();
  for (auto _ : state) {
    routine(input1.data(), input2.data(), output, n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void RunMemcpy(benchmark::State& state, int32_t n) {
  Samples source(static_cast<std::size_t>(n), 0, 1);
  Samples target(static_cast<std::size_t>(n), 0, 2);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), static_cast<std::size_t>(n) * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

const int32_t kLengths[] = {16, 64, 256, 1024, 4096, 1 << 20};

// Names read gate/<routine>/<buffers>/zeros<percent>/<samples>; memcpy has no buffers or zeros.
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
  }
  benchmark::AddCustomContext("gate_kernel", isa);
  return 0;
}

const int kRegistered = Register();

}  // namespace
}  // namespace se_bench
