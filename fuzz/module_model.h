// An independent model of one module of either plug-in, as its host sees it: the host calls it
// makes, what it writes into the host's buffers, and what it answers. Written from the modules'
// documented behaviour, not from their code, so that the fuzzer can check the one against the
// other.
//
// Clocks follow the framework's reading of a 32-bit stamp: it lies within 2^31 samples of the
// module's clock, ahead when (stamp - clock) is below 2^31 and behind otherwise. The queue is
// ordered by how far ahead each stamp lies, equal ones in arrival order, and a stamp behind the
// clock falls due at once. Before the module has a clock, events keep their arrival order. Every
// clock the host gives (OP_OPEN, OP_RESUME, and a first block before either) orders the queue
// anew from it, keeping the order of equal stamps; the first clock and every OP_RESUME first lift
// the stamps the clock has passed up to it, while a later OP_OPEN leaves them behind.
#ifndef SE_FUZZ_MODULE_MODEL_H
#define SE_FUZZ_MODULE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "se_module_abi.h"

namespace se_fuzz {

enum class ModuleKind : uint8_t { kTovrin, kSolvane };

// One call the module makes to the host (opt is always 0.0).
struct ModelCall {
  int32_t opcode;
  int32_t index;
  int32_t value;
  intptr_t ptr;
};

class ModuleModel {
 public:
  // A pin whose variable holds no buffer.
  static constexpr int64_t kNoBuffer = -1;

  // `arena_words` sample words of host memory, all zero; every buffer lies inside it.
  ModuleModel(ModuleKind kind, bool with_callback, std::size_t arena_words);

  ModuleKind Kind() const { return m_kind; }
  // The pins the module describes: 3 for the gate, 2 for Solvane.
  int32_t DescribedPins() const { return m_kind == ModuleKind::kTovrin ? 3 : 2; }
  uint32_t Clock() const { return m_clock; }
  bool HasClock() const { return m_has_clock; }
  bool QueueEmpty() const { return m_queue.empty(); }

  // The host's memory as it must be, sample words as bits.
  std::vector<uint32_t>& Arena() { return m_arena; }
  // The arena position of element 0 of the buffer in `pin`'s variable, or kNoBuffer.
  void SetBuffer(int32_t pin, int64_t position) { m_buffers.at(pin) = position; }
  int64_t Buffer(int32_t pin) const { return m_buffers.at(pin); }

  // Requests, with the host's answers the module will read. Each appends the host calls the
  // module makes to Calls().
  void Open(uint32_t host_clock, int32_t host_pin_count);
  void Resume(uint32_t host_clock);
  void AddEvent(const HostEvent& event);
  // A block whose block start is honest: position `buffer_offset` of every buffer holds the
  // sample at the module's clock.
  void Process(int32_t buffer_offset, int32_t sampleFrames);

  const std::vector<ModelCall>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  struct Event {
    uint32_t time_stamp;
    int32_t event_type;
    int32_t value1;
    int32_t value2;
    intptr_t ptr;
  };
  struct Pin {
    bool bound;
    int32_t status;
  };

  int32_t Ahead(uint32_t stamp) const { return static_cast<int32_t>(stamp - m_clock); }
  void Call(int32_t opcode, int32_t index = 0, int32_t value = 0, intptr_t ptr = 0);
  void OrderFromClock(bool lift_passed);
  void Queue(const Event& e);
  void Gate(int64_t position, int32_t frames);
  void Handle(const Event& e);
  void ReportOutput();
  bool SampleIsZero(int32_t pin);

  ModuleKind m_kind;
  bool m_with_callback;
  std::vector<uint32_t> m_arena;
  std::vector<int64_t> m_buffers;
  std::vector<Pin> m_pins;
  bool m_opened = false;
  bool m_has_clock = false;
  uint32_t m_clock = 0;
  // The buffer position of the sample at m_clock, while a block runs.
  int64_t m_position = 0;
  std::vector<Event> m_queue;
  std::vector<ModelCall> m_calls;
};

}  // namespace se_fuzz

#endif  // SE_FUZZ_MODULE_MODEL_H
