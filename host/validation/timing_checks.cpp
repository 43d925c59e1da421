// Checks of time: pin changes are handled at their exact clocks, and an output reported static
// or changed once holds its value until its next report.
#include <algorithm>
#include <cstring>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

// Run length in samples for both checks, used as an exclusive bound: the sample offsets examined
// run from 0 to 4095.
constexpr uint32_t kFrames = 4096;

// Constant as a host holds a signal: the same bits, except that the two zeros are one value.
bool SameHeldValue(float a, float b) {
  // Bits are compared because a == b is false for two NaNs, so an output holding one NaN pattern
  // would look as if it changed on every sample.
  uint32_t bits_a, bits_b;
  std::memcpy(&bits_a, &a, sizeof bits_a);
  std::memcpy(&bits_b, &b, sizeof bits_b);
  return bits_a == bits_b || (a == 0.0f && b == 0.0f);
}

}  // namespace

// Sends pin changes at known clocks and compares the clock and block of each report that comes
// back with them. The first mismatch ends the check with a failure.
CheckResult EventsExactClock(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  std::mt19937_64 random(context.seed);
  // The stream and then the block sizes are drawn from one generator, so swapping these two lines
  // would give a seed a different run.
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const Layout layout = Split(RandomBlocks(kFrames, 512, random));
  if (stream.events.empty()) return Skipped("the module has no input to send pin changes to");
  Step("running pin changes at random clocks over random blocks");
  std::string error;
  const auto run = RunStream(subject, stream, layout, &error);
  if (!run) return Failed(error);

  // The binary searches below need ascending clocks, so this relies on stream.events being ordered
  // by offset.
  std::vector<uint32_t> due;
  for (const PinEvent& event : stream.events) due.push_back(kStartClock + event.offset);
  // Holds one entry more than there are blocks, so block + 1 is valid for the last block too.
  // Blocks of 100 and 50 frames give the start clock, then start + 100 and start + 150.
  std::vector<uint32_t> block_starts = {kStartClock};
  for (int32_t frames : layout.blocks) {
    block_starts.push_back(block_starts.back() + static_cast<uint32_t>(frames));
  }
  // A module with events of its own may report at their clocks too; every report still
  // comes in the block that holds its clock, and a transmitted value is never stamped before it.
  std::size_t timed = 0;
  // The index i is shared with run->report_blocks, which gives the block in which each report
  // arrived, so neither list may be filtered alone.
  for (std::size_t i = 0; i < run->reports.size(); ++i) {
    const Report& report = run->reports[i];
    if (report.opcode == HC_PIN_VALUE) continue;
    ++timed;
    // An exact match with a sent change is demanded only when the module queued no events of its
    // own, since those may fall on other clocks.
    if (!run->own_events && !std::binary_search(due.begin(), due.end(), report.clock)) {
      std::string nearest = "none was sent";
      if (!due.empty()) {
        const auto after = std::lower_bound(due.begin(), due.end(), report.clock);
        // The clock is not in the list, so both distances are positive and the unsigned
        // subtractions cannot wrap. A tie goes to the later change: with changes at 100 and 110, a
        // report at 103 names 100, while one at 105 names 110.
        const bool before_is_nearer =
            after == due.end() ||
            (after != due.begin() && *after - report.clock > report.clock - *(after - 1));
        nearest = "the nearest was at " + std::to_string(before_is_nearer ? *(after - 1) : *after);
      }
      return Failed("the module sent " + Describe(report) +
                    ", a clock at which no pin change was due (" + nearest +
                    "): a change takes effect at its exact sample");
    }
    const std::size_t block = run->report_blocks[i];
    const bool early = report.clock < block_starts[block];
    // Only a status can be late; other reports may carry a clock beyond their block. The end is
    // exclusive, so in a block of 64 frames from clock S, a status stamped S + 64 is already late.
    const bool late = report.opcode == HC_PIN_STATUS && report.clock >= block_starts[block + 1];
    if (early || late) {
      return Failed("the module sent " + Describe(report) + " during the block of clocks " +
                    std::to_string(block_starts[block]) + " to " +
                    std::to_string(block_starts[block + 1] - 1) +
                    ": a change is handled in the block that holds its clock");
    }
  }
  // With no timed report, nothing above was compared, so a pass would claim more than was seen.
  if (timed == 0) {
    return Skipped("the module sent no status or transmit report for " +
                   std::to_string(stream.events.size()) +
                   " pin changes, so the clocks at which it handled them cannot be seen");
  }
  return Passed(std::to_string(timed) + " reports for " + std::to_string(stream.events.size()) +
                " pin changes over " + std::to_string(layout.blocks.size()) +
                " random blocks, each stamped with a change's clock, in the block that holds it");
}

// Cuts each output's run into stretches, each lasting from one status report to the next, and
// demands a constant value in those claimed static or changed once. Streaming stretches are not
// looked at.
CheckResult StatusHonesty(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (outputs.empty()) return Skipped("the module has no audio output");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  Step("running inputs whose samples agree with their statuses");
  std::string error;
  const auto run = RunStream(subject, stream, Split(RandomBlocks(kFrames, 512, random)), &error);
  if (!run) return Failed(error);

  std::size_t held = 0;
  for (int32_t output : outputs) {
    const std::vector<float>& samples = run->outputs.at(output);
    // Before its first report an output counts as static: that is how the host starts it.
    std::vector<std::pair<uint32_t, int32_t>> claims = {{0, PS_STATIC}};
    for (const Report& report : run->reports) {
      if (report.opcode != HC_PIN_STATUS || report.index != output) continue;
      // The subtraction is unsigned, so a clock just before the start wraps to a huge offset and
      // is dropped by the next line, together with clocks past the end of the run.
      const uint32_t offset = report.clock - kStartClock;
      if (offset >= kFrames) continue;
      // Taking the maximum keeps the claims in ascending order even when a report is stamped
      // earlier than the one before it. Offsets 200 and then 150 become 200 and 200, which leaves
      // the first of the two an empty stretch.
      claims.push_back({std::max(offset, claims.back().first), report.value});
    }
    for (std::size_t k = 0; k < claims.size(); ++k) {
      const auto [from, status] = claims[k];
      if (status != PS_STATIC && status != PS_CHANGED_ONCE) continue;
      const uint32_t to = k + 1 < claims.size() ? claims[k + 1].first : kFrames;
      // The sample at the report's own clock is the reference, so a changed-once output may take
      // its new value there. Comparing with that sample rather than the previous one also catches
      // a slow drift.
      for (uint32_t at = from + 1; at < to; ++at) {
        if (SameHeldValue(samples[at], samples[from])) continue;
        // A report at offset 0 makes the implicit first stretch empty, so the "never reported"
        // wording cannot appear for an output that reported from the start.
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
  return Passed(std::to_string(held) + " static or changed-once stretches of " +
                std::to_string(outputs.size()) +
                " audio output(s) held their value until the "
                "next report");
}

}  // namespace se_validate
