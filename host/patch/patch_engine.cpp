#include "patch_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio_file.h"
#include "module_opening.h"
#include "output_clearing.h"
#include "seeded_random.h"
#include "signal_source.h"

namespace se_host {
namespace {

// A pin change waiting for the block that holds its clock.
struct PendingChange {
  uint32_t clock;
  int32_t pin;
  int32_t status;
  int32_t value;
};

struct Destination {
  std::size_t module;
  int32_t pin;
  bool delay;
};

struct OutputState {
  int32_t status = PS_STATIC;  // an output that never reported counts as static, as a host takes it
  uint32_t status_clock = 0;   // from where the status holds: a report may name a later clock
  int32_t value = 0;
  std::vector<Destination> to;
  // Samples of the last 2 * block clocks, for wires that deliver them one block late.
  std::vector<float> history;
};

struct FedInput {
  float* buffer;  // the block's first sample
  SampleSource* source;
  // A generated constant: the same samples wherever it is read from, so a sleeping module's need
  // not be read on.
  bool steady;
};

// An input on a wire that delivers its output's samples one block late.
struct DelayedInput {
  float* buffer;  // the block's first sample
  const OutputState* output;
};

// An audio output whose block is kept for the delayed wires from it.
struct KeptOutput {
  const float* buffer;  // the block's first sample
  OutputState* output;
};

struct ModuleState {
  TestHost* host = nullptr;
  const std::vector<PinDescription>* pins = nullptr;
  std::vector<PendingChange> pending;  // in clock order, equal clocks in arrival order
  std::vector<int32_t> delivered;      // by pin: the last status an input was given
  std::vector<OutputState> outputs;    // by pin
  std::vector<int32_t> audio_outputs;
  std::vector<float*> output_buffers;  // by audio output: the block's first sample
  std::vector<FedInput> fed;           // external inputs
  std::vector<DelayedInput> delayed;
  std::vector<KeptOutput> kept;
  // By the patch's taps: an input's written before the module's block, as it was fed; an
  // output's just after it, before a module downstream can write over a buffer it shares.
  std::vector<std::size_t> input_taps;
  std::vector<std::size_t> output_taps;
  std::vector<float> held;  // by pin: the last sample an audio output made
  bool has_run = false;     // nothing is known of a module before its first block
  bool quiet = false;       // after its last block: it may sleep while nothing reaches it
  bool asleep = false;
  bool buffers_held = false;  // its output buffers hold `held` throughout
  bool input_tapped = false;  // an input of it is written to a file
  const std::vector<ReportSink*>* sinks = nullptr;
  ModuleRunSummary summary;
};

// Samples travel as bytes: a float copied through the x87 FPU would lose signaling NaNs.
void CopySamples(float* to, const float* from, std::size_t count) {
  if (count > 0) std::memcpy(to, from, count * sizeof(float));
}

// A history kept as a ring: sample t of the render lies at t modulo its size. At most its size
// is read or written at once, in two pieces where the ring wraps.
void ReadRing(const std::vector<float>& ring, uint64_t at, float* to, std::size_t count) {
  if (count == 0) return;
  const std::size_t start = static_cast<std::size_t>(at % ring.size());
  const std::size_t first = std::min(count, ring.size() - start);
  CopySamples(to, ring.data() + start, first);
  CopySamples(to + first, ring.data(), count - first);
}

void WriteRing(std::vector<float>& ring, uint64_t at, const float* from, std::size_t count) {
  if (count == 0) return;
  const std::size_t start = static_cast<std::size_t>(at % ring.size());
  const std::size_t first = std::min(count, ring.size() - start);
  CopySamples(ring.data() + start, from, first);
  CopySamples(ring.data(), from + first, count - first);
}

bool IsAudio(const PinDescription& pin) { return pin.datatype == DT_AUDIO; }

// A status that promises the samples do not move: static, or changed once and since delivered.
bool Resting(int32_t status) { return status == PS_STATIC || status == PS_CHANGED_ONCE; }

// Queues a change in clock order, after those of its clock. A change from a wire that repeats
// the last one queued for its pin at its clock says nothing new and is dropped: a loop of modules
// that report every output on every change would otherwise double its changes every time round.
// The schedule's changes all go, as render sends them.
void Enqueue(ModuleState& module, const PendingChange& change, bool from_wire) {
  auto at = std::upper_bound(
      module.pending.begin(), module.pending.end(), change.clock,
      [](uint32_t clock, const PendingChange& queued) { return clock < queued.clock; });
  for (auto before = at;
       from_wire && before != module.pending.begin() && (before - 1)->clock == change.clock;) {
    --before;
    if (before->pin != change.pin) continue;
    if (before->status == change.status && before->value == change.value) return;
    break;
  }
  module.pending.insert(at, change);
}

class Engine {
 public:
  Engine(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
         const PatchRequest& request, const PatchStreams& streams)
      : m_patch(patch), m_request(request), m_streams(streams), m_settings(request.settings) {
    m_offset = static_cast<std::size_t>(std::max(m_settings.buffer_offset, 0));
    m_largest = static_cast<uint32_t>(std::max(m_settings.block_size, 1));
    m_modules.resize(hosts.size());
    for (std::size_t m = 0; m < hosts.size(); ++m) {
      ModuleState& module = m_modules[m];
      module.host = hosts[m];
      module.pins = &patch.pins[m];
      const std::size_t pins = module.pins->size();
      module.delivered.assign(pins, PS_STATIC);
      module.outputs.resize(pins);
      module.held.assign(pins, 0.0f);
      for (const PinDescription& pin : *module.pins) {
        if (IsAudio(pin) && pin.direction == DIR_OUT) module.audio_outputs.push_back(pin.index);
      }
      module.host->sample_clock = 0;
      module.host->pin_count = static_cast<int32_t>(pins);
      module.host->AllocateBuffers(m_offset + m_largest);
      for (int32_t pin : module.audio_outputs) module.output_buffers.push_back(BlockStart(m, pin));
      if (m < streams.reports.size()) module.sinks = &streams.reports[m];
    }
    for (const PatchWire& wire : patch.wires) {
      OutputState& output = Output(wire.from);
      output.to.push_back(Destination{wire.to.module, wire.to.pin, wire.delay});
      if (wire.delay) {
        const bool audio =
            IsAudio(patch.pins[wire.from.module][static_cast<std::size_t>(wire.from.pin)]);
        if (output.history.empty() && audio) {
          m_modules[wire.from.module].kept.push_back(
              KeptOutput{BlockStart(wire.from.module, wire.from.pin), &output});
        }
        output.history.assign(2 * static_cast<std::size_t>(m_largest), 0.0f);
        m_modules[wire.to.module].delayed.push_back(
            DelayedInput{BlockStart(wire.to.module, wire.to.pin), &output});
      }
    }
    for (std::size_t t = 0; t < patch.taps.size(); ++t) {
      const PatchPin& pin = patch.taps[t].pin;
      ModuleState& module = m_modules[pin.module];
      if (patch.pins[pin.module][static_cast<std::size_t>(pin.pin)].direction == DIR_IN) {
        module.input_tapped = true;
        module.input_taps.push_back(t);
      } else {
        module.output_taps.push_back(t);
      }
    }
    QueueInitialStatuses();
  }

