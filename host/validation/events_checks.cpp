// Checks of events: pin changes are handled at their exact clocks, and OP_QUEUE_EMPTY tells
// whether an event waits.
#include <algorithm>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
constexpr uint32_t kEventsFrames = 4096;

}  // namespace

CheckResult EventsExactClock(const Subject& subject, const CheckContext& context) {
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kEventsFrames, random);
  if (stream.events.empty()) return Skipped("the module has no input to send pin changes to");
  // A report may name a later clock than the change it answers (a module with latency), never
  // an earlier one. In blocks of one sample the clock at which the module made each report is
  // known exactly; in random blocks, to the block.
  const struct {
    const char* name;
    Layout layout;
  } kRuns[] = {{"blocks of 1 sample", Split(FixedBlocks(kEventsFrames, 1))},
               {"random blocks", Split(RandomBlocks(kEventsFrames, 512, random))}};
  std::size_t timed = 0;
  for (const auto& run_kind : kRuns) {
    Step(("running pin changes at random clocks in " + std::string(run_kind.name)).c_str());
    std::string error;
    const auto run = RunStream(subject, stream, run_kind.layout, &error);
    if (!run) return Failed(error);
    std::vector<uint32_t> block_starts = {kStartClock};
    for (int32_t frames : run_kind.layout.blocks) {
      block_starts.push_back(block_starts.back() + static_cast<uint32_t>(frames));
    }
    timed = 0;
    for (std::size_t i = 0; i < run->reports.size(); ++i) {
      const Report& report = run->reports[i];
      const std::size_t block = run->report_blocks[i];
      if (report.opcode == HC_PIN_VALUE || block == kDuringOpen) continue;
      ++timed;
      const uint32_t start = block_starts[block], end = block_starts[block + 1];
      if (report.clock >= start) continue;
      const std::string when = end - start == 1
                                   ? "while it processed clock " + std::to_string(start)
                                   : "during the block of clocks " + std::to_string(start) +
                                         " to " + std::to_string(end - 1);
      return Failed("in " + std::string(run_kind.name) + " the module sent " + Describe(report) +
                    " " + when +
                    ": a report never names a clock before the one at which it is made, so a "
                    "change takes effect at its exact sample and is reported there or later");
    }
  }
  if (timed == 0) {
    return Skipped("the module sent no status or transmit report for " +
                   Counted(stream.events.size(), "pin change") +
                   ", so the clocks at which it handled them cannot be seen");
  }
  return Passed(Counted(timed, "report") + " for " + Counted(stream.events.size(), "pin change") +
                ", in blocks of 1 sample and " + std::to_string(kRuns[1].layout.blocks.size()) +
                " random blocks, none stamped before the clock at which it was made");
}

CheckResult EventsQueueEmpty(const Subject& subject, const CheckContext&) {
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, false);
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 256);
  std::string error;
  bool empty_when_created = true;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) { empty_when_created = created.QueueEmpty(); })) {
    return Failed(error);
  }
  // A module that queues events of its own is not empty; only a host event's effect is seen.
  const bool own_events = !host.QueueEmpty();
  if (!own_events && !empty_when_created) {
    host.Close();
    return Failed("OP_QUEUE_EMPTY answered 0 right after `main` and 1 after OP_OPEN");
  }
  Step("queueing an event 100 samples ahead");
  const uint32_t due = kStartClock + 100;
  if (inputs.empty()) {
    host.AddEvent(due, EV_MESSAGE, 0, 0, 0);
  } else {
    host.AddPinChange(due, inputs.front(), PS_STATIC, 0);
  }
  std::string fault;
  if (host.QueueEmpty()) fault = "OP_QUEUE_EMPTY answered 1 with an event queued";
  host.sample_clock = kStartClock;
  host.Process(0, 64);
  if (fault.empty() && host.QueueEmpty()) {
    fault = "OP_QUEUE_EMPTY answered 1 after a block that ended before the queued event was due";
  }
  host.sample_clock = kStartClock + 64;
  host.Process(64, 64);
  if (fault.empty() && !own_events && !host.QueueEmpty()) {
    fault = "OP_QUEUE_EMPTY answered 0 after the block that handled the only queued event";
  }
  // 0 from a module just created, again once opened and still after every event was due, is
  // the answer of a module that does not answer OP_QUEUE_EMPTY at all, not of one with events.
  if (fault.empty() && own_events && !empty_when_created && !host.QueueEmpty()) {
    fault =
        "OP_QUEUE_EMPTY answered 0 right after `main`, after OP_OPEN and after every event sent "
        "was handled: answer 1 when no event is queued";
  }
  host.Close();
  if (!fault.empty()) return Failed(fault);
  return Passed(own_events ? std::string("OP_QUEUE_EMPTY answers 0 while a host event waits (the "
                                         "module keeps events of its own besides)")
                           : std::string("OP_QUEUE_EMPTY answers 1 when nothing is queued and 0 "
                                         "while an event waits"));
}

}  // namespace se_validate
