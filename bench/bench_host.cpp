/*
 * Drives one plug-in module through its descriptor for a measurement. The constructor loads the
 * library, makes this host current, asks the plug-in's entry for a module and opens it; the
 * destructor closes it again. The static callback receives no host pointer, so it finds the clock
 * and pin count through g_current.
 */
#include "bench_host.h"

#include <cstdio>
#include <cstdlib>

namespace se_bench {
namespace {

// The one host that the running measurement uses; measurements run one at a time.
BenchHost* g_current = nullptr;

}  // namespace

BenchHost::BenchHost(const std::string& path, int32_t pins) : m_pins(pins) {
  std::string error;
  m_library = se_host::PluginLibrary::Load(path, &error);
  if (!m_library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  // Set before the entry is called, so that host calls made while the module is being created are
  // already answered.
  g_current = this;
  m_descriptor = m_library->Entry()(&BenchHost::Callback);
  if (!m_descriptor) {
    std::fprintf(stderr, "%s: main answered no module\n", path.c_str());
    std::exit(1);
  }
  m_descriptor->dispatcher(m_descriptor, OP_OPEN, 0, 0, 0, 0.0f);
}

BenchHost::~BenchHost() {
  // The library member is released after this body, so the plug-in is still loaded while it
  // closes.
  m_descriptor->dispatcher(m_descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
  if (g_current == this) g_current = nullptr;
}

intptr_t BenchHost::Callback(ModuleDescriptor*, int32_t opcode, int32_t, int32_t, intptr_t, float) {
  const BenchHost* host = g_current;
  if (!host) return 0;
  switch (opcode) {
    case HC_GET_SAMPLE_CLOCK:
    case HC_GET_BLOCK_START:
      return static_cast<intptr_t>(host->m_clock);
    case HC_GET_PIN_COUNT:
      return host->m_pins;
    default:
      return 0;
  }
}

void BenchHost::Bind(int32_t pin, float* buffer) {
  // The module reports the address of its own buffer pointer, and the write below goes through
  // that address.
  PinProperties props{};
  if (!m_descriptor->dispatcher(m_descriptor, OP_GET_PIN_PROPERTIES, pin, 0,
                                reinterpret_cast<intptr_t>(&props), 0.0f) ||
      !props.variable) {
    std::fprintf(stderr, "the module describes no variable for pin %d\n", pin);
    std::exit(1);
  }
  *static_cast<float**>(props.variable) = buffer;
}

void BenchHost::AddPinChange(uint32_t time_stamp, int32_t pin, int32_t status) {
  HostEvent record{time_stamp, EV_PIN_CHANGE, status, 0, pin};
  m_descriptor->dispatcher(m_descriptor, OP_ADD_EVENT, 0, 0, reinterpret_cast<intptr_t>(&record),
                           0.0f);
}

}  // namespace se_bench
