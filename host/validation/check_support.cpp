/*
 * Prepares zeroed or stream-filled buffers, plays a stream through an opened module block by
 * block, and words the differences between two recorded runs. BuffersHolding builds on BuffersFor,
 * and RunBlocks expects the host to have its buffers already. Clocks are kStartClock plus a stream
 * offset both when playing and when comparing, so a reported clock can be matched to an event.
 */
#include "check_support.h"

#include <cstdio>
#include <cstring>

namespace se_validate {

// The outer vector is indexed by host pin number, so pins that carry no audio keep an empty entry.
PinBuffers BuffersFor(const Subject& subject, std::size_t length) {
  PinBuffers buffers;
  buffers.own.resize(static_cast<std::size_t>(subject.HostPinCount()));
  for (const HostPin& pin : subject.HostPins()) {
    if (pin.audio()) buffers.own[static_cast<std::size_t>(pin.index)].assign(length, 0.0f);
  }
  return buffers;
}

PinBuffers BuffersHolding(const Subject& subject, const Stream& stream) {
  PinBuffers buffers = BuffersFor(subject, stream.frames);
  for (const auto& [pin, samples] : stream.inputs) {
    buffers.own[static_cast<std::size_t>(pin)] = samples;
  }
  return buffers;
}

// Events must be sorted by offset, since sending stops at the first one past the block.
void RunBlocks(se_host::TestHost& host, const Stream& stream, const std::vector<int32_t>& blocks,
               int32_t lead, const std::function<void()>& after_block) {
  uint32_t position = 0;
  std::size_t next_event = 0;
  for (int32_t frames : blocks) {
    const uint32_t end = position + static_cast<uint32_t>(frames);
    // The end is exclusive: with blocks of 64 and 64, an event at offset 64 is sent before the
    // second block.
    while (next_event < stream.events.size() && stream.events[next_event].offset < end) {
      const PinEvent& event = stream.events[next_event++];
      host.AddPinChange(kStartClock + event.offset, event.pin, event.status, event.value);
    }
    host.sample_clock = kStartClock + position;
    host.Process(lead + static_cast<int32_t>(position), frames);
    if (after_block) after_block();
    position = end;
  }
}

// Run `a` is the reference; an output that `b` lacks is skipped.
std::string CompareRuns(const Subject& subject, const RunResult& a, const RunResult& b) {
  for (const auto& [pin, samples] : a.outputs) {
    auto other = b.outputs.find(pin);
    if (other == b.outputs.end()) continue;
    const long at = FirstDifference(samples, other->second);
    if (at >= 0) {
      return subject.PinName(pin) + " sample " + std::to_string(at) + " (clock " +
             std::to_string(kStartClock + static_cast<uint32_t>(at)) + ") is " +
             Bits(other->second[static_cast<std::size_t>(at)]) + " instead of " +
             Bits(samples[static_cast<std::size_t>(at)]);
    }
  }
  const std::size_t common = std::min(a.reports.size(), b.reports.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!(a.reports[i] == b.reports[i])) {
      return "report " + std::to_string(i + 1) + " is " + Describe(b.reports[i]) + " instead of " +
             Describe(a.reports[i]);
    }
  }
  if (a.reports.size() != b.reports.size()) {
    const bool more = b.reports.size() > a.reports.size();
    // With 3 reports against 5, `common` is 3 and index 3 is the first extra one.
    const Report& extra = more ? b.reports[common] : a.reports[common];
    return Counted(b.reports.size(), "report") + " instead of " + std::to_string(a.reports.size()) +
           (more ? "; the first extra one is " : "; missing: ") + Describe(extra);
  }
  return "";
}

std::string Milliseconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, milliseconds < 10.0 ? "%.2f ms" : "%.0f ms", milliseconds);
  return text;
}

std::string Times(std::size_t count) {
  return count == 1 ? "once" : std::to_string(count) + " times";
}

// Zero takes the plural too: "0 reports".
std::string Counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace se_validate
