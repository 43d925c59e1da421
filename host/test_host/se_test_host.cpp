/*
 * Drives one module through its descriptor's two entries and answers the calls the module makes
 * back. Create runs the library entry, checks the descriptor and registers it; from then on
 * requests go through Dispatch and blocks through Process, under a ModuleCallScope that publishes
 * what is running. The module's own calls arrive at the static Callback, which finds the host in a
 * mutex-guarded map, logs the call and answers from the host's public fields. The marks of the
 * running call are shared by the whole process, not kept per host.
 */
#include "se_test_host.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace se_host {
namespace {

// The host callback carries no user data, so the host is found by the descriptor's address.
// While `main` runs the descriptor is not known yet; calls made then go to the host creating.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<ModuleDescriptor*, TestHost*>& Registry() {
  static std::map<ModuleDescriptor*, TestHost*> hosts;
  return hosts;
}
// Per thread, so that hosts creating modules on different threads do not receive each other's
// calls.
thread_local TestHost* t_creating = nullptr;

// The module call running now, for a tool's crash handler; lock-free, so a handler may read it.
std::atomic<const char*> g_module_call{nullptr};
// Relaxed access is enough: the count orders no other memory.
std::atomic<uint64_t> g_module_calls{0};
std::atomic<const char*> g_module_name{nullptr};

const char* RequestName(int32_t opcode) {
  // Indexed by opcode, so the order must match the OP_ values. The strings are static because the
  // scope keeps the pointer, not a copy.
  static const char* const kNames[] = {"OP_OPEN",
                                       "OP_CLOSE",
                                       "OP_SET_SAMPLE_RATE",
                                       "OP_SET_BLOCK_SIZE",
                                       "OP_GET_INFO_B",
                                       "OP_GET_INFO_A",
                                       "OP_GET_PIN_PROPERTIES",
                                       "OP_ADD_EVENT",
                                       "OP_RESUME",
                                       "OP_GET_MODULE_PROPERTIES",
                                       "OP_QUEUE_EMPTY",
                                       "OP_VERSION"};
  if (opcode >= 0 && opcode < static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) {
    return kNames[opcode];
  }
  return "a request of an unknown opcode";
}

}  // namespace

const char* ModuleCallInProgress() { return g_module_call.load(); }
uint64_t ModuleCallsStarted() { return g_module_calls.load(std::memory_order_relaxed); }

const char kLibraryLoading[] = "the library's static constructors";
const char kLibraryUnloading[] = "the library's static destructors";

// The exchange saves the outer mark, so scopes may nest but must end in reverse order. Without
// `module` the name stays as it is: a library load inside a ModuleNameScope is still reported
// under that name.
ModuleCallScope::ModuleCallScope(const char* call, const char* module)
    : m_previous(g_module_call.exchange(call)),
      m_previous_module(module ? g_module_name.exchange(module) : nullptr),
      m_named(module != nullptr) {
  g_module_calls.fetch_add(1, std::memory_order_relaxed);
}
ModuleCallScope::~ModuleCallScope() {
  g_module_call.store(m_previous);
  if (m_named) g_module_name.store(m_previous_module);
}

const char* ModuleInCall() { return g_module_name.load(); }

ModuleNameScope::ModuleNameScope(const char* module) : m_previous(g_module_name.exchange(module)) {}
ModuleNameScope::~ModuleNameScope() { g_module_name.store(m_previous); }

TestHost::~TestHost() {
  if (m_descriptor) Close();
}

