// The base class of every module: binds it to the host, builds its pins and cuts each block
// at the exact sample where a queued event falls due. se_sdk/README.md is the whole contract
// for module authors; the comments here are its short form.
#ifndef SE_SDK_SEMODULE_BASE_H
#define SE_SDK_SEMODULE_BASE_H

#include <cstdint>
#include <new>

#include "se_module_abi.h"
#include "sepin.h"

class SEModule_base;

// The routine Process runs on each stretch of samples. A virtual operation named here is
// reached through the module's virtual dispatch, so the most-derived override runs, whatever
// base classes stand before SEModule_base. It handles positions buffer_offset ..
// buffer_offset + sampleFrames - 1 of every buffer and must not allocate, block, queue events
// or call the host for anything but queries (SEPin::ValueAtClock, SEPin::HostQuery).
using ProcessFunction = void (SEModule_base::*)(int32_t buffer_offset, int32_t sampleFrames);
// A routine scheduled with AddDelayedCall; virtual ones are dispatched as above.
using DelayedRoutine = void (SEModule_base::*)();

struct DelayedCall {
  SEModule_base* target;
  DelayedRoutine routine;
};

// One node of a module's event list.
struct ModuleEvent {
  uint32_t time_stamp;
  int32_t event_type;
  int32_t value1;
  int32_t value2;
  intptr_t ptr;  // EV_PIN_CHANGE: pin index; EV_DELAYED_CALL: the DelayedCall, or 0
  ModuleEvent* next;
};

extern "C" {
// The two entries whose addresses stand in every descriptor. Each finds its module through
// the descriptor, does nothing for a null or foreign descriptor, and lets no exception out.
intptr_t DispatcherEntry(ModuleDescriptor* descriptor, int32_t opcode, int32_t index, int32_t value,
                         intptr_t ptr, float opt);
void ProcessEntry(ModuleDescriptor* descriptor, int32_t buffer_offset, int32_t sampleFrames);
}

class SEModule_base {
 public:
  explicit SEModule_base(HostCallback host_callback);
  // The host holds the descriptor's address: a module is never copied or moved.
  SEModule_base(const SEModule_base&) = delete;
  SEModule_base& operator=(const SEModule_base&) = delete;

  // The virtual operations keep this slot order; modules compiled against the SDK rely on it.

  // Inside a block, once a due pin change is applied (status stored, value written), with
  // SampleClock() at its stamp. Read pins' Status(), values and samples here, report outputs
  // with SEPin::TransmitStatus, queue events at or after the clock. A delivered
  // PS_CHANGED_ONCE reads as such only during this call.
  virtual void OnPinStatusChange(SEPin* pin);
  // Releases the pins, every queued event and its DelayedCall.
  virtual ~SEModule_base();
  // Runs the block routine on the stretches between due events and handles each event at its
  // own sample. Modules leave it to the base.
  virtual void Process(int32_t buffer_offset, int32_t sampleFrames);
  virtual intptr_t Dispatcher(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                              float opt);
  // Takes the host's clock and builds the pins from GetPinProperties. An override calls the
  // base first.
  virtual void Open();
  virtual void Close();
  virtual void SpareHook(int32_t a, int32_t b);
  virtual void SetSampleRate(float rate);
  virtual void SetBlockSize(int32_t size);
  virtual float SampleRate();
  virtual int32_t BlockSize();
  virtual void HandleEvent(ModuleEvent* e);
  // Write name, id and about (static texts) and answer true; leave the rest of the record.
  virtual bool GetModuleProperties(ModuleProperties* props);
  // Asked for 0, 1, 2, ... until it answers false (or the host's pins run out), then once more
  // for the last index asked minus one: PF_REPEATS there gives every further host pin that
  // pin's datatype and no module variable. Write variable, direction, datatype, name,
  // default_value and flags; never the two reserved words. Also asked by the host at any time.
  virtual bool GetPinProperties(int32_t index, PinProperties* props);
  virtual bool GetInfoA(void* ptr);
  virtual bool GetInfoB(void* ptr);
  // Re-reads the host's clock and lifts stamps the clock has passed up to it.
  virtual void Resume();
  // An EV_MESSAGE at its stamp: `value2` is the low 16 bits of the event's value2.
  virtual void OnMessageEvent(uint32_t clock, int32_t value1, int16_t value2);

  // The clock of the next sample the module processes: inside the block routine, that of the
  // stretch's first sample (at buffer_offset); while an event is handled, the event's stamp.
  uint32_t SampleClock() const { return m_sample_clock; }
  void SetSampleClock(uint32_t clock) { m_sample_clock = clock; }

  // Installs the block routine, normally in the constructor. Called while an event is handled,
  // it takes effect from the next stretch of the same block. A null routine does nothing.
  void SetProcessFunction(ProcessFunction routine);
  template <class Module>
  void SetProcessFunction(void (Module::*routine)(int32_t, int32_t)) {
    SetProcessFunction(static_cast<ProcessFunction>(routine));
  }

  // The pin at `index` after OP_OPEN; null for an index outside 0 .. PinCount() - 1.
  SEPin* GetPin(int32_t index);
  // The number of pins OP_OPEN built.
  int32_t PinCount() const { return m_pin_count; }

