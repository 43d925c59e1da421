// Opening a created module the way the host does, and queueing the pin changes due in a block:
// the one sequence every tool that runs a module follows.
#ifndef SE_HOST_MODULE_OPENING_H
#define SE_HOST_MODULE_OPENING_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "se_test_host.h"

namespace se_host {

struct OpeningSettings {
  uint32_t clock = 0;        // the host's sample clock when the module opens
  uint32_t block_start = 0;  // what block starts answer: the clock of buffer position 0
  int32_t pin_count = 0;     // the host's pins, repeats included
  float sample_rate = 44100.0f;
  int32_t block_size = 4096;  // the largest block the host will send
};

// An audio pin with the buffer the host gives it (null for none).
struct AudioBuffer {
  int32_t pin = 0;
  float* buffer = nullptr;
  bool has_variable = false;  // described with a variable, which the host writes the address to
};

// Opens the module created in `host`: clock, pin count and buffer answers set first, then
// OP_OPEN, the sample rate, the block size, and every audio variable bound to its buffer.
void OpenAsHost(TestHost& host, const OpeningSettings& settings,
                const std::vector<AudioBuffer>& buffers);

// What a host sends at a clock: a pin change, a message (EV_MESSAGE), or OP_RESUME.
struct TimedEvent {
  enum class Kind { kPinChange, kMessage, kResume };
  uint32_t clock = 0;
  int32_t pin = 0;
  int32_t status = PS_STATIC;
  int32_t value = 0;
  Kind kind = Kind::kPinChange;
  int32_t value1 = 0;       // a message's
  int32_t value2 = 0;       // a message's; the module keeps its low 16 bits
  uint32_t host_clock = 0;  // a resume's: the host's clock from then on
};

// Queues, from `*next` on, every pin change and message of `events` (in clock order; any type
// holding a TimedEvent) that falls due before the end of the block of `frames` samples from
// `block_clock`, stamped `shift` later (the host's clock less the events' own); the module cuts
// the block at each one's clock itself. An event whose clock has already passed goes out at the
// block's first sample rather than being lost. Clocks are compared by their distance, so a block
// across the clock's wrap at 2^32 is one like any other. Resumes are passed over: the caller
// sends them between blocks.
template <class Event>
void QueueDueEvents(TestHost& host, const std::vector<Event>& events, std::size_t* next,
                    uint32_t block_clock, uint32_t frames, uint32_t shift = 0) {
  while (*next < events.size()) {
    const TimedEvent& event = events[*next];
    const int64_t ahead = static_cast<int32_t>(event.clock - block_clock);
    if (ahead >= static_cast<int64_t>(frames)) break;
    ++*next;
    if (event.kind == TimedEvent::Kind::kResume) continue;
    const uint32_t stamp = (ahead < 0 ? block_clock : event.clock) + shift;
    if (event.kind == TimedEvent::Kind::kMessage) {
      host.AddEvent(stamp, EV_MESSAGE, event.value1, event.value2, 0);
    } else {
      host.AddPinChange(stamp, event.pin, event.status, event.value);
    }
  }
}

}  // namespace se_host

#endif  // SE_HOST_MODULE_OPENING_H
