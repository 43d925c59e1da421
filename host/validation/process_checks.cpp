// Checks of the block entry: what a block without events may do, and that the output does not
// depend on how the host cuts the stream into blocks or lays out its buffers.
#include "allocation_counter.h"
#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

constexpr uint32_t kFrames = 2048;
constexpr int32_t kLead = 16;

// What one block without events did.
struct QuietBlock {
  int32_t offset = 0;
  int32_t frames = 0;
  se_host::AllocationCount allocations;
  std::vector<Report> reports;
};

// Opens a module and runs blocks without events: first with every input as opened, then after
// pin changes (sent and handled in blocks of their own) have set every input streaming, then
// static. Answers the event-free blocks, or nothing with the reason in `error`.
bool AnswersQueueEmptyWhenFresh(const Subject& subject) {
  se_host::TestHost fresh;
  if (!subject.Create(fresh, nullptr)) return true;
  const bool answered = fresh.QueueEmpty();
  fresh.Close();
  return answered;
}

std::optional<std::vector<QuietBlock>> QuietBlocks(const Subject& subject, uint64_t seed,
                                                   std::string* error) {
  std::mt19937_64 random(seed);
  const Stream noise = ConsistentStream(subject, kFrames, random);
  PinBuffers buffers = BuffersFor(subject, kLead + kFrames);
  for (const auto& [pin, samples] : noise.inputs) {
    std::copy(samples.begin(), samples.end(),
              buffers.own[static_cast<std::size_t>(pin)].begin() + kLead);
  }
  se_host::TestHost host;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock - kLead, error)) {
    return std::nullopt;
  }
  host.ReserveCalls(1 << 16);
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, false);
  std::vector<QuietBlock> quiet;
  uint32_t position = 0;
  auto run = [&](int32_t frames, bool measured) {
    host.ClearCalls();
    host.sample_clock = kStartClock + position;
    const se_host::AllocationCount before = se_host::AllocationsSoFar();
    host.Process(kLead + static_cast<int32_t>(position), frames);
    const se_host::AllocationCount after = se_host::AllocationsSoFar();
    if (measured) {
      QuietBlock block;
      block.offset = kLead + static_cast<int32_t>(position);
      block.frames = frames;
      block.allocations.allocations = after.allocations - before.allocations;
      block.allocations.frees = after.frees - before.frees;
      block.reports = ReportsAmong(host.Calls());
      quiet.push_back(block);
    }
    position += static_cast<uint32_t>(frames);
  };
  const int32_t kStatuses[] = {-1, PS_STREAMING, PS_STATIC};  // -1: as opened
  for (int32_t status : kStatuses) {
    if (status >= 0) {
      for (int32_t pin : inputs) host.AddPinChange(kStartClock + position, pin, status, 1);
      run(1, false);
    }
    // A module that answers 0 even before it is opened, when it cannot have events yet, does
    // not answer OP_QUEUE_EMPTY at all (a plain C module's default); its blocks still count.
    if (!host.QueueEmpty() && AnswersQueueEmptyWhenFresh(subject)) {
      if (error) {
        *error =
            "skipped: OP_QUEUE_EMPTY answers 0 with no host event queued: the module keeps "
            "events of its own, so no block is free of events";
      }
      return std::nullopt;
    }
    for (int i = 0; i < 8 && position + 512 < kFrames; ++i) {
      run(1 + static_cast<int32_t>(random() % 256), true);
    }
  }
  host.Close();
  return quiet;
}

// Said with a failure that may rest on taking OP_QUEUE_EMPTY's 0 as no answer.
std::string UnansweredQueueNote(const Subject& subject) {
  if (AnswersQueueEmptyWhenFresh(subject)) return "";
  return " (OP_QUEUE_EMPTY answers 0 even for a module just created, so these blocks were taken "
         "as free of events)";
}

CheckResult QuietFailure(const std::string& error) {
  const std::string skip = "skipped: ";
  if (error.rfind(skip, 0) == 0) return Skipped(error.substr(skip.size()));
  return Failed(error);
}

}  // namespace

CheckResult ProcessNoAllocation(const CheckContext& context) {
  if (!se_host::AllocationCountingAvailable()) {
    return Skipped("this build of sehost cannot count allocations on this platform");
  }
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  Step("running blocks without events and counting allocations");
  std::string error;
  const auto blocks = QuietBlocks(*loaded.subject, context.seed, &error);
  if (!blocks) return QuietFailure(error);
  uint64_t allocations = 0, frees = 0;
  const QuietBlock* first = nullptr;
  for (const QuietBlock& block : *blocks) {
    allocations += block.allocations.allocations;
    frees += block.allocations.frees;
    if (!first && (block.allocations.allocations || block.allocations.frees)) first = &block;
  }
  if (first) {
    return Failed(std::to_string(allocations) + " allocations and " + std::to_string(frees) +
                  " frees in " + std::to_string(blocks->size()) +
                  " blocks without events, the first in the block at buffer_offset " +
                  std::to_string(first->offset) + " of " + std::to_string(first->frames) +
                  " samples; a block runs on the host's audio thread" +
                  UnansweredQueueNote(*loaded.subject));
  }
  return Passed("no allocation and no free in " + std::to_string(blocks->size()) +
                " blocks without events");
}

CheckResult ProcessNoHostReport(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  Step("running blocks without events and watching the host calls");
  std::string error;
  const auto blocks = QuietBlocks(*loaded.subject, context.seed, &error);
  if (!blocks) return QuietFailure(error);
  std::size_t count = 0;
  const QuietBlock* first = nullptr;
  for (const QuietBlock& block : *blocks) {
    count += block.reports.size();
    if (!first && !block.reports.empty()) first = &block;
  }
  if (first) {
    return Failed(std::to_string(count) + " reports to the host in " +
                  std::to_string(blocks->size()) + " blocks without events, the first " +
                  Describe(first->reports.front()) + " in the block at buffer_offset " +
                  std::to_string(first->offset) + "; reports belong to event handling" +
                  UnansweredQueueNote(*loaded.subject));
  }
  return Passed("no status, value or transmit report in " + std::to_string(blocks->size()) +
                " blocks without events");
}

CheckResult ProcessSplitInvariance(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);

  Step("running the stream in one block");
  std::string error;
  const auto reference = RunStream(subject, stream, Split(OneBlock(kFrames)), &error);
  if (!reference) return Failed(error);

  const struct {
    std::string name;
    Layout layout;
  } variants[] = {
      {"blocks of 1 sample", Split(FixedBlocks(kFrames, 1))},
      {"blocks of 64 samples", Split(FixedBlocks(kFrames, 64))},
      {"blocks of 1000 samples", Split(FixedBlocks(kFrames, 1000))},
      {"seeded random blocks of 1 to 512 samples", Split(RandomBlocks(kFrames, 512, random))},
      {"one block at buffer_offset 37", Split(OneBlock(kFrames), 37, 11)},
      {"seeded random blocks from buffer_offset 37",
       Split(RandomBlocks(kFrames, 300, random), 37, 5)},
  };
  for (const auto& variant : variants) {
    Step(variant.name.c_str());
    const auto run = RunStream(subject, stream, variant.layout, &error);
    if (!run) return Failed(error);
    const std::string difference = CompareRuns(subject, *reference, *run);
    if (!difference.empty()) return Failed("with " + variant.name + ", " + difference);
  }
  return Passed("the same output bits and " + std::to_string(reference->reports.size()) +
                " reports in one block, fixed and random splits and at a buffer offset");
}

}  // namespace se_validate