  bool Run(PatchSummary* summary, std::string* error, const RenderProgress& progress) {
    m_error = error;
    for (const PatchFeedSource& feed : m_request.feeds) {
      m_sources.push_back(OpenPatchFeed(feed, m_settings.sample_rate, m_settings.frames, m_error));
      if (!m_sources.back()) return Finish(summary, false);
      m_modules[feed.pin.module].fed.push_back(FedInput{BlockStart(feed.pin.module, feed.pin.pin),
                                                        m_sources.back().get(),
                                                        feed.generated && feed.constant});
    }
    for (std::size_t m : m_patch.order) Open(m);
    for (const PatchTap& tap : m_patch.taps) m_taps.push_back(Buffer(tap.pin));
    SeededRandom split(m_settings.seed);
    uint32_t clock = 0;
    while (m_ok && clock < m_settings.frames) {
      uint32_t frames = m_settings.random_split ? split.Between(1, m_largest) : m_largest;
      frames = std::min(frames, m_settings.frames - clock);
      for (std::size_t m : m_patch.order) Block(m, clock, frames);
      ++m_blocks;
      clock += frames;
      if (progress) progress(clock, m_settings.frames);
    }
    return Finish(summary, m_ok);
  }

 private:
  bool Finish(PatchSummary* summary, bool ok) {
    summary->modules.clear();
    for (ModuleState& module : m_modules) {
      module.host->Close();
      summary->modules.push_back(std::move(module.summary));
    }
    summary->blocks = m_blocks;
    return ok;
  }

