/*
 * Sets a module's recorded host calls, and the host's sample memory, against the model's and
 * describes a mismatch in text. Floats are compared as bit patterns, so -0.0 differs from 0.0 and
 * a NaN matches an identical NaN.
 */
#include "model_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace se_fuzz {
namespace {

std::string Line(int32_t opcode, int32_t index, int32_t value, intptr_t ptr, uint32_t opt_bits) {
  char line[128];
  std::snprintf(line, sizeof line, "    opcode %d index %d value %d ptr %lld opt bits 0x%08x\n",
                opcode, index, value, static_cast<long long>(ptr), opt_bits);
  return line;
}

uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

std::string CallDifference(const std::vector<se_host::HostCall>& received,
                           const std::vector<ModelCall>& expected) {
  // Unequal lengths stop the loop before it starts, which keeps expected[i] in range.
  bool same = received.size() == expected.size();
  for (std::size_t i = 0; same && i < received.size(); ++i) {
    const se_host::HostCall& r = received[i];
    const ModelCall& e = expected[i];
    // Stricter than comparing with 0.0f: an opt of -0.0 has bits 0x80000000 and counts as a
    // difference.
    same = r.opcode == e.opcode && r.index == e.index && r.value == e.value && r.ptr == e.ptr &&
           BitsOf(r.opt) == 0;
  }
  if (same) return {};
  std::string text = "host calls differ from the model's.\n  the module made:\n";
  for (const se_host::HostCall& r : received) {
    text += Line(r.opcode, r.index, r.value, r.ptr, BitsOf(r.opt));
  }
  if (received.empty()) text += "    (none)\n";
  text += "  the model made:\n";
  for (const ModelCall& e : expected) text += Line(e.opcode, e.index, e.value, e.ptr, 0);
  if (expected.empty()) text += "    (none)\n";
  return text;
}

std::string MemoryDifference(const std::vector<float>& memory,
                             const std::vector<uint32_t>& expected) {
  // The sizes must match first, because the byte count is taken from memory alone.
  if (memory.size() == expected.size() &&
      std::memcmp(memory.data(), expected.data(), memory.size() * sizeof(float)) == 0) {
    return {};
  }
  for (std::size_t i = 0; i < memory.size() && i < expected.size(); ++i) {
    const uint32_t bits = BitsOf(memory[i]);
    if (bits != expected[i]) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "host memory differs from the model's at position %zu: 0x%08x, expected "
                    "0x%08x",
                    i, bits, expected[i]);
      return text;
    }
  }
  // Reached only when the common positions all agree, so the lengths are what differs.
  return "host memory and the model's differ in size";
}

}  // namespace se_fuzz
