/*
 * Fills a descriptor whose process call runs the gate straight over three stored buffers: the
 * constructor points the descriptor's object at the entry, and the callback casts it back to reach
 * them.
 */
#include "bare_gate_entry.h"

#include <cstring>

#include "tovrin_gate.h"

namespace se_bench {
namespace {

extern "C" void BareGateProcess(ModuleDescriptor* descriptor, int32_t buffer_offset,
                                int32_t sampleFrames) {
  const BareGateEntry* entry = static_cast<const BareGateEntry*>(descriptor->object);
  tovrin::Gate(entry->input1 + buffer_offset, entry->input2 + buffer_offset,
               entry->output + buffer_offset, sampleFrames);
}

}  // namespace

BareGateEntry::BareGateEntry(const float* in1, const float* in2, float* out)
    : input1(in1), input2(in2), output(out) {
  std::memset(&descriptor, 0, sizeof descriptor);
  descriptor.magic = SE_MODULE_MAGIC;
  // A copied entry would still point at the original here.
  descriptor.object = this;
  descriptor.process = &BareGateProcess;
}

}  // namespace se_bench
