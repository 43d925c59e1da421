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

// A pin change to send at a clock.
struct PinChange {
  uint32_t clock = 0;
  int32_t pin = 0;
  int32_t status = PS_STATIC;
  int32_t value = 0;
};

// Queues, from `*next` on, every change of `changes` (in clock order; any type holding a
// PinChange) that falls due before the end of the block of `frames` samples from
// `block_clock`; the module cuts the block at each change's clock itself. A change whose clock
// has already passed goes out at the block's first sample rather than being lost. Clocks are
// compared by their distance, so a block across the clock's wrap at 2^32 is one like any other.
template <class Change>
void QueueDueChanges(TestHost& host, const std::vector<Change>& changes, std::size_t* next,
                     uint32_t block_clock, uint32_t frames) {
  while (*next < changes.size()) {
    const PinChange& change = changes[*next];
    const int64_t ahead = static_cast<int32_t>(change.clock - block_clock);
    if (ahead >= static_cast<int64_t>(frames)) break;
    ++*next;
    host.AddPinChange(ahead < 0 ? block_clock : change.clock, change.pin, change.status,
                      change.value);
  }
}

}  // namespace se_host

#endif  // SE_HOST_MODULE_OPENING_H
