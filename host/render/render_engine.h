// Runs a created module over host-owned buffers, block by block, as the host does: opens it,
// binds every audio pin, feeds each input's samples, sends pin changes at their exact samples
// and keeps every output sample and every report the module makes.
#ifndef SE_HOST_RENDER_ENGINE_H
#define SE_HOST_RENDER_ENGINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "event_schedule.h"
#include "module_description.h"
#include "pin_report.h"
#include "se_test_host.h"

namespace se_host {

struct RenderSettings {
  int32_t sample_rate = 44100;
  uint32_t frames = 44100;
  // The largest block; every block has this size (the last may be shorter) unless the split
  // is random, when each block's size is drawn from 1 to block_size with `seed`.
  int32_t block_size = 256;
  bool random_split = false;
  uint64_t seed = 0;
  // Each block starts this many samples into buffers that much larger.
  int32_t buffer_offset = 0;
};

struct RenderResult {
  // Per pin index: every sample of each audio pin (inputs as fed, outputs as made); empty for
  // other pins.
  std::vector<std::vector<float>> samples;
  std::vector<PinReport> reports;  // in the order made
  std::vector<uint32_t> block_sizes;
};

struct RenderRequest {
  RenderSettings settings;
  // Samples per audio input pin index; an input without an entry reads silence. Shorter
  // signals continue with silence.
  std::map<int32_t, std::vector<float>> inputs;
  // Sent in order, each queued before the block that holds its clock; clocks at or past the
  // end are never sent.
  std::vector<ScheduledChange> changes;
};

// Called after each block with the frames done so far.
using RenderProgress = std::function<void(uint32_t done, uint32_t total)>;

// Renders with the module in `host` (created, not opened), described by `pins`, and closes it.
RenderResult Render(TestHost& host, const std::vector<PinDescription>& pins, RenderRequest request,
                    const RenderProgress& progress = {});

}  // namespace se_host

#endif  // SE_HOST_RENDER_ENGINE_H