bool TestHost::Create(ModuleMainFunction entry, bool with_callback, std::string* error) {
  // Closing comes before any check, so a Create that fails leaves the host without a module, not
  // with the earlier one.
  if (m_descriptor) Close();
  if (!entry) {
    if (error) *error = "no entry to call; load the plug-in library first.";
    return false;
  }
  t_creating = this;
  ModuleDescriptor* descriptor;
  {
    ModuleCallScope in_module("`main`", m_name);
    descriptor = entry(with_callback ? &TestHost::Callback : nullptr);
  }
  // From here until registration, a call under the new descriptor finds no host and gets 0.
  t_creating = nullptr;
  if (!descriptor) {
    if (error) {
      *error =
          "`main` answered null: the module could not be created. Check that the module's "
          "constructor succeeds and that `main` returns its descriptor.";
    }
    return false;
  }
  // Checked before the entries: without the magic, the other words cannot be taken for function
  // addresses, so no OP_CLOSE is sent either.
  if (descriptor->magic != SE_MODULE_MAGIC) {
    if (error) {
      char found[32];
      std::snprintf(found, sizeof found, "0x%08lx",
                    static_cast<unsigned long>(static_cast<uintptr_t>(descriptor->magic)));
      *error = std::string(
                   "the descriptor from `main` does not begin with the magic \"{PES\" "
                   "(its first word is ") +
               found +
               "). `main` must answer the address of the module's descriptor, as "
               "SE_DEFINE_MODULE_MAIN does.";
    }
    return false;
  }
  // Either entry null would crash the first request or block sent to it.
  if (!descriptor->dispatcher || !descriptor->process) {
    if (error) {
      *error = descriptor->dispatcher
                   ? "the descriptor's block entry (word 11, `process`) is null: the host "
                     "could not run a block. `main` must answer a descriptor with both entries "
                     "set, as SE_DEFINE_MODULE_MAIN does."
                   : "the descriptor's request entry (word 1, `dispatcher`) is null: the host "
                     "could not send it any request. `main` must answer a descriptor with both "
                     "entries set, as SE_DEFINE_MODULE_MAIN does.";
    }
    // The module exists although it is refused, so it is told to close while its request entry can
    // still be called.
    if (descriptor->dispatcher) descriptor->dispatcher(descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
    return false;
  }
  m_descriptor = descriptor;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[descriptor] = this;
  return true;
}

void TestHost::Forget() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // The descriptor is the map's key, so it must be erased before the member is cleared.
  Registry().erase(m_descriptor);
  m_descriptor = nullptr;
}

intptr_t TestHost::Callback(ModuleDescriptor* module, int32_t opcode, int32_t index, int32_t value,
                            intptr_t ptr, float opt) {
  // Only a fallback: a registered module that calls while another is being created on this thread
  // still reaches its own host.
  TestHost* host = t_creating;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto found = Registry().find(module);
    if (found != Registry().end()) host = found->second;
  }
  if (!host) return 0;
  HostCall call{opcode, index, value, ptr, opt};
  // Logged before it is answered, unknown opcodes included. The registry lock is already released
  // and does not guard this log.
  host->m_calls.push_back(call);
  return host->Answer(call);
}

intptr_t TestHost::Answer(const HostCall& call) {
  switch (call.opcode) {
    case HC_GET_SAMPLE_CLOCK:
      return static_cast<intptr_t>(sample_clock);
    case HC_GET_PIN_COUNT:
      return pin_count;
    case HC_PIN_QUERY:
      return pin_query_answer;
    case HC_GET_PIN_BUFFER: {
      auto found = pin_buffer_answers.find(call.index);
      return found == pin_buffer_answers.end() ? 0 : found->second;
    }
    case HC_GET_BLOCK_START: {
      auto found = pin_block_starts.find(call.index);
      // With `block_start` 48000 and an entry of 100 for pin 2, pin 2 gets 100 and the others
      // 48000.
      return static_cast<intptr_t>(found == pin_block_starts.end() ? block_start : found->second);
    }
    default:
      return 0;
  }
}

std::vector<HostCall> TestHost::CallsOf(int32_t opcode) const {
  std::vector<HostCall> found;
  for (const HostCall& call : m_calls) {
    if (call.opcode == opcode) found.push_back(call);
  }
  return found;
}

intptr_t TestHost::Dispatch(int32_t opcode, int32_t index, int32_t value, intptr_t ptr, float opt) {
  if (!m_descriptor) return 0;
  // Close also drops the registration; the other arguments are ignored and sent as zeros.
  if (opcode == OP_CLOSE) return Close();
  ModuleCallScope in_module(RequestName(opcode), m_name);
  return m_descriptor->dispatcher(m_descriptor, opcode, index, value, ptr, opt);
}

