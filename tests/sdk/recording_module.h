// A module for tests: describes whatever pins a test gives it, answers requests as told, and
// records every operation the framework reaches, so tests can see what the entries did.
#ifndef SE_TESTS_RECORDING_MODULE_H
#define SE_TESTS_RECORDING_MODULE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "se_test_host.h"
#include "semodule_base.h"

namespace se_test {

// How the module describes one pin.
struct PinDescription {
  int32_t datatype = DT_AUDIO;
  bool with_variable = true;
  int32_t flags = 0;
  int32_t direction = DIR_IN;
};

struct PinChange {
  int32_t pin;     // the pin's Index()
  int32_t status;  // the pin's Status() during OnPinStatusChange
  uint32_t clock;  // SampleClock() during OnPinStatusChange
};

struct Block {
  int32_t buffer_offset;
  int32_t sampleFrames;
  uint32_t clock;  // SampleClock() when the block routine was called
};

struct Message {
  uint32_t clock;
  int32_t value1;
  int16_t value2;
};

// What the module saw. A test may point the module at a journal of its own, to read it after
// OP_CLOSE has destroyed the module.
struct Journal {
  std::vector<std::string> operations;        // operation names, in call order
  std::vector<int32_t> pin_property_indices;  // every index GetPinProperties was asked for
  std::vector<PinChange> pin_changes;
  std::vector<Block> blocks;
  std::vector<Message> messages;
  std::vector<uint32_t> delayed_calls;  // SampleClock() of each RecordDelayedCall
  intptr_t last_ptr = 0;  // the ptr argument of the last GetInfoA/GetInfoB/property request
};

class RecordingModule : public SEModule_base {
 public:
  static constexpr int kMaxPins = 32;
  // Each pin's module variable sits inside a slot of its own, with bytes on both sides, so
  // that a test can fill the slot with a sentinel and see exactly which bytes were written.
  static constexpr std::size_t kSlotBytes = 24;
  static constexpr std::size_t kVariableOffset = 8;

  explicit RecordingModule(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&RecordingModule::ProcessBlock);
  }
  ~RecordingModule() override { journal->operations.push_back("~RecordingModule"); }

  // The RecordingModule behind a descriptor, or null.
  static RecordingModule* Of(ModuleDescriptor* descriptor) {
    return dynamic_cast<RecordingModule*>(SEModule_base::FromDescriptor(descriptor));
  }

  // The block routine, the module's first virtual operation of its own.
  virtual void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    Enter("ProcessBlock");
    journal->blocks.push_back({buffer_offset, sampleFrames, SampleClock()});
  }
  // A routine for AddDelayedCall.
  void RecordDelayedCall() {
    Enter("RecordDelayedCall");
    journal->delayed_calls.push_back(SampleClock());
  }

  void OnPinStatusChange(SEPin* pin) override {
    Enter("OnPinStatusChange");
    journal->pin_changes.push_back({pin->Index(), pin->Status(), SampleClock()});
    if (on_pin_change) on_pin_change(pin);
  }
  void Process(int32_t buffer_offset, int32_t sampleFrames) override {
    Enter("Process");
    SEModule_base::Process(buffer_offset, sampleFrames);
  }
  void Open() override {
    Enter("Open");
    SEModule_base::Open();
  }
  void Close() override { Enter("Close"); }
  void SpareHook(int32_t, int32_t) override { Enter("SpareHook"); }
  void SetSampleRate(float rate) override {
    Enter("SetSampleRate");
    SEModule_base::SetSampleRate(rate);
  }
  void SetBlockSize(int32_t size) override {
    Enter("SetBlockSize");
    SEModule_base::SetBlockSize(size);
  }
  void HandleEvent(ModuleEvent* e) override {
    Enter("HandleEvent");
    SEModule_base::HandleEvent(e);
  }
  bool GetModuleProperties(ModuleProperties* props) override {
    Enter("GetModuleProperties");
    journal->last_ptr = reinterpret_cast<intptr_t>(props);
    if (!answer_requests) return false;
    props->name = props->id = "Recording";
    props->about = "Records what the framework does.\nFor tests.";
    return true;
  }
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    Enter("GetPinProperties");
    journal->pin_property_indices.push_back(index);
    journal->last_ptr = reinterpret_cast<intptr_t>(props);
    if (index < 0 || static_cast<std::size_t>(index) >= pins.size() || index >= kMaxPins) {
      return false;
    }
    const PinDescription& described = pins[static_cast<std::size_t>(index)];
    props->variable = described.with_variable ? VariableOf(index) : nullptr;
    props->direction = described.direction;
    props->datatype = described.datatype;
    props->name = "Pin";
    props->default_value = nullptr;
    props->flags = described.flags;
    return true;
  }
  bool GetInfoA(void* ptr) override {
    Enter("GetInfoA");
    journal->last_ptr = reinterpret_cast<intptr_t>(ptr);
    return answer_requests;
  }
  bool GetInfoB(void* ptr) override {
    Enter("GetInfoB");
    journal->last_ptr = reinterpret_cast<intptr_t>(ptr);
    return answer_requests;
  }
  void Resume() override {
    Enter("Resume");
    SEModule_base::Resume();
  }
  void OnMessageEvent(uint32_t clock, int32_t value1, int16_t value2) override {
    Enter("OnMessageEvent");
    journal->messages.push_back({clock, value1, value2});
  }

  // The module variable of pin `index`, inside its slot.
  void* VariableOf(int32_t index) { return &slots[index][kVariableOffset]; }
  unsigned char* Slot(int32_t index) { return slots[index]; }
  void FillSlots(unsigned char byte) { std::memset(slots, byte, sizeof slots); }

  // What the module describes and answers; set by the test before the requests.
  std::vector<PinDescription> pins;
  bool answer_requests = true;  // the answer of GetInfoA, GetInfoB, GetModuleProperties
  std::string throw_in;         // an operation name that throws std::runtime_error when reached
  std::function<void(SEPin*)> on_pin_change;  // run at the end of OnPinStatusChange

  Journal own_journal;
  Journal* journal = &own_journal;

 private:
  void Enter(const char* operation) {
    journal->operations.push_back(operation);
    if (throw_in == operation) throw std::runtime_error(operation);
  }

  alignas(16) unsigned char slots[kMaxPins][kSlotBytes] = {};
};

// A test host with a RecordingModule made through the real entry, not yet opened. The module
// logs into `journal`, which outlives it.
struct RecordingRig {
  explicit RecordingRig(std::vector<PinDescription> described = {}, int32_t host_pins = 0,
                        uint32_t host_clock = 0) {
    host.pin_count = host_pins;
    host.sample_clock = host_clock;
    host.Create(&se_sdk::CreateModule<RecordingModule>);
    module = RecordingModule::Of(host.Descriptor());
    if (module) {
      module->journal = &journal;
      module->pins = std::move(described);
    }
  }

  Journal journal;
  se_host::TestHost host;
  RecordingModule* module = nullptr;
};

}  // namespace se_test

#endif  // SE_TESTS_RECORDING_MODULE_H
