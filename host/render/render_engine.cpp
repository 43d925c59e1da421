/*
 * Runs a module in a test host over a whole render, block by block. Render opens the host, then
 * for each block fills the inputs, queues due events, processes, and hands samples and reports to
 * the sinks. Time is kept as the render's own position, and a shift added to it gives the host's
 * clock. A failing source or sink ends the loop, but the host is still closed. The second Render
 * wraps the first for callers that want everything in memory.
 */
#include "render_engine.h"

#include <algorithm>
#include <memory>

#include "module_opening.h"
#include "output_clearing.h"
#include "seeded_random.h"

namespace se_host {
namespace {

bool IsAudio(const PinDescription& pin) { return pin.datatype == DT_AUDIO; }

// After a sink fails no further one is called in this pass, but the remaining reports are still
// counted and the calls cleared, so the next pass does not meet them again.
bool PassReports(TestHost& host, uint32_t block_clock, const RenderStreams& streams,
                 RenderSummary* summary, std::string* error) {
  bool ok = true;
  for (const PinReport& report : ReportsAmong(host.Calls(), block_clock)) {
    ++summary->reports;
    for (ReportSink* sink : streams.reports) ok = ok && sink->Take(report, error);
  }
  host.ClearCalls();
  return ok;
}

bool Pass(const RenderStreams& streams, int32_t pin, const float* samples, uint32_t frames,
          std::string* error) {
  const auto [first, last] = streams.sinks.equal_range(pin);
  for (auto sink = first; sink != last; ++sink) {
    if (!sink->second->Write(samples, frames, error)) return false;
  }
  return true;
}

}  // namespace

bool Render(TestHost& host, const std::vector<PinDescription>& pins, const RenderSettings& settings,
            const std::vector<ScheduledChange>& changes, const RenderStreams& streams,
            RenderSummary* summary, std::string* error, const RenderProgress& progress) {
  *summary = RenderSummary();
  const std::size_t offset = static_cast<std::size_t>(std::max(settings.buffer_offset, 0));
  // At least 1, because a block of no frames would leave the clock standing and the loop endless.
  const uint32_t largest = static_cast<uint32_t>(std::max(settings.block_size, 1));

  OpeningSettings opening;
  opening.pin_count = static_cast<int32_t>(pins.size());
  opening.sample_rate = static_cast<float>(settings.sample_rate);
  opening.block_size = static_cast<int32_t>(largest);
  host.pin_count = opening.pin_count;  // one buffer per host pin
  host.AllocateBuffers(offset + largest);
  std::vector<AudioBuffer> audio;
  std::vector<int32_t> inputs, outputs;
  for (const PinDescription& pin : pins) {
    if (!IsAudio(pin)) continue;
    // Pointers into the host's buffers are taken here, so the buffers must be allocated first and
    // at full size, offset included.
    audio.push_back({pin.index, host.Buffer(pin.index).data(), pin.has_variable});
    (pin.direction == DIR_IN ? inputs : outputs).push_back(pin.index);
  }
  OpenAsHost(host, opening, audio);
  bool ok = PassReports(host, 0, streams, summary, error);

  // The resumes: a block ends at each, and it is sent between blocks; the changes at its clock
  // go out after it, stamped with the host's new clock.
  std::vector<std::size_t> resumes;
  // Kept in the order of changes, and only the next one is looked at, so changes must be sorted by
  // clock for a block to end at each resume.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (changes[i].kind == TimedEvent::Kind::kResume) resumes.push_back(i);
  }
  std::size_t next_resume = 0;
  // The host's clock less the render's position: 0 until a resume moves the host's clock.
  uint32_t shift = 0;

