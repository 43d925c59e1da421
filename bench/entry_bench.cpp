// ProcessEntry of both plug-ins on 256-sample blocks with 0, 1, 8 and 64 pin changes each,
// against the bare gate kernel and against the kernel plus one malloc/free pair per event; and
// Tovrin's blocks paired with the kernel's, for the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bare_gate_entry.h"
#include "bench_host.h"
#include "bench_samples.h"
#include "paired_timing.h"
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

// The block's buffers, the same for the plug-ins and the bare kernel: half of each input zero.
Buffers& BlockBuffers() { return FilledBuffers(kBlock, 50); }

// Each event is a pin change on pin 0 to streaming, so the module's status rule runs and
// reports to the host: one node, one dispatch and the pin's work.
void BlockWithEvents(BenchHost& host, int32_t events) {
  const uint32_t start = host.Clock();
  for (int32_t e = 0; e < events; ++e) {
    host.AddPinChange(start + static_cast<uint32_t>(e * kBlock / events), 0, PS_STREAMING);
  }
  host.RunBlock(kBlock);
}

void BindAll(BenchHost& host, Buffers& buffers, int32_t pins) {
  float* const buffer[3] = {buffers.input1, buffers.input2, buffers.own};
  for (int32_t pin = 0; pin < pins; ++pin) host.Bind(pin, buffer[pin]);
}

// The bare kernel over the block, after one malloc/free pair per allocation asked for.
void KernelBlock(Buffers& buffers, int32_t allocations) {
  for (int32_t a = 0; a < allocations; ++a) {
    void* node = std::malloc(sizeof(ModuleEvent));
    benchmark::DoNotOptimize(node);
    std::free(node);
  }
  tovrin::Gate(buffers.input1, buffers.input2, buffers.own, kBlock);
}

void RunEntry(benchmark::State& state, Plugin plugin, int32_t events) {
  BenchHost host(plugin.path, plugin.pins);
  BindAll(host, BlockBuffers(), plugin.pins);
  for (auto _ : state) {
    BlockWithEvents(host, events);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void RunKernel(benchmark::State& state, int32_t allocations) {
  Buffers& buffers = BlockBuffers();
  for (auto _ : state) {
    KernelBlock(buffers, allocations);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// "ratio" is Tovrin's block with `events` events over the kernel with as many malloc/free pairs
// (the bare kernel for none).
void RunTovrinAgainstKernel(benchmark::State& state, int32_t events) {
  BenchHost host(SE_TOVRIN_PATH, 3);
  Buffers& buffers = BlockBuffers();
  BindAll(host, buffers, 3);
  RunPaired(
      state, CallsPerBatch(kBlock), [&] { BlockWithEvents(host, events); },
      [&] { KernelBlock(buffers, events); });
}

// "ratio" is Tovrin's block without events over the bare entry's.
void RunTovrinAgainstBareEntry(benchmark::State& state) {
  BenchHost host(SE_TOVRIN_PATH, 3);
  Buffers& buffers = BlockBuffers();
  BindAll(host, buffers, 3);
  BareGateEntry bare(buffers.input1, buffers.input2, buffers.own);
  RunPaired(
      state, CallsPerBatch(kBlock), [&] { BlockWithEvents(host, 0); },
      [&] { bare.RunBlock(kBlock); });
}

// Names read entry/<what>/events<n>: a plug-in's ProcessEntry, the bare kernel
// ("kernel/events0"), the kernel with n malloc/free pairs ("kernel+malloc/events<n>") or the
// pairing of Tovrin with the one of those two for n ("pair/events<n>"), or Tovrin's block
// without events paired with the gate behind a bare entry ("pair-bare-entry/events0").
int Register() {
  const Plugin plugins[] = {{"Tovrin", SE_TOVRIN_PATH, 3}, {"Kettra", SE_KETTRA_PATH, 2}};
  benchmark::RegisterBenchmark("entry/kernel/events0", RunKernel, 0);
  benchmark::RegisterBenchmark("entry/pair-bare-entry/events0", RunTovrinAgainstBareEntry);
  for (int32_t events : {0, 1, 8, 64}) {
    const std::string suffix = "/events" + std::to_string(events);
    for (const Plugin& plugin : plugins) {
      benchmark::RegisterBenchmark(("entry/" + std::string(plugin.name) + suffix).c_str(), RunEntry,
                                   plugin, events);
    }
    if (events > 0) {
      benchmark::RegisterBenchmark(("entry/kernel+malloc" + suffix).c_str(), RunKernel, events);
    }
    benchmark::RegisterBenchmark(("entry/pair" + suffix).c_str(), RunTovrinAgainstKernel, events);
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
}  // namespace se_bench
