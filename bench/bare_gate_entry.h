// A block entry with no framework behind it: the gate over buffers it already holds, reached
// through a descriptor as a host reaches a plug-in. A plug-in's ProcessEntry measured against it
// leaves the framework's and the module's share of a block; the host's call is in both.
#ifndef BENCH_BARE_GATE_ENTRY_H
#define BENCH_BARE_GATE_ENTRY_H

#include <cstdint>

#include "se_module_abi.h"

namespace se_bench {

struct BareGateEntry {
  BareGateEntry(const float* input1, const float* input2, float* output);
  // What the host does for one block: one call through the descriptor.
  void RunBlock(int32_t frames) { descriptor.process(&descriptor, 0, frames); }

  ModuleDescriptor descriptor;
  const float* input1;
  const float* input2;
  float* output;
};

}  // namespace se_bench

#endif  // BENCH_BARE_GATE_ENTRY_H