intptr_t TestHost::Close() {
  if (!m_descriptor) return 0;
  ModuleDescriptor* descriptor = m_descriptor;
  intptr_t answer;
  {
    ModuleCallScope in_module("OP_CLOSE", m_name);
    answer = descriptor->dispatcher(descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
  }
  // Forgotten only after the request returns, so calls the module makes while closing are still
  // logged and answered here.
  Forget();
  return answer;
}

bool TestHost::GetModuleProperties(ModuleProperties* props) {
  return Dispatch(OP_GET_MODULE_PROPERTIES, 0, 0, reinterpret_cast<intptr_t>(props)) != 0;
}

bool TestHost::GetPinProperties(int32_t index, PinProperties* props) {
  return Dispatch(OP_GET_PIN_PROPERTIES, index, 0, reinterpret_cast<intptr_t>(props)) != 0;
}

void TestHost::AddEvent(uint32_t time_stamp, int32_t event_type, int32_t value1, int32_t value2,
                        intptr_t ptr) {
  // The record lives on this stack frame: its address is valid only until the request returns.
  HostEvent record{time_stamp, event_type, value1, value2, ptr};
  Dispatch(OP_ADD_EVENT, 0, 0, reinterpret_cast<intptr_t>(&record));
}

void TestHost::AddPinChange(uint32_t time_stamp, int32_t pin, int32_t status, int32_t value) {
  // The pin travels in `ptr`: time 64, pin 2, status 1 becomes the record {64, EV_PIN_CHANGE, 1,
  // 0, 2}.
  AddEvent(time_stamp, EV_PIN_CHANGE, status, value, pin);
}

bool TestHost::QueueEmpty() { return Dispatch(OP_QUEUE_EMPTY) != 0; }

void TestHost::Process(int32_t buffer_offset, int32_t sampleFrames) {
  if (!m_descriptor) return;
  ModuleCallScope in_module("a block", m_name);
  m_descriptor->process(m_descriptor, buffer_offset, sampleFrames);
}

void TestHost::AllocateBuffers(std::size_t frames) {
  // Replaces every buffer, so addresses bound earlier are stale until BindBuffers runs again. A
  // negative pin count gives no buffers instead of wrapping to a huge size.
  m_buffers.assign(static_cast<std::size_t>(pin_count > 0 ? pin_count : 0),
                   std::vector<float>(frames, 0.0f));
}

int32_t TestHost::BindBuffers() {
  int32_t bound = 0;
  for (std::size_t pin = 0; pin < m_buffers.size(); ++pin) {
    if (BindBuffer(static_cast<int32_t>(pin), m_buffers[pin].data())) ++bound;
  }
  return bound;
}

bool TestHost::BindBuffer(int32_t pin, float* address) {
  // Zeroed first, so a description the module leaves without a variable reads as null.
  PinProperties props{};
  // Only an audio pin's variable holds a buffer address; another datatype's may be narrower.
  if (!GetPinProperties(pin, &props) || !props.variable || props.datatype != DT_AUDIO) {
    return false;
  }
  // The address comes from the module, so a crash in this write is marked as its own step.
  ModuleCallScope in_module("the host's write of a buffer address into the pin's variable", m_name);
  *static_cast<float**>(props.variable) = address;
  return true;
}

void TestHost::RunBlock(int32_t sampleFrames) {
  // Set before the block, so that the module reads its first sample: at clock 48000 with 64 frames
  // it sees 48000, and the clock is 48064 afterwards. Entries in `pin_block_starts` still take
  // precedence.
  block_start = sample_clock;
  Process(0, sampleFrames);
  // Zero or negative lengths leave the clock alone. It wraps at 32 bits: 4294967290 plus 64 gives
  // 58.
  if (sampleFrames > 0) sample_clock += static_cast<uint32_t>(sampleFrames);
}

}  // namespace se_host