  intptr_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t ptr = 0,
                    float opt = 0.0f);

  // Takes ownership of `p_event` (allocated with new) and queues it in time order, behind
  // every event with the same stamp. The stamp must not lie before SampleClock(). Events
  // queued before the host gave the module a clock (OP_OPEN, OP_RESUME) are ordered from that
  // clock when it comes; the ones it has passed fall due at once.
  void AddEvent(ModuleEvent* p_event);
  // Runs `routine` on this module when the clock reaches `sampleclock` (not before
  // SampleClock()): between the stretch that ends there and the next, or before the next
  // stretch when it is the clock now. Answers false, and schedules nothing, when memory runs out.
  bool AddDelayedCall(uint32_t sampleclock, DelayedRoutine routine);
  template <class Module>
  bool AddDelayedCall(uint32_t sampleclock, void (Module::*routine)()) {
    return AddDelayedCall(sampleclock, static_cast<DelayedRoutine>(routine));
  }

  // Queue a change of pin `pin_index` (status, value as the host would send them) or a message
  // (reaching OnMessageEvent) to this module itself at `sampleclock`, not before SampleClock().
  // The module owns the event; answers false, and queues nothing, when memory runs out.
  bool QueuePinChange(uint32_t sampleclock, int32_t pin_index, int32_t status, int32_t value);
  bool QueueMessage(uint32_t sampleclock, int32_t value1, int32_t value2);

  // The head of the event list: events not yet handled. Once the host has given a clock
  // (OP_OPEN, or a first block), in the order they will be handled; before that, in the order
  // they arrived, since there is no clock yet to order their stamps from.
  const ModuleEvent* NextEvent() const { return next_event; }

  ModuleDescriptor* Descriptor() { return &m_descriptor; }
  static SEModule_base* FromDescriptor(ModuleDescriptor* descriptor);

 private:
  void DoNothing(int32_t buffer_offset, int32_t sampleFrames);
  // Process for a block with events queued, or before the list has a clock: stretches cut at
  // each due event.
  void ProcessAroundEvents(int32_t buffer_offset, int32_t sampleFrames);
  void ReleasePins();
  static void ReleaseEvent(ModuleEvent* e);
  bool QueueFromHost(const HostEvent* record);
  // `call` names what queued the event, for a failed check's report.
  bool QueueNew(uint32_t time_stamp, int32_t event_type, int32_t value1, int32_t value2,
                intptr_t ptr, const char* call);
  void Enqueue(ModuleEvent* p_event, const char* call);
  // Takes the host's clock and orders the list from it; `lift_passed` (always for the first
  // clock) raises the stamps it has passed to it.
  void TakeHostClock(bool lift_passed);
  void OrderEventsFromClock(bool lift_passed);
  // Links `p_event` in time order from the clock, behind every event as far ahead or less.
  void LinkInOrder(ModuleEvent* p_event);
  SEPin* PinForEvent(intptr_t index);

  HostCallback m_host_callback;
  ModuleDescriptor m_descriptor;
  float m_sample_rate;
  int32_t m_block_size;
  SEPin* m_pins = nullptr;
  uint32_t m_sample_clock = 0;
  ProcessFunction m_process_function = &SEModule_base::DoNothing;
  ModuleEvent* next_event = nullptr;
  // Last node of the list, so that events sent in time order are appended without a walk.
  ModuleEvent* m_last_event = nullptr;
  // False until the host's clock (or a first block) gives the list a clock to order by.
  bool m_has_clock = false;
  int32_t m_pin_count = 0;
};

namespace se_sdk {

// The body of a library's `main`: creates a Module and answers its descriptor, or null when
// the module cannot be created. No exception escapes.
template <class Module>
ModuleDescriptor* CreateModule(HostCallback host_callback) noexcept {
  try {
    SEModule_base* module = new (std::nothrow) Module(host_callback);
    return module ? module->Descriptor() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace se_sdk

// Declares the library's one export, `main`: the C function se_module_main under the symbol
// name `main`, which C++ reserves for programs. ELF platforms rename it with an assembler label;
// the linker's version script (se_sdk's link options) hides every other symbol. With the GNU
// toolchains for Windows a linker directive in the object exports it as `main`, and a DLL that
// names an export exports nothing else. Elsewhere the build stops here rather than produce a
// library a host cannot use.
#if defined(_WIN32) && defined(__GNUC__)
#define SE_DECLARE_MODULE_MAIN                                                    \
  __attribute__((section(".drectve"), used)) static const char se_export_main[] = \
      " -export:main=se_module_main ";                                            \
  extern "C" ModuleDescriptor* se_module_main(HostCallback host_callback)
#elif defined(__GNUC__) && defined(__ELF__)
#define SE_DECLARE_MODULE_MAIN                                                        \
  extern "C" __attribute__((visibility("default"))) ModuleDescriptor* se_module_main( \
      HostCallback host_callback) __asm__("main")
#else
#error \
    "SE_DEFINE_MODULE_MAIN knows how to export `main` with GCC or Clang, for ELF platforms and for Windows; this toolchain needs a mapping of its own in semodule_base.h"
#endif

// Defines the library's one export, `main`, creating a Module on each call.
#define SE_DEFINE_MODULE_MAIN(Module)                                       \
  SE_DECLARE_MODULE_MAIN;                                                   \
  extern "C" ModuleDescriptor* se_module_main(HostCallback host_callback) { \
    return ::se_sdk::CreateModule<Module>(host_callback);                   \
  }

#endif  // SE_SDK_SEMODULE_BASE_H
