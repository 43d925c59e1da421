// Checks of status reports: an output reported static or changed once holds its value until its
// next report, and a module let sleep while everything about it rests makes what it makes when
// run every block.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
constexpr uint32_t kStatusFrames = 4096;

// Constant as a host holds a signal: the same bits, except that the two zeros are one value.
bool SameHeldValue(float a, float b) {
  uint32_t bits_a, bits_b;
  std::memcpy(&bits_a, &a, sizeof bits_a);
  std::memcpy(&bits_b, &b, sizeof bits_b);
  return bits_a == bits_b || (a == 0.0f && b == 0.0f);
}

// Every input streams, then all of them rest together (static, then changed once), so that a
// module whose outputs follow may be let sleep; other inputs get one change at the start.
Stream RestingStream(const Subject& subject, std::mt19937_64& random) {
  const uint32_t kChanges[] = {0, 700, 1900, 2500, 3300};
  const int32_t kStatuses[] = {PS_STREAMING, PS_STATIC, PS_STREAMING, PS_CHANGED_ONCE, PS_STATIC};
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const float kHeld[] = {0.0f, 1.0f, 0.5f, -2.0f};
  Stream stream;
  stream.frames = kStatusFrames;
  for (const HostPin& pin : subject.HostPins()) {
    if (pin.direction != DIR_IN) continue;
    if (!pin.audio()) {
      stream.events.push_back({0, pin.index, PS_STATIC, static_cast<int32_t>(random() % 100)});
      continue;
    }
    std::vector<float> samples(kStatusFrames);
    for (std::size_t c = 0; c < std::size(kChanges); ++c) {
      const uint32_t end = c + 1 < std::size(kChanges) ? kChanges[c + 1] : kStatusFrames;
      const float held = kHeld[random() % std::size(kHeld)];
      for (uint32_t at = kChanges[c]; at < end; ++at) {
        samples[at] = kStatuses[c] == PS_STREAMING ? noise(random) : held;
      }
      stream.events.push_back({kChanges[c], pin.index, kStatuses[c], 0});
    }
    stream.inputs[pin.index] = std::move(samples);
  }
  std::stable_sort(stream.events.begin(), stream.events.end(),
                   [](const PinEvent& a, const PinEvent& b) { return a.offset < b.offset; });
  return stream;
}

bool Resting(int32_t status) { return status == PS_STATIC || status == PS_CHANGED_ONCE; }

// `stream` through a new module as a host that lets modules sleep runs it: a block is skipped
// when every input's last status and every output's last report rest, and the module has made
// the sample each report names (an output never reported counts as static), the module's queue is
// empty and no change falls in the block; the outputs then hold their last sample. Before the first
// block after a sleep the module gets OP_RESUME at the block's clock. Answers the blocks skipped.
std::optional<std::size_t> RunAsleep(const Subject& subject, const Stream& stream,
                                     const std::vector<int32_t>& blocks, RunResult* result,
                                     std::string* error) {
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, stream.frames);
  for (const auto& [pin, samples] : stream.inputs) {
    std::copy_n(samples.begin(), std::min<std::size_t>(samples.size(), stream.frames),
                buffers.own[static_cast<std::size_t>(pin)].begin());
  }
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, error)) return std::nullopt;
  // By pin: the last status an input was given or an output reported, and its clock.
  std::map<int32_t, std::pair<int32_t, uint32_t>> statuses;
  const auto take_reports = [&] {
    for (const Report& report : ReportsAmong(host.Calls())) {
      result->reports.push_back(report);
      if (report.opcode == HC_PIN_STATUS) statuses[report.index] = {report.value, report.clock};
    }
    host.ClearCalls();
  };
  take_reports();
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  std::size_t next = 0, skipped = 0;
  uint32_t position = 0;
  bool quiet = false, asleep = false;
  for (int32_t frames : blocks) {
    const uint32_t end = position + static_cast<uint32_t>(frames);
    const bool due = next < stream.events.size() && stream.events[next].offset < end;
    if (quiet && !due) {
      for (int32_t pin : outputs) {
        float* buffer = buffers.Address(pin);
        std::fill(buffer + position, buffer + end, position > 0 ? buffer[position - 1] : 0.0f);
      }
      ++skipped;
      asleep = true;
      position = end;
      continue;
    }
    host.sample_clock = kStartClock + position;
    if (asleep) host.Dispatch(OP_RESUME);
    asleep = false;
    host.ClearCalls();
    for (; next < stream.events.size() && stream.events[next].offset < end; ++next) {
      const PinEvent& event = stream.events[next];
      host.AddPinChange(kStartClock + event.offset, event.pin, event.status, event.value);
      statuses[event.pin] = {event.status, kStartClock + event.offset};
    }
    host.Process(static_cast<int32_t>(position), frames);
    take_reports();
    // A status reported for a later clock rests only once the module has made that sample.
    quiet = std::all_of(statuses.begin(), statuses.end(),
                        [end](const auto& pin) {
                          return Resting(pin.second.first) && pin.second.second < kStartClock + end;
                        }) &&
            host.QueueEmpty();
    host.ClearCalls();
    position = end;
  }
  for (int32_t pin : outputs) {
    const float* address = buffers.Address(pin);
    result->outputs[pin].assign(address, address + stream.frames);
  }
  host.Close();
  return skipped;
}

}  // namespace

