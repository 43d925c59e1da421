// ProcessEntry of both plug-ins on 256-sample blocks with 0, 1, 8 and 64 pin changes each,
// against the bare gate kernel and against the kernel plus one malloc/free pair per event.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_host.h"
#include "bench_samples.h"
#include "semodule_base.h"
#include "tovrin_gate.h"

namespace se_bench {
namespace {

constexpr int32_t kBlock = 256;

struct Plugin {
  const char* name;
  const char* path;
  int32_t pins;
};

// Each event is a pin change on pin 0 to streaming, so the module's status rule runs and
// reports to the host: one node, one dispatch and the pin's work.
void RunEntry(benchmark::State& state, Plugin plugin, int32_t events) {
  BenchHost host(plugin.path, plugin.pins);
  Samples buffers[3] = {{kBlock, 50, 1}, {kBlock, 50, 2}, {kBlock, 0, 3}};
  for (int32_t pin = 0; pin < plugin.pins; ++pin) host.Bind(pin, buffers[pin].data());
  for (auto _ : state) {
    const uint32_t start = host.Clock();
    for (int32_t e = 0; e < events; ++e) {
      host.AddPinChange(start + static_cast<uint32_t>(e * kBlock / events), 0, PS_STREAMING);
    }
    host.RunBlock(kBlock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void RunKernel(benchmark::State& state, int32_t allocations) {
  Samples input1(kBlock, 50, 1), input2(kBlock, 50, 2), output(kBlock, 0, 3);
  for (auto _ : state) {
    for (int32_t a = 0; a < allocations; ++a) {
      void* node = std::malloc(sizeof(ModuleEvent));
      benchmark::DoNotOptimize(node);
      std::free(node);
    }
    tovrin::Gate(input1.data(), input2.data(), output.data(), kBlock);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Names read entry/<what>/events<n>: a plug-in's ProcessEntry, the bare kernel
// ("kernel/events0") or the kernel with n malloc/free pairs ("kernel+malloc/events<n>").
int Register() {
  const Plugin plugins[] = {{"Tovrin", SE_TOVRIN_PATH, 3}, {"Kettra", SE_KETTRA_PATH, 2}};
  benchmark::RegisterBenchmark("entry/kernel/events0", RunKernel, 0);
  for (int32_t events : {0, 1, 8, 64}) {
    const std::string suffix = "/events" + std::to_string(events);
    for (const Plugin& plugin : plugins) {
      benchmark::RegisterBenchmark(("entry/" + std::string(plugin.name) + suffix).c_str(), RunEntry,
                                   plugin, events);
    }
    if (events > 0) {
      benchmark::RegisterBenchmark(("entry/kernel+malloc" + suffix).c_str(), RunKernel, events);
    }
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
}  // namespace se_bench
