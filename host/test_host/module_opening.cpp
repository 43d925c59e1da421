#include "module_opening.h"

namespace se_host {

void OpenAsHost(TestHost& host, const OpeningSettings& settings,
                const std::vector<AudioBuffer>& buffers) {
  host.pin_count = settings.pin_count;
  host.sample_clock = settings.clock;
  host.block_start = settings.block_start;
  // A pin without a module variable asks for its buffer while the module opens.
  for (const AudioBuffer& audio : buffers) {
    host.pin_buffer_answers[audio.pin] = reinterpret_cast<intptr_t>(audio.buffer);
  }
  // OP_OPEN first: the real host opens a module before it says the rate and the block size,
  // so a module must not rely on hearing them earlier, and a host that sent them first would
  // hide that fault from every render and check.
  host.Open();
  host.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, settings.sample_rate);
  host.Dispatch(OP_SET_BLOCK_SIZE, 0, settings.block_size);
  for (const AudioBuffer& audio : buffers) {
    if (audio.has_variable) host.BindBuffer(audio.pin, audio.buffer);
  }
}

}  // namespace se_host
