#include "render_engine.h"

#include <algorithm>
#include <cstring>

#include "seeded_random.h"

namespace se_host {
namespace {

bool IsAudio(const PinDescription& pin) { return pin.datatype == DT_AUDIO; }

void KeepReports(TestHost& host, uint32_t block_clock, std::vector<PinReport>* reports) {
  for (const PinReport& report : ReportsAmong(host.Calls(), block_clock)) {
    reports->push_back(report);
  }
  host.ClearCalls();
}

// Samples travel as bytes: a float copied through the x87 FPU would lose signaling NaNs.
void CopySamples(float* to, const float* from, std::size_t count) {
  if (count > 0) std::memcpy(to, from, count * sizeof(float));
}

}  // namespace

RenderResult Render(TestHost& host, const std::vector<PinDescription>& pins, RenderRequest request,
                    const RenderProgress& progress) {
  const RenderSettings& settings = request.settings;
  const std::size_t offset = static_cast<std::size_t>(std::max(settings.buffer_offset, 0));
  const uint32_t largest = static_cast<uint32_t>(std::max(settings.block_size, 1));

  RenderResult result;
  result.samples.resize(pins.size());
  // An input's own samples become the result's, so that a long render holds them once.
  for (auto& [pin, samples] : request.inputs) {
    result.samples.at(static_cast<std::size_t>(pin)) = std::move(samples);
  }
  for (const PinDescription& pin : pins) {
    if (IsAudio(pin))
      result.samples[static_cast<std::size_t>(pin.index)].resize(settings.frames, 0.0f);
  }

  OpeningSettings opening;
  opening.pin_count = static_cast<int32_t>(pins.size());
  host.pin_count = opening.pin_count;  // one buffer per host pin
  host.AllocateBuffers(offset + largest);
  opening.sample_rate = static_cast<float>(settings.sample_rate);
  opening.block_size = static_cast<int32_t>(largest);
  std::vector<AudioBuffer> audio;
  for (const PinDescription& pin : pins) {
    if (IsAudio(pin)) audio.push_back({pin.index, host.Buffer(pin.index).data(), pin.has_variable});
  }
  OpenAsHost(host, opening, audio);
  KeepReports(host, 0, &result.reports);

  SeededRandom split(settings.seed);
  std::size_t next_change = 0;
  uint32_t clock = 0;
  while (clock < settings.frames) {
    uint32_t frames = settings.random_split ? split.Between(1, largest) : largest;
    frames = std::min(frames, settings.frames - clock);
    const uint32_t end = clock + frames;

    for (const PinDescription& pin : pins) {
      if (!IsAudio(pin)) continue;
      float* buffer = host.Buffer(pin.index).data() + offset;
      if (pin.direction == DIR_IN) {
        CopySamples(buffer, result.samples[static_cast<std::size_t>(pin.index)].data() + clock,
                    frames);
      } else {
        std::fill(buffer, buffer + frames, 0.0f);
      }
    }
    QueueDueChanges(host, request.changes, &next_change, clock, frames);

    host.sample_clock = clock;
    // Buffer position 0 lies `offset` samples before the block's first sample.
    host.block_start = clock - static_cast<uint32_t>(offset);
    host.Process(static_cast<int32_t>(offset), static_cast<int32_t>(frames));
    KeepReports(host, clock, &result.reports);

    for (const PinDescription& pin : pins) {
      if (IsAudio(pin) && pin.direction == DIR_OUT) {
        CopySamples(result.samples[static_cast<std::size_t>(pin.index)].data() + clock,
                    host.Buffer(pin.index).data() + offset, frames);
      }
    }
    result.block_sizes.push_back(frames);
    clock = end;
    if (progress) progress(clock, settings.frames);
  }
  host.Close();
  return result;
}

}  // namespace se_host
