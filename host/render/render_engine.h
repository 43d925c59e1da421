// Runs a created module over host-owned buffers, block by block, as the host does: opens it,
// binds every audio pin, reads each input's block from its source, sends pin changes at their
// exact samples, and hands each pin's block and every report to its sinks as they come. Memory
// does not grow with the render's length.
#ifndef SE_HOST_RENDER_ENGINE_H
#define SE_HOST_RENDER_ENGINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "event_schedule.h"
#include "module_description.h"
#include "pin_report.h"
#include "sample_stream.h"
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

// Where a render's samples come from and go. None is owned.
struct RenderStreams {
  // Per audio input pin index; an input without a source reads silence.
  std::map<int32_t, SampleSource*> sources;
  // Per audio pin index, any number of sinks: an input's samples as fed, an output's as made.
  std::multimap<int32_t, SampleSink*> sinks;
  std::vector<ReportSink*> reports;
};

struct RenderSummary {
  uint64_t blocks = 0;
  uint32_t smallest_block = 0;
  uint32_t largest_block = 0;
  uint64_t reports = 0;
};

// Called after each block with the frames done so far.
using RenderProgress = std::function<void(uint32_t done, uint32_t total)>;

// Renders with the module in `host` (created, not opened), described by `pins`, and closes it.
// `changes` are sent in order, each queued before the block that holds its clock; clocks at or
// past the end are never sent. A resume ends the block before it and is sent at its clock, with
// the host's clock set to its host_clock: reports and later stamps follow the host's clock. Answers
// false with the reason in `error` when a source or sink fails; the render stops there.
bool Render(TestHost& host, const std::vector<PinDescription>& pins, const RenderSettings& settings,
            const std::vector<ScheduledChange>& changes, const RenderStreams& streams,
            RenderSummary* summary, std::string* error, const RenderProgress& progress = {});

// A render kept whole in memory, for tests and short renders.
struct RenderRequest {
  RenderSettings settings;
  // Samples per audio input pin index; an input without an entry reads silence. Shorter
  // signals continue with silence.
  std::map<int32_t, std::vector<float>> inputs;
  std::vector<ScheduledChange> changes;
};

struct RenderResult {
  // Per pin index: every sample of each audio pin (inputs as fed, outputs as made); empty for
  // other pins.
  std::vector<std::vector<float>> samples;
  std::vector<PinReport> reports;  // in the order made
  RenderSummary summary;
};

RenderResult Render(TestHost& host, const std::vector<PinDescription>& pins, RenderRequest request);

}  // namespace se_host

#endif  // SE_HOST_RENDER_ENGINE_H