  OutputState& Output(const PatchPin& pin) {
    return m_modules[pin.module].outputs[static_cast<std::size_t>(pin.pin)];
  }

  void WriteTaps(const std::vector<std::size_t>& taps, uint32_t frames) {
    for (std::size_t t : taps) {
      if (t >= m_streams.taps.size()) continue;
      for (SampleSink* sink : m_streams.taps[t]) {
        m_ok = m_ok && sink->Write(m_taps[t], frames, m_error);
      }
    }
  }

  // Where the pin's samples of the current block start: an input wired without a delay reads
  // its output's buffer itself.
  float* Buffer(const PatchPin& pin) {
    for (const PatchWire& wire : m_patch.wires) {
      if (wire.to == pin && !wire.delay) return Buffer(wire.from);
    }
    return BlockStart(pin.module, pin.pin);
  }

  // Where the block starts in the module's own buffer for the pin.
  float* BlockStart(std::size_t m, int32_t pin) {
    return m_modules[m].host->Buffer(pin).data() + m_offset;
  }

  // The statuses of clock 0 first, then the schedule.
  void QueueInitialStatuses() {
    for (const PatchToldStatus& told : PatchInitialStatuses(m_patch, m_request.feeds)) {
      m_modules[told.pin.module].pending.push_back(PendingChange{0, told.pin.pin, told.status, 0});
    }
    for (std::size_t m = 0; m < m_modules.size(); ++m) {
      ModuleState& module = m_modules[m];
      for (const ScheduledChange& change : m_patch.changes[m]) {
        Enqueue(module, PendingChange{change.clock, change.pin, change.status, change.value},
                false);
      }
    }
  }

  void Open(std::size_t m) {
    ModuleState& module = m_modules[m];
    OpeningSettings opening;
    opening.pin_count = static_cast<int32_t>(module.pins->size());
    opening.sample_rate = static_cast<float>(m_settings.sample_rate);
    opening.block_size = static_cast<int32_t>(m_largest);
    std::vector<AudioBuffer> audio;
    for (const PinDescription& pin : *module.pins) {
      // Buffer position 0, where the module's variable points.
      if (IsAudio(pin)) {
        audio.push_back({pin.index, Buffer(PatchPin{m, pin.index}) - m_offset, pin.has_variable});
      }
    }
    OpenAsHost(*module.host, opening, audio);
    TakeReports(m, 0, 0);
  }