CheckResult StatusSleepEquivalence(const Subject& subject, const CheckContext& context) {
  if (subject.Pins(DIR_OUT, true).empty()) return Skipped("the module has no audio output");
  std::mt19937_64 random(context.seed);
  const Stream stream = RestingStream(subject, random);
  std::size_t skipped = 0, blocks = 0;
  for (const std::vector<int32_t>& split :
       {FixedBlocks(kStatusFrames, 64), RandomBlocks(kStatusFrames, 256, random)}) {
    std::string error;
    Step("running every block");
    const auto every = RunStream(subject, stream, Split(split), &error);
    if (!every) return Failed(error);
    Step("skipping the blocks where the module rests");
    RunResult asleep;
    const auto slept = RunAsleep(subject, stream, split, &asleep, &error);
    if (!slept) return Failed(error);
    const std::string difference = CompareRuns(subject, *every, asleep);
    if (!difference.empty()) {
      return Failed("with " + std::to_string(*slept) + " of " + std::to_string(split.size()) +
                    " blocks skipped while its inputs and outputs rested (and OP_RESUME before "
                    "the next), " +
                    difference +
                    "; a host may stop calling a module whose inputs and outputs rest, so what "
                    "it computes must not move while they do");
    }
    skipped += *slept;
    blocks += split.size();
  }
  if (skipped == 0) {
    return Passed("never let sleep in " + std::to_string(blocks) +
                  " blocks: its outputs or its own queue never rested while its inputs did");
  }
  return Passed("the same bits and reports with " + std::to_string(skipped) + " of " +
                std::to_string(blocks) + " blocks skipped while the module rested");
}

CheckResult StatusHonesty(const Subject& subject, const CheckContext& context) {
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (outputs.empty()) return Skipped("the module has no audio output");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kStatusFrames, random);
  Step("running inputs whose samples agree with their statuses");
  std::string error;
  const auto run =
      RunStream(subject, stream, Split(RandomBlocks(kStatusFrames, 512, random)), &error);
  if (!run) return Failed(error);

  std::size_t held = 0;
  for (int32_t output : outputs) {
    const std::vector<float>& samples = run->outputs.at(output);
    // Before its first report an output counts as static: that is how the host starts it.
    std::vector<std::pair<uint32_t, int32_t>> claims = {{0, PS_STATIC}};
    for (const Report& report : run->reports) {
      if (report.opcode != HC_PIN_STATUS || report.index != output) continue;
      const uint32_t offset = report.clock - kStartClock;
      if (offset >= kStatusFrames) continue;
      claims.push_back({std::max(offset, claims.back().first), report.value});
    }
    for (std::size_t k = 0; k < claims.size(); ++k) {
      const auto [from, status] = claims[k];
      if (status != PS_STATIC && status != PS_CHANGED_ONCE) continue;
      const uint32_t to = k + 1 < claims.size() ? claims[k + 1].first : kStatusFrames;
      for (uint32_t at = from + 1; at < to; ++at) {
        if (SameHeldValue(samples[at], samples[from])) continue;
        const std::string claim = k == 0 ? std::string("was never reported and so counts as static")
                                         : std::string("was reported ") +
                                               (status == PS_STATIC ? "static" : "changed once") +
                                               " at clock " + std::to_string(kStartClock + from);
        return Failed(subject.PinName(output) + " " + claim + ", yet its sample at clock " +
                      std::to_string(kStartClock + at) + " is " + Bits(samples[at]) + " after " +
                      Bits(samples[from]) + "; a host may stop processing a static signal");
      }
      ++held;
    }
  }
  return Passed(std::to_string(held) + " static or changed-once " +
                (held == 1 ? "stretch" : "stretches") + " of " +
                Counted(outputs.size(), "audio output") +
                " held their value until the "
                "next report");
}

}  // namespace se_validate
