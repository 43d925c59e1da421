// The host's side of the boundary for one module, for tests and tools.
//
// Written against the plain C boundary header only: it never sees a module's C++ types. It
// answers every host call from state that the caller sets, logs every call it receives, owns
// the sample buffers, and sends requests, events and blocks through the descriptor's entries.
#ifndef SE_HOST_SE_TEST_HOST_H
#define SE_HOST_SE_TEST_HOST_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "se_module_abi.h"

namespace se_host {

// One call the module made to the host, with its arguments as received.
struct HostCall {
  int32_t opcode;
  int32_t index;
  int32_t value;
  intptr_t ptr;
  float opt;
};

class TestHost {
 public:
  TestHost() = default;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;
  // Closes the module if it is still open.
  ~TestHost();

  // Creates the module through a library entry, as the host calls `main`. Answers false when
  // the entry answered null or a descriptor without the magic, with the reason in `error`
  // (when given). With `with_callback` false the module gets a null callback.
  bool Create(ModuleMainFunction entry, bool with_callback = true, std::string* error = nullptr);
  ModuleDescriptor* Descriptor() const { return m_descriptor; }
  // What ModuleInCall answers during this host's calls; `name` must outlive them.
  void NameInCalls(const char* name) { m_name = name; }

  // What the host answers. Pins without an entry in a map answer 0 (pin buffer) or
  // `block_start` (block start).
  uint32_t sample_clock = 0;
  int32_t pin_count = 0;
  intptr_t pin_query_answer = 0;
  uint32_t block_start = 0;
  std::map<int32_t, intptr_t> pin_buffer_answers;
  std::map<int32_t, uint32_t> pin_block_starts;

  // Every call received, in order.
  const std::vector<HostCall>& Calls() const { return m_calls; }
  std::vector<HostCall> CallsOf(int32_t opcode) const;
  void ClearCalls() { m_calls.clear(); }
  // Makes room for `count` calls, so that logging them allocates nothing.
  void ReserveCalls(std::size_t count) { m_calls.reserve(count); }

  // Requests. Dispatch sends any opcode; the rest are the usual ones.
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t ptr = 0,
                    float opt = 0.0f);
  void Open() { Dispatch(OP_OPEN); }
  // Sends OP_CLOSE; the descriptor is gone afterwards. Answers the module's answer.
  intptr_t Close();
  bool GetModuleProperties(ModuleProperties* props);
  bool GetPinProperties(int32_t index, PinProperties* props);
  void AddEvent(uint32_t time_stamp, int32_t event_type, int32_t value1, int32_t value2,
                intptr_t ptr);
  void AddPinChange(uint32_t time_stamp, int32_t pin, int32_t status, int32_t value = 0);
  bool QueueEmpty();

  // Calls the block entry as it stands, without touching the host's clock or buffers.
  void Process(int32_t buffer_offset, int32_t sampleFrames);

  // One buffer of `frames` samples per host pin, all zero, owned by the host.
  void AllocateBuffers(std::size_t frames);
  std::vector<float>& Buffer(int32_t pin) { return m_buffers.at(static_cast<std::size_t>(pin)); }
  // Writes each buffer's address into the module's variable for that audio pin, found through
  // the `variable` of the pin's description. Answers the number of pins bound.
  int32_t BindBuffers();
  // Writes `address` into the module's variable for `pin`, so that a pin can be given any
  // buffer, another pin's included. Answers false, writing nothing, when the pin is not an audio
  // pin or the module describes no variable there.
  bool BindBuffer(int32_t pin, float* address);
  // Runs one block from buffer position 0: the block start of every pin is the host's clock,
  // and the clock advances by `sampleFrames` afterwards.
  void RunBlock(int32_t sampleFrames);

 private:
  static intptr_t Callback(ModuleDescriptor* module, int32_t opcode, int32_t index, int32_t value,
                           intptr_t ptr, float opt);
  intptr_t Answer(const HostCall& call);
  void Forget();

  ModuleDescriptor* m_descriptor = nullptr;
  const char* m_name = nullptr;
  std::vector<HostCall> m_calls;
  std::vector<std::vector<float>> m_buffers;
};

// The call into a module running now on any thread ("`main`", "OP_OPEN", "a block", ...), or
// null: a tool's crash handler reads it to say where a plug-in crashed.
const char* ModuleCallInProgress();
// How many calls into modules have started so far: a watchdog tells a stuck call from many.
uint64_t ModuleCallsStarted();

// What ModuleCallInProgress answers while a plug-in library loads: its static constructors run
// then, before the host has called anything.
extern const char kLibraryLoading[];
// What it answers while a plug-in library is unloaded, its static destructors running.
extern const char kLibraryUnloading[];

// Marks a call into a module, or a library's load, as in progress for its lifetime; with
// `module`, also names the module it goes to (ModuleInCall).
class ModuleCallScope {
 public:
  explicit ModuleCallScope(const char* call, const char* module = nullptr);
  ~ModuleCallScope();
  ModuleCallScope(const ModuleCallScope&) = delete;
  ModuleCallScope& operator=(const ModuleCallScope&) = delete;

 private:
  const char* m_previous;
  const char* m_previous_module;
  bool m_named;
};

// The name of the module the call in progress goes to (TestHost::NameInCalls, or a
// ModuleNameScope around loading it), or null: a tool that runs several modules names the one
// that crashed or hung by it. Lock-free, so a handler may read it.
const char* ModuleInCall();

// Names the module for ModuleInCall for its lifetime, while its library loads and `main` runs.
class ModuleNameScope {
 public:
  explicit ModuleNameScope(const char* module);
  ~ModuleNameScope();
  ModuleNameScope(const ModuleNameScope&) = delete;
  ModuleNameScope& operator=(const ModuleNameScope&) = delete;

 private:
  const char* m_previous;
};

}  // namespace se_host

#endif  // SE_HOST_SE_TEST_HOST_H