  void Block(std::size_t m, uint32_t clock, uint32_t frames) {
    ModuleState& module = m_modules[m];
    const uint32_t end = clock + frames;
    const bool due = !module.pending.empty() && module.pending.front().clock < end;
    if (m_request.sleep && module.quiet && !due) {
      Sleep(module, clock, frames);
      return;
    }
    TestHost& host = *module.host;
    const auto started = m_request.timed ? std::chrono::steady_clock::now()
                                         : std::chrono::steady_clock::time_point{};
    host.sample_clock = clock;
    if (module.asleep) {
      // A host that stopped calling a module gives it the clock again before anything else.
      host.Dispatch(OP_RESUME);
      module.asleep = false;
    }
    FeedInputs(module, clock, frames, false);
    WriteTaps(module.input_taps, frames);
    for (float* buffer : module.output_buffers) ClearOutputSamples(buffer, frames);
    module.buffers_held = false;
    if (due) TakeDueChanges(module, clock, end);

    // Buffer position 0 lies `offset` samples before the block's first sample.
    host.block_start = clock - static_cast<uint32_t>(m_offset);
    host.Process(static_cast<int32_t>(m_offset), static_cast<int32_t>(frames));
    if (m_request.timed) {
      module.summary.seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    ++module.summary.blocks_run;
    module.has_run = true;
    TakeReports(m, clock, end);
    KeepHistory(module, clock, frames);
    WriteTaps(module.output_taps, frames);
    if (!m_request.sleep) return;
    // What the outputs hold while the module sleeps: nothing reads it otherwise.
    for (std::size_t o = 0; o < module.audio_outputs.size(); ++o) {
      module.held[static_cast<std::size_t>(module.audio_outputs[o])] =
          module.output_buffers[o][frames - 1];
    }
    module.quiet = Quiet(module, end);
  }

  // Queues on the module the pending changes of the block that ends before `end`.
  void TakeDueChanges(ModuleState& module, uint32_t clock, uint32_t end) {
    std::size_t taken = 0;
    for (; taken < module.pending.size() && module.pending[taken].clock < end; ++taken) {
      const PendingChange& change = module.pending[taken];
      module.host->AddPinChange(std::max(change.clock, clock), change.pin, change.status,
                                change.value);
      if (change.pin >= 0 && static_cast<std::size_t>(change.pin) < module.delivered.size()) {
        module.delivered[static_cast<std::size_t>(change.pin)] = change.status;
      }
    }
    module.pending.erase(module.pending.begin(), module.pending.begin() + taken);
  }

  void Sleep(ModuleState& module, uint32_t clock, uint32_t frames) {
    module.asleep = true;
    ++module.summary.blocks_slept;
    auto& slept = module.summary.slept;
    if (!slept.empty() && slept.back().second == clock) {
      slept.back().second = clock + frames;
    } else {
      slept.emplace_back(clock, clock + frames);
    }
    // Nothing else writes an output's buffer, so holding it once lasts the whole sleep.
    if (!module.buffers_held) {
      for (int32_t pin : module.audio_outputs) {
        std::vector<float>& buffer = module.host->Buffer(pin);
        std::fill(buffer.begin(), buffer.end(), module.held[static_cast<std::size_t>(pin)]);
      }
      module.buffers_held = true;
    }
    FeedInputs(module, clock, frames, true);
    KeepHistory(module, clock, frames);
    WriteTaps(module.input_taps, frames);
    WriteTaps(module.output_taps, frames);
  }

  // Every input rests, every output rests as reported and has made the sample its report names
  // (all before `clock`), and nothing waits in the module's queue.
  bool Quiet(ModuleState& module, uint32_t clock) {
    for (const PinDescription& pin : *module.pins) {
      const std::size_t i = static_cast<std::size_t>(pin.index);
      if (pin.direction == DIR_IN && !Resting(module.delivered[i])) return false;
      const OutputState& output = module.outputs[i];
      if (pin.direction == DIR_OUT && !(Resting(output.status) && output.status_clock < clock)) {
        return false;
      }
    }
    return module.host->QueueEmpty();
  }

  // Reads the block of every file and signal and of each delayed wire. While the module sleeps,
  // files and signals are read on all the same, to be where the patch is when it wakes, and all
  // of them are written to its buffers only for a tapped input, which shows what it was fed.
  void FeedInputs(ModuleState& module, uint32_t clock, uint32_t frames, bool asleep) {
    const bool shown = !asleep || module.input_tapped;
    for (const FedInput& input : module.fed) {
      if (input.steady && !shown) continue;
      m_ok = m_ok && input.source->Read(input.buffer, frames, m_error);
    }
    if (!shown) return;
    const uint32_t delay = m_largest;
    for (const DelayedInput& input : module.delayed) {
      // Silence before the first block has gone by.
      const uint32_t silent = clock < delay ? std::min(delay - clock, frames) : 0;
      std::fill(input.buffer, input.buffer + silent, 0.0f);
      ReadRing(input.output->history, uint64_t{clock} + silent - delay, input.buffer + silent,
               frames - silent);
    }
  }

  void KeepHistory(ModuleState& module, uint32_t clock, uint32_t frames) {
    for (const KeptOutput& kept : module.kept) {
      WriteRing(kept.output->history, clock, kept.buffer, frames);
    }
  }

  // Keeps the block's reports and passes each output's on to the inputs wired to it: a status or
  // a transmitted value at its clock, a value (which carries none) at the next block's start.
  void TakeReports(std::size_t m, uint32_t clock, uint32_t end) {
    ModuleState& module = m_modules[m];
    if (module.host->Calls().empty()) return;
    for (const PinReport& report : ReportsAmong(module.host->Calls(), clock)) {
      ++module.summary.report_count;
      if (module.sinks) {
        for (ReportSink* sink : *module.sinks) m_ok = m_ok && sink->Take(report, m_error);
      }
      Forward(module, report, report.clock_given ? std::max(report.clock, clock) : end);
    }
    module.host->ClearCalls();
  }

  void Forward(ModuleState& module, const PinReport& report, uint32_t clock) {
    if (report.index < 0 || static_cast<std::size_t>(report.index) >= module.outputs.size()) {
      return;
    }
    if ((*module.pins)[static_cast<std::size_t>(report.index)].direction != DIR_OUT) return;
    OutputState& output = module.outputs[static_cast<std::size_t>(report.index)];
    if (report.opcode == HC_PIN_STATUS) {
      output.status = report.value;
      output.status_clock = clock;
    } else {
      output.value = report.value;
    }
    for (const Destination& to : output.to) {
      const uint64_t at = uint64_t{clock} + (to.delay ? m_largest : 0);
      if (at >= m_settings.frames) continue;
      Enqueue(m_modules[to.module],
              PendingChange{static_cast<uint32_t>(at), to.pin, output.status, output.value}, true);
    }
  }

  const ResolvedPatch& m_patch;
  const PatchRequest& m_request;
  const PatchStreams& m_streams;
  const RenderSettings m_settings;
  std::size_t m_offset = 0;
  uint32_t m_largest = 1;
  std::vector<ModuleState> m_modules;
  std::vector<std::unique_ptr<SampleSource>> m_sources;  // by feed
  std::vector<const float*> m_taps;                      // by the patch's taps
  uint64_t m_blocks = 0;
  bool m_ok = true;
  std::string* m_error = nullptr;
};

// Samples held by the feed, which outlives the run: read in place, not copied.
class HeldSamplesSource : public SampleSource {
 public:
  explicit HeldSamplesSource(const std::vector<float>& samples) : m_samples(samples) {}
  bool Read(float* samples, uint32_t frames, std::string*) override {
    const std::size_t left = m_samples.size() - std::min(m_read, m_samples.size());
    const std::size_t copied = std::min<std::size_t>(frames, left);
    CopySamples(samples, m_samples.data() + m_read, copied);
    std::fill(samples + copied, samples + frames, 0.0f);
    m_read += copied;
    return true;
  }

