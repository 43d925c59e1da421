// Tovrin's block through its LV2 bundle's bridge, as an LV2 host runs it, paired with the same
// block sent straight to the plug-in's entry: what the bridge adds (judging both inputs'
// statuses, clearing the Output, writing the buffer addresses).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_host.h"
#include "bench_samples.h"
#include "paired_timing.h"

namespace se_bench {
namespace {

constexpr int32_t kBlock = 256;

// The bundle's plug-in, instantiated and active, its ports on `buffers`; exits with a message
// when the bundle does not load.
class BridgeInstance {
 public:
  explicit BridgeInstance(Buffers& buffers) {
    const std::string bundle = std::string(SE_TOVRIN_BUNDLE) + "/";
    m_library = dlopen((bundle + "Tovrin_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = m_library ? dlsym(m_library, "lv2_descriptor") : nullptr;
    const LV2_Descriptor* (*entry)(uint32_t) = nullptr;
    std::memcpy(&entry, &symbol, sizeof symbol);
    m_descriptor = entry ? entry(0) : nullptr;
    const LV2_Feature* const features[] = {nullptr};
    m_instance = m_descriptor
                     ? m_descriptor->instantiate(m_descriptor, 44100, bundle.c_str(), features)
                     : nullptr;
    if (!m_instance) {
      std::fprintf(stderr, "cannot run the LV2 bundle %s\n", bundle.c_str());
      std::exit(1);
    }
    m_descriptor->connect_port(m_instance, 0, buffers.input1);
    m_descriptor->connect_port(m_instance, 1, buffers.input2);
    m_descriptor->connect_port(m_instance, 2, buffers.own);
    m_descriptor->activate(m_instance);
  }
  ~BridgeInstance() {
    m_descriptor->deactivate(m_instance);
    m_descriptor->cleanup(m_instance);
    dlclose(m_library);
  }
  BridgeInstance(const BridgeInstance&) = delete;
  BridgeInstance& operator=(const BridgeInstance&) = delete;

  void Run(uint32_t frames) { m_descriptor->run(m_instance, frames); }

 private:
  void* m_library = nullptr;
  const LV2_Descriptor* m_descriptor = nullptr;
  LV2_Handle m_instance = nullptr;
};

// "ratio" is the bridge's block over the entry's, both on inputs half zero, so both streaming.
void RunBridgeAgainstEntry(benchmark::State& state) {
  Buffers& buffers = FilledBuffers(kBlock, 50);
  BenchHost host(SE_TOVRIN_PATH, 3);
  host.Bind(0, buffers.input1);
  host.Bind(1, buffers.input2);
  host.Bind(2, buffers.own);
  BridgeInstance bridge(buffers);
  bridge.Run(kBlock);  // tells the module its inputs stream
  RunPaired(
      state, CallsPerBatch(kBlock), [&] { bridge.Run(kBlock); }, [&] { host.RunBlock(kBlock); });
}

BENCHMARK(RunBridgeAgainstEntry)->Name("lv2/pair-bridge-entry/256");

}  // namespace
}  // namespace se_bench
