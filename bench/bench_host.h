// A lean host for measurements: it loads a plug-in file, answers the few host calls a block or
// an event needs without logging them, and sends requests, events and blocks straight through
// the descriptor, so that what is measured is the plug-in's work.
#ifndef BENCH_BENCH_HOST_H
#define BENCH_BENCH_HOST_H

#include <cstdint>
#include <memory>
#include <string>

#include "plugin_library.h"
#include "se_module_abi.h"

namespace se_bench {

class BenchHost {
 public:
  // Loads the plug-in at `path`, creates and opens one module with `pins` host pins at clock 0.
  // Exits the program with the loader's message when that fails.
  BenchHost(const std::string& path, int32_t pins);
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // Writes `buffer` into the module's variable for `pin`.
  void Bind(int32_t pin, float* buffer);
  void AddPinChange(uint32_t time_stamp, int32_t pin, int32_t status);
  // One block from buffer position 0 at the module's current clock. Inline, so that a measured
  // block costs the plug-in's entry and nothing of this host.
  void RunBlock(int32_t frames) {
    m_descriptor->process(m_descriptor, 0, frames);
    m_clock += static_cast<uint32_t>(frames);
  }
  uint32_t Clock() const { return m_clock; }
  ModuleDescriptor* Descriptor() const { return m_descriptor; }

 private:
  static intptr_t Callback(ModuleDescriptor* module, int32_t opcode, int32_t index, int32_t value,
                           intptr_t ptr, float opt);

  std::unique_ptr<se_host::PluginLibrary> m_library;
  ModuleDescriptor* m_descriptor = nullptr;
  int32_t m_pins;
  uint32_t m_clock = 0;  // the first sample of the block being processed
};

}  // namespace se_bench

#endif  // BENCH_BENCH_HOST_H