 private:
  const std::vector<float>& m_samples;
  std::size_t m_read = 0;
};

}  // namespace

std::vector<PatchToldStatus> PatchInitialStatuses(const ResolvedPatch& patch,
                                                  const std::vector<PatchFeedSource>& feeds) {
  std::vector<PatchToldStatus> statuses;
  for (std::size_t m = 0; m < patch.pins.size(); ++m) {
    for (const PinDescription& pin : patch.pins[m]) {
      if (!IsAudio(pin) || pin.direction != DIR_IN) continue;
      const PatchPin at{m, pin.index};
      bool told = false;
      for (const ScheduledChange& change : patch.changes[m]) {
        told |= change.clock == 0 && change.pin == pin.index;
      }
      for (const PatchWire& wire : patch.wires) told |= wire.to == at;
      if (told) continue;
      int32_t status = PS_STATIC;
      for (const PatchFeedSource& feed : feeds) {
        if (feed.pin == at && !feed.constant) status = PS_STREAMING;
      }
      statuses.push_back({at, status});
    }
  }
  return statuses;
}

std::unique_ptr<SampleSource> OpenPatchFeed(const PatchFeedSource& feed, int32_t sample_rate,
                                            uint32_t frames, std::string* error) {
  if (feed.generated) return std::make_unique<SignalSource>(feed.wave, sample_rate, feed.seed);
  if (feed.file.empty()) return std::make_unique<HeldSamplesSource>(feed.samples);
  std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(feed.file, feed.channel, error);
  if (reader) reader->LimitTo(frames);
  return reader;
}

bool RunPatch(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
              const PatchRequest& request, const PatchStreams& streams, PatchSummary* summary,
              std::string* error, const RenderProgress& progress) {
  Engine engine(hosts, patch, request, streams);
  return engine.Run(summary, error, progress);
}

PatchResult RunPatch(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
                     const PatchRequest& request, const RenderProgress& progress) {
  PatchResult result;
  std::vector<SampleVectorSink> tapped(patch.taps.size());
  std::vector<ReportList> reports(hosts.size());
  PatchStreams streams;
  for (SampleVectorSink& sink : tapped) streams.taps.push_back({&sink});
  for (ReportList& list : reports) streams.reports.push_back({&list});
  uint32_t done = 0;
  const RenderProgress each_block = [&](uint32_t now, uint32_t total) {
    result.block_sizes.push_back(now - done);
    done = now;
    if (progress) progress(now, total);
  };
  PatchSummary summary;
  RunPatch(hosts, patch, request, streams, &summary, &result.error, each_block);
  for (SampleVectorSink& sink : tapped) result.tapped.push_back(std::move(sink.samples));
  for (std::size_t m = 0; m < summary.modules.size(); ++m) {
    ModuleRunResult module;
    static_cast<ModuleRunSummary&>(module) = std::move(summary.modules[m]);
    module.reports = std::move(reports[m].reports);
    result.modules.push_back(std::move(module));
  }
  return result;
}

}  // namespace se_host