  SeededRandom split(settings.seed);
  std::size_t next_change = 0;
  uint32_t clock = 0;
  while (ok && clock < settings.frames) {
    while (next_resume < resumes.size() && changes[resumes[next_resume]].clock <= clock) {
      const ScheduledChange& resume = changes[resumes[next_resume++]];
      // A resume at position 1000 with host clock 5000 gives a shift of 4000, so position 1256 is
      // host clock 5256. A host clock below the position works as well, since the unsigned sum
      // wraps back.
      shift = resume.host_clock - clock;
      host.sample_clock = resume.host_clock;
      host.block_start = resume.host_clock - static_cast<uint32_t>(offset);
      host.Dispatch(OP_RESUME);
      ok = PassReports(host, clock + shift, streams, summary, error);
    }
    uint32_t frames = settings.random_split ? split.Between(1, largest) : largest;
    frames = std::min(frames, settings.frames - clock);
    if (next_resume < resumes.size()) {
      // At least 1, since the loop above has sent every resume up to this clock. From 768 with a
      // resume at 900, a block of 512 is cut to 132.
      frames = std::min(frames, changes[resumes[next_resume]].clock - clock);
    }

    for (int32_t pin : inputs) {
      float* buffer = host.Buffer(pin).data() + offset;
      const auto source = streams.sources.find(pin);
      if (source == streams.sources.end()) {
        std::fill(buffer, buffer + frames, 0.0f);
      } else if (!source->second->Read(buffer, frames, error)) {
        ok = false;
        break;
      }
      // Passed on before the block: a module may write over an input's buffer.
      if (!Pass(streams, pin, buffer, frames, error)) {
        ok = false;
        break;
      }
    }
    // The breaks above leave only the pin loop; this one keeps a block with missing input from
    // being processed.
    if (!ok) break;
    for (int32_t pin : outputs) ClearOutputSamples(host.Buffer(pin).data() + offset, frames);
    QueueDueEvents(host, changes, &next_change, clock, frames, shift);

    host.sample_clock = clock + shift;
    // Buffer position 0 lies `offset` samples before the block's first sample.
    host.block_start = clock + shift - static_cast<uint32_t>(offset);
    host.Process(static_cast<int32_t>(offset), static_cast<int32_t>(frames));
    ok = PassReports(host, clock + shift, streams, summary, error);
    for (int32_t pin : outputs) {
      ok = ok && Pass(streams, pin, host.Buffer(pin).data() + offset, frames, error);
    }
    // Counted even when passing on its output failed, since the module has processed the block.
    summary->smallest_block =
        summary->blocks == 0 ? frames : std::min(summary->smallest_block, frames);
    summary->largest_block = std::max(summary->largest_block, frames);
    ++summary->blocks;
    clock += frames;
    if (progress) progress(clock, settings.frames);
  }
  host.Close();
  return ok;
}

RenderResult Render(TestHost& host, const std::vector<PinDescription>& pins,
                    RenderRequest request) {
  RenderStreams streams;
  std::vector<std::unique_ptr<SampleVectorSource>> sources;
  // Indexed by pin index, so each audio pin's index must be below pins.size().
  std::vector<std::unique_ptr<SampleVectorSink>> sinks(pins.size());
  for (auto& [pin, samples] : request.inputs) {
    sources.push_back(std::make_unique<SampleVectorSource>(std::move(samples)));
    streams.sources[pin] = sources.back().get();
  }
  for (const PinDescription& pin : pins) {
    if (!IsAudio(pin)) continue;
    sinks[static_cast<std::size_t>(pin.index)] = std::make_unique<SampleVectorSink>();
    streams.sinks.insert({pin.index, sinks[static_cast<std::size_t>(pin.index)].get()});
  }
  ReportList reports;
  streams.reports.push_back(&reports);
  RenderResult result;
  std::string error;  // memory sources and sinks do not fail
  Render(host, pins, request.settings, request.changes, streams, &result.summary, &error);
  result.samples.resize(pins.size());
  for (std::size_t pin = 0; pin < pins.size(); ++pin) {
    // Pins that are not audio keep an empty vector.
    if (sinks[pin]) result.samples[pin] = std::move(sinks[pin]->samples);
  }
  result.reports = std::move(reports.reports);
  return result;
}

}  // namespace se_host
