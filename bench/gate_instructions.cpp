// Runs 256-sample blocks for an instruction count under callgrind (scripts/bench.sh):
//   gate_instructions entry   ProcessEntry of Tovrin.so, no events
//   gate_instructions kernel  the gate kernel alone
// Separate buffers, half of Input1 zero. Prints the kernel in use and the samples gated.
#include <cstdio>
#include <cstring>

#include "bench_host.h"
#include "bench_samples.h"
#include "tovrin_gate.h"

int main(int argc, char** argv) {
  constexpr int32_t kBlock = 256;
  constexpr int kBlocks = 20000;
  const bool entry = argc == 2 && std::strcmp(argv[1], "entry") == 0;
  const bool kernel = argc == 2 && std::strcmp(argv[1], "kernel") == 0;
  if (!entry && !kernel) {
    std::fprintf(stderr, "usage: %s entry|kernel\n", argv[0]);
    return 2;
  }
  se_bench::Buffers& buffers = se_bench::FilledBuffers(kBlock, 50);
  if (entry) {
    se_bench::BenchHost host(SE_TOVRIN_PATH, 3);
    host.Bind(0, buffers.input1);
    host.Bind(1, buffers.input2);
    host.Bind(2, buffers.own);
    for (int b = 0; b < kBlocks; ++b) host.RunBlock(kBlock);
  } else {
    for (int b = 0; b < kBlocks; ++b) {
      tovrin::Gate(buffers.input1, buffers.input2, buffers.own, kBlock);
    }
  }
  std::printf("kernel %s\nsamples %d\n", tovrin::ChosenGateKernel().name, kBlocks * kBlock);
  return 0;
}
