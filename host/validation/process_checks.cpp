// Checks of the block entry: what a block without events may do, that the output does not
// depend on the block split or the buffer layout, what a block does to the host's buffers, special
// sample values, and the host's floating-point modes.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif

#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <map>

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
  uint32_t clock = 0;  // the clock of its first sample
  se_host::AllocationCount allocations;
  std::vector<Report> reports;
  // Reports a host cannot take from a block: stamped outside it, or a status the pin already had.
  std::vector<Report> unlawful;
  bool queued_own_event = false;  // the queue was empty before the block and not after it
};

struct QuietRun {
  std::vector<QuietBlock> blocks;
  std::size_t busy = 0;           // blocks not measured: OP_QUEUE_EMPTY answered 0 before them
  bool queue_unanswered = false;  // OP_QUEUE_EMPTY answers 0 even for a module just created
};

// A module that answers 0 even before it is opened, when it cannot have events yet, does not
// answer OP_QUEUE_EMPTY at all (a plain C module's default).
bool AnswersQueueEmptyWhenFresh(const Subject& subject) {
  se_host::TestHost fresh;
  if (!subject.Create(fresh, nullptr)) return true;
  const bool answered = fresh.QueueEmpty();
  fresh.Close();
  return answered;
}

// Opens a module and runs blocks without host events: first with every input as opened, then
// after pin changes (sent and handled in blocks of their own) have set every input streaming,
// then static. A block counts as free of events when OP_QUEUE_EMPTY answered 1 before it, so a
// module's own events (an envelope's end) are left out, and its rest is measured.
std::optional<QuietRun> QuietBlocks(const Subject& subject, uint64_t seed, std::string* error) {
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
  QuietRun quiet;
  quiet.queue_unanswered = !AnswersQueueEmptyWhenFresh(subject);
  std::map<int32_t, int32_t> last_status;  // every status reported, from OP_OPEN on
  auto note_statuses = [&](const std::vector<Report>& reports) {
    for (const Report& report : reports) {
      if (report.opcode == HC_PIN_STATUS) last_status[report.index] = report.value;
    }
  };
  note_statuses(ReportsAmong(host.Calls()));
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, false);
  uint32_t position = 0;
  auto run = [&](int32_t frames, bool measured) {
    const bool empty_before = quiet.queue_unanswered || host.QueueEmpty();
    if (measured && !empty_before) ++quiet.busy;
    measured = measured && empty_before;
    host.ClearCalls();
    host.sample_clock = kStartClock + position;
    const se_host::AllocationCount before = se_host::AllocationsSoFar();
    host.Process(kLead + static_cast<int32_t>(position), frames);
    const se_host::AllocationCount after = se_host::AllocationsSoFar();
    const std::vector<Report> reports = ReportsAmong(host.Calls());
    if (measured) {
      QuietBlock block;
      block.offset = kLead + static_cast<int32_t>(position);
      block.frames = frames;
      block.clock = kStartClock + position;
      block.allocations.allocations = after.allocations - before.allocations;
      block.allocations.frees = after.frees - before.frees;
      block.reports = reports;
      std::map<int32_t, int32_t> statuses = last_status;
      for (const Report& report : reports) {
        const bool outside = report.opcode != HC_PIN_VALUE &&
                             (report.clock < block.clock ||
                              report.clock >= block.clock + static_cast<uint32_t>(frames));
        const auto known = statuses.find(report.index);
        const bool again = report.opcode == HC_PIN_STATUS && known != statuses.end() &&
                           known->second == report.value;
        if (outside || again) block.unlawful.push_back(report);
        if (report.opcode == HC_PIN_STATUS) statuses[report.index] = report.value;
      }
      block.queued_own_event = !quiet.queue_unanswered && !host.QueueEmpty();
      quiet.blocks.push_back(block);
    }
    note_statuses(reports);
    position += static_cast<uint32_t>(frames);
  };
  const int32_t kStatuses[] = {-1, PS_STREAMING, PS_STATIC};  // -1: as opened
  for (int32_t status : kStatuses) {
    if (status >= 0) {
      for (int32_t pin : inputs) host.AddPinChange(kStartClock + position, pin, status, 1);
      run(1, false);
    }
    for (int i = 0; i < 8 && position + 512 < kFrames; ++i) {
      run(1 + static_cast<int32_t>(random() % 256), true);
    }
  }
  host.Close();
  if (quiet.blocks.empty()) {
    if (error) {
      *error = "skipped: OP_QUEUE_EMPTY answered 0 before each of " + std::to_string(quiet.busy) +
               " blocks without host events: the module's own events never rest, so no block "
               "is known to be free of events";
    }
    return std::nullopt;
  }
  return quiet;
}

// Said with a verdict, so that what was measured and what was taken on trust is plain.
std::string QuietNote(const QuietRun& quiet) {
  if (quiet.queue_unanswered) {
    return " (OP_QUEUE_EMPTY answers 0 even for a module just created, so these blocks were "
           "taken as free of events)";
  }
  if (quiet.busy) {
    return " (" + Counted(quiet.busy, "more block") +
           " left out: the module's own events were queued before " +
           (quiet.busy == 1 ? "it)" : "them)");
  }
  return "";
}

Layout Moved(Layout layout) {
  layout.move_buffers = true;
  return layout;
}

Layout StartingAt(Layout layout, uint32_t clock) {
  layout.start_clock = clock;
  return layout;
}

Layout Resumed(Layout layout) {
  layout.resume_before_blocks = true;
  return layout;
}

// Random blocks cut again at each pin change, so that changes fall on blocks' first samples,
// with a pause for a seeded while before each such block and before some others (taken where
// the module may sleep).
Layout Paused(const Stream& stream, std::mt19937_64& random) {
  std::vector<uint32_t> cuts;
  for (const PinEvent& event : stream.events) cuts.push_back(event.offset);
  Layout layout;
  uint32_t start = 0;
  std::size_t next_cut = 0;
  for (int32_t frames : RandomBlocks(stream.frames, 300, random)) {
    const uint32_t end = start + static_cast<uint32_t>(frames);
    for (; next_cut < cuts.size() && cuts[next_cut] < end; ++next_cut) {
      if (cuts[next_cut] <= start) continue;
      layout.blocks.push_back(static_cast<int32_t>(cuts[next_cut] - start));
      start = cuts[next_cut];
    }
    layout.blocks.push_back(static_cast<int32_t>(end - start));
    start = end;
  }
  start = 0;
  next_cut = 0;
  for (std::size_t block = 0; block < layout.blocks.size(); ++block) {
    while (next_cut < cuts.size() && cuts[next_cut] < start) ++next_cut;
    const bool at_change = next_cut < cuts.size() && cuts[next_cut] == start;
    if (block > 0 && (at_change || random() % 8 == 0)) {
      // From one sample to some seconds: a host may keep a module asleep for any while.
      const uint32_t gap = 1 + static_cast<uint32_t>(random() % (1u << 20));
      layout.pauses[block] = {gap, static_cast<uint32_t>(random() % gap)};
    }
    start += static_cast<uint32_t>(layout.blocks[block]);
  }
  return layout;
}

CheckResult QuietFailure(const std::string& error) {
  const std::string skip = "skipped: ";
  if (error.rfind(skip, 0) == 0) return Skipped(error.substr(skip.size()));
  return Failed(error);
}

std::vector<float> Tail(const std::vector<float>& samples, uint32_t from) {
  return std::vector<float>(samples.begin() + from, samples.end());
}

// The floating-point control state a module must leave as the host set it: the rounding mode
// and, on x86, the x87 control word and the SSE control bits (flush to zero, denormals are
// zero, rounding, exception masks). Exception flags are left out: arithmetic raises them.
struct FloatingPointModes {
  int rounding = 0;
  unsigned x87_control = 0;
  unsigned sse_control = 0;
  bool operator==(const FloatingPointModes& other) const {
    return rounding == other.rounding && x87_control == other.x87_control &&
           sse_control == other.sse_control;
  }
};

FloatingPointModes CurrentModes() {
  FloatingPointModes modes;
  modes.rounding = std::fegetround();
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
  femode_t control;
  fegetmode(&control);
  modes.x87_control = control.__control_word;
  modes.sse_control = control.__mxcsr & ~0x3fu;
#elif defined(_WIN32) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // mingw has no fegetmode: read the two control registers themselves.
  unsigned short x87_control = 0;
  unsigned mxcsr = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87_control));
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  modes.x87_control = x87_control;
  modes.sse_control = mxcsr & ~0x3fu;
#endif
  return modes;
}

// Register state a module must leave clean on x86, beyond the modes: the x87 stack empty (MMX
// code that skips EMMS leaves it full, and the host's next x87 arithmetic gives NaN), and the
// upper halves of the vector registers unused (AVX code that skips VZEROUPPER makes the host's
// SSE code pay a transition at each instruction on some CPUs).
struct RegisterState {
  unsigned x87_tags = 0;       // the abridged tag byte: a bit for each register in use
  bool upper_vectors = false;  // only where the CPU reports it (XGETBV with ECX = 1)
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool CpuReportsStateInUse() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 27))) return false;  // OSXSAVE
  if (__get_cpuid_max(0, nullptr) < 0xd) return false;
  __cpuid_count(0xd, 1, eax, ebx, ecx, edx);
  return (eax & (1u << 2)) != 0;
}
#endif

RegisterState CurrentRegisters() {
  RegisterState state;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  alignas(16) unsigned char area[512];
  __asm__ volatile("fxsave %0" : "=m"(area));
  state.x87_tags = area[4];
  static const bool kReported = CpuReportsStateInUse();
  if (kReported) {
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    state.upper_vectors = (low & (1u << 2)) != 0;
  }
#endif
  return state;
}

std::string Describe(const FloatingPointModes& modes) {
  char text[96];
  std::snprintf(text, sizeof text, "rounding mode %d, x87 control 0x%04x, SSE control 0x%04x",
                modes.rounding, modes.x87_control, modes.sse_control);
  return text;
}

// Names for a result's text, the first few in full and the rest counted: "a, b and 3 more".
class ShortList {
 public:
  void Add(const std::string& name) {
    if (m_shown < kShown) {
      m_text += (m_shown == 0 ? "" : ", ") + name;
      ++m_shown;
    } else {
      ++m_more;
    }
  }
  bool Empty() const { return m_shown == 0; }
  std::string Text() const {
    return m_more == 0 ? m_text : m_text + " and " + std::to_string(m_more) + " more";
  }

 private:
  static constexpr std::size_t kShown = 8;
  std::string m_text;
  std::size_t m_shown = 0, m_more = 0;
};

}  // namespace

CheckResult ProcessNoAllocation(const Subject& subject, const CheckContext& context) {
  if (!se_host::AllocationCountingAvailable()) {
    return Skipped("this build of sehost cannot count allocations on this platform");
  }
  Step("running blocks without events and counting allocations");
  std::string error;
  const auto quiet = QuietBlocks(subject, context.seed, &error);
  if (!quiet) return QuietFailure(error);
  uint64_t allocations = 0, frees = 0;
  const QuietBlock* first = nullptr;
  for (const QuietBlock& block : quiet->blocks) {
    allocations += block.allocations.allocations;
    frees += block.allocations.frees;
    if (!first && (block.allocations.allocations || block.allocations.frees)) first = &block;
  }
  if (first) {
    return Failed(Counted(allocations, "allocation") + " and " + Counted(frees, "free") + " in " +
                  Counted(quiet->blocks.size(), "block") +
                  " without events, the first in the block at buffer_offset " +
                  std::to_string(first->offset) + " of " + std::to_string(first->frames) +
                  " samples" +
                  (first->queued_own_event
                       ? ", which queued an event of the module's own (the framework allocates a "
                         "node for each event queued)"
                       : "") +
                  "; a block runs on the host's audio thread" + QuietNote(*quiet));
  }
  return Passed("no allocation and no free in " + Counted(quiet->blocks.size(), "block") +
                " without events" + QuietNote(*quiet));
}

CheckResult ProcessNoHostReport(const Subject& subject, const CheckContext& context) {
  Step("running blocks without events and watching the host calls");
  std::string error;
  const auto quiet = QuietBlocks(subject, context.seed, &error);
  if (!quiet) return QuietFailure(error);
  std::size_t count = 0, unlawful = 0;
  const QuietBlock* first = nullptr;
  for (const QuietBlock& block : quiet->blocks) {
    count += block.reports.size();
    unlawful += block.unlawful.size();
    if (!first && !block.unlawful.empty()) first = &block;
  }
  if (first) {
    const Report& report = first->unlawful.front();
    const bool outside = report.clock < first->clock ||
                         report.clock >= first->clock + static_cast<uint32_t>(first->frames);
    return Failed(std::to_string(unlawful) + " of " + Counted(count, "report") + " in " +
                  Counted(quiet->blocks.size(), "block") + " without events " +
                  (unlawful == 1 ? "is" : "are") + " not the block's to make, the first " +
                  Describe(report) + " in the block of clocks " + std::to_string(first->clock) +
                  " to " + std::to_string(first->clock + static_cast<uint32_t>(first->frames) - 1) +
                  (outside ? ", stamped outside it" : ", a status the pin already had") +
                  "; a block reports only what changes inside it" + QuietNote(*quiet));
  }
  return Passed((count ? Counted(count, "report") + ", each of a change inside its block,"
                       : std::string("no status, value or transmit report")) +
                " in " + Counted(quiet->blocks.size(), "block") + " without events" +
                QuietNote(*quiet));
}

CheckResult ProcessSplitInvariance(const Subject& subject, const CheckContext& context) {
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);

  Step("running the stream in one block");
  std::string error;
  const auto reference = RunStream(subject, stream, Split(OneBlock(kFrames)), &error);
  if (!reference) return Failed(error);

  struct Variant {
    std::string name;
    Layout layout;
  };
  std::vector<Variant> variants = {
      {"blocks of 1 sample", Split(FixedBlocks(kFrames, 1))},
      {"blocks of 64 samples", Split(FixedBlocks(kFrames, 64))},
      {"blocks of 1000 samples", Split(FixedBlocks(kFrames, 1000))},
      {"seeded random blocks of 1 to 512 samples", Split(RandomBlocks(kFrames, 512, random))},
      {"one block at buffer_offset 37", Split(OneBlock(kFrames), 37, 11)},
      {"seeded random blocks from buffer_offset 37",
       Split(RandomBlocks(kFrames, 300, random), 37, 5)},
      {"seeded random blocks, each in buffers at new addresses (a module reads its pins' "
       "variables in every block)",
       Moved(Split(RandomBlocks(kFrames, 300, random)))},
      {"seeded random blocks with OP_RESUME before each, its pin changes queued",
       Resumed(Split(RandomBlocks(kFrames, 300, random)))},
  };
  // The clock wraps at 2^32 a few samples after a pin change, where a module that compares
  // clocks instead of their distance goes wrong; a few changes along the stream.
  std::vector<Variant> wraps;
  constexpr std::size_t kWraps = 8;
  const std::size_t count = stream.events.size();
  for (std::size_t k = 0; k < std::min(count, kWraps); ++k) {
    const uint32_t offset = stream.events[k * count / std::min(count, kWraps)].offset;
    wraps.push_back({"seeded random blocks with the host's clock passing 2^32 at sample " +
                         std::to_string(offset + 16),
                     StartingAt(Split(RandomBlocks(kFrames, 300, random)), 0u - (offset + 16))});
  }
  // A module may follow the host's clock itself (an LFO's phase): then runs from other clocks
  // differ by design, and the one across 2^32 is held only to running through.
  Step("running the stream in one block from another clock");
  const auto elsewhere =
      RunStream(subject, stream, StartingAt(Split(OneBlock(kFrames)), 0x80000000u), &error);
  if (!elsewhere) return Failed(error);
  const bool follows_clock = !CompareRuns(subject, *reference, *elsewhere).empty();
  RunResult reports_elsewhere = *elsewhere;
  reports_elsewhere.outputs = reference->outputs;
  const bool reports_follow_clock = !CompareRuns(subject, *reference, reports_elsewhere).empty();
  variants.insert(variants.end(), wraps.begin(), wraps.end());
  // Changes queued while the module slept carry clocks the host has passed: on OP_RESUME they
  // take effect at once, at the new clock, and the later ones at theirs.
  const Variant paused = {
      "seeded random blocks, the host letting the module sleep before some where it rests and "
      "resuming it at a clock up to 2^20 samples on, with their pin changes queued (those for "
      "the block's first sample stamped while it slept)",
      Paused(stream, random)};
  variants.push_back(paused);
  std::size_t pauses = 0;
  for (const auto& variant : variants) {
    Step(variant.name.c_str());
    const auto run = RunStream(subject, stream, variant.layout, &error);
    if (!run) return Failed(error);
    if (follows_clock && variant.layout.start_clock != kStartClock) continue;
    const bool pausing = !variant.layout.pauses.empty();
    if (pausing && reports_follow_clock) continue;
    pauses += run->pauses;
    // A module may take OP_RESUME as a pause and start afresh (a delay clearing its line): its
    // samples are its own affair; every queued change must still be handled and reported.
    RunResult compared = *run;
    if (variant.layout.resume_before_blocks || pausing) compared.outputs = reference->outputs;
    const std::string difference = CompareRuns(subject, *reference, compared);
    if (!difference.empty()) {
      return Failed("with " + variant.name + ", " + difference +
                    (pausing ? "; after OP_RESUME a change stamped before the new clock takes "
                               "effect at once, each later one at its clock"
                             : ""));
    }
  }
  std::string resumed_later;
  if (reports_follow_clock) {
    resumed_later = "; not resumed at later clocks: its reports follow the host's clock";
  } else if (pauses == 0) {
    resumed_later =
        "; not resumed at later clocks: before no block could it sleep (every input and "
        "reported output resting, its queue empty)";
  } else {
    resumed_later = "; the same reports when resumed " + Times(pauses) +
                    " at later clocks with changes queued, some stamped before the new clock";
  }
  return Passed("the same output bits and " + Counted(reference->reports.size(), "report") +
                " in one block, fixed and random splits, at a buffer offset, in moving "
                "buffers, " +
                (follows_clock ? std::string("with OP_RESUME before each block, and across the "
                                             "clock's wrap at 2^32 it ran (its output follows "
                                             "the host's clock, so other clocks differ)")
                               : std::string("across the clock's wrap at 2^32 and with OP_RESUME "
                                             "before each block")) +
                resumed_later);
}

CheckResult ProcessInPlace(const Subject& subject, const CheckContext& context) {
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, true);
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (inputs.empty() || outputs.empty()) {
    return Skipped("the module has no audio input and output to share a buffer");
  }
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 512, random);

  // Separate buffers: the output starts as a copy of the input it will share in place, so the
  // two runs start from the same samples; the inputs stay as the host wrote them.
  // Every pairing costs two runs, each as dear as the module has pins. Each output is tried
  // first on the inputs nearest it by index (where its own input lies), then on the others from
  // the first on (a mixer that starts from its first input works in place there only), until
  // one works and a few more show whether others differ. Past a bound on all pairings, outputs
  // are left undecided rather than failed: a failure needs every input tried, so that a bound
  // never turns into a false verdict.
  constexpr std::size_t kNearestFirst = 8;
  constexpr std::size_t kPairingsAfterOneWorks = 4;
  constexpr std::size_t kMostPairings = 64;
  ShortList fine, differs, undecided;
  std::string error;
  std::size_t pairings = 0;
  for (int32_t output : outputs) {
    std::vector<int32_t> order = inputs;
    if (order.size() > kNearestFirst) {
      std::stable_sort(order.begin(), order.end(), [output](int32_t a, int32_t b) {
        return std::abs(a - output) < std::abs(b - output);
      });
      std::sort(order.begin(), order.begin() + kNearestFirst);
      std::sort(order.begin() + kNearestFirst, order.end());
    }
    std::string first_difference;
    bool some_input_works = false;
    std::size_t tried = 0;
    for (int32_t input : order) {
      if (some_input_works && tried >= kPairingsAfterOneWorks) break;
      if (pairings >= kMostPairings) break;
      ++tried;
      ++pairings;
      Layout separate = Split(blocks);
      separate.output_fill[output] = stream.inputs.at(input);
      Step("separate buffers");
      const auto apart = RunStream(subject, stream, separate, &error);
      if (!apart) return Failed(error);
      for (const auto& [pin, samples] : apart->inputs) {
        const long at = FirstDifference(stream.inputs.at(pin), samples);
        if (at >= 0) {
          return Failed("with separate buffers the block wrote " + subject.PinName(pin) +
                        "'s buffer at sample " + std::to_string(at) + " (" +
                        Bits(stream.inputs.at(pin)[static_cast<std::size_t>(at)]) + " became " +
                        Bits(samples[static_cast<std::size_t>(at)]) +
                        "); a module writes its outputs only");
        }
      }
      Layout shared = Split(blocks);
      shared.shared[output] = input;
      Step("an output in place on an input's buffer");
      const auto together = RunStream(subject, stream, shared, &error);
      if (!together) return Failed(error);
      // Every output and every report: an output on an input's buffer may be right itself and
      // spoil another output that still reads that input.
      const std::string difference = CompareRuns(subject, *apart, *together);
      const std::string pairing = subject.PinName(output) + " on " + subject.PinName(input);
      if (difference.empty()) {
        some_input_works = true;
        fine.Add(pairing);
      } else {
        differs.Add(pairing);
        if (first_difference.empty()) first_difference = pairing + ": " + difference;
      }
    }
    if (some_input_works) continue;
    if (tried == inputs.size()) {
      return Failed("in place on no input's buffer does " + subject.PinName(output) +
                    " give what it gives with separate buffers; " + first_difference);
    }
    undecided.Add(subject.PinName(output));
  }
  // What was left untried, said as what was tried once the bound cut the pairings down.
  std::string bounds;
  const std::size_t all_pairings = outputs.size() * inputs.size();
  if (!undecided.Empty()) {
    bounds = "; " + std::to_string(pairings) + " of " + std::to_string(all_pairings) +
             " pairings tried (the check stops after " + std::to_string(kMostPairings) +
             "), which left " + undecided.Text() + " undecided";
  } else if (pairings < all_pairings) {
    bounds = "; " + Counted(all_pairings - pairings, "more pairing") + " not tried";
  }
  return Passed(
      "in place gives the separate-buffer bits and reports for " + fine.Text() +
      (differs.Empty() ? "" : "; not for " + differs.Text() + ", which a host must avoid") +
      bounds + "; separate inputs stay unwritten");
}

CheckResult ProcessGuardZones(const Subject& subject, const CheckContext& context) {
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  Layout layout = Split(RandomBlocks(kFrames, 256, random), 64, 64);
  layout.check_guards = true;
  Step("running blocks between guard zones");
  std::string error;
  const auto run = RunStream(subject, stream, layout, &error);
  if (!run) return Failed(error);
  if (!run->fault.empty()) return Failed(run->fault);
  return Passed("no buffer changed outside the block being processed, over " +
                std::to_string(layout.blocks.size()) + " blocks with 64 guard samples each side");
}

CheckResult ProcessReadsInBlock(const Subject& subject, const CheckContext& context) {
  std::string why_not;
  if (!GuardedRun::Map(1, "", &why_not)) return Skipped(why_not);
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 256, random);
  // One run sees the samples before each block, the other those after it: a block whose length
  // is no whole number of pages can touch only one side of the room it is given.
  const struct {
    Layout::GuardPages side;
    const char* step;
  } kSides[] = {{Layout::GuardPages::kAgainstStart, "blocks right after an inaccessible page"},
                {Layout::GuardPages::kAgainstEnd, "blocks right before an inaccessible page"}};
  for (const auto& side : kSides) {
    Layout layout = Split(blocks, kLead, kLead);
    layout.guard_pages = side.side;
    Step(side.step);
    std::string error;
    if (!RunStream(subject, stream, layout, &error)) return Failed(error);
  }
  std::size_t buffers = 0;
  for (const HostPin& pin : subject.HostPins()) buffers += pin.audio() && pin.has_variable;
  const std::size_t unwatched =
      buffers > GuardedRun::kMostAtOnce ? buffers - GuardedRun::kMostAtOnce : 0;
  return Passed("no block touched a sample before or after it, over " +
                std::to_string(blocks.size()) + " blocks each against an inaccessible page" +
                (unwatched ? "; " + std::to_string(unwatched) + " audio buffers past the first " +
                                 std::to_string(GuardedRun::kMostAtOnce) + " not watched"
                           : ""));
}

CheckResult ProcessSpecialValues(const Subject& subject, const CheckContext& context) {
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, true);
  if (inputs.empty()) return Skipped("the module has no audio input");

  static const uint32_t kSpecial[] = {
      0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fa5a5a5u,  // NaNs: quiet, negative, signalling
      0x7f800000u, 0xff800000u,                            // infinities
      0x00000000u, 0x80000000u,                            // signed zeros
      0x00000001u, 0x007fffffu, 0x80000001u, 0x807fffffu,  // denormals
      0x00800000u, 0x7f7fffffu, 0xff7fffffu,               // smallest normal, largest finite
  };
  constexpr uint32_t kHead = 1024;
  std::mt19937_64 random(context.seed);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 256, random);

  // Three streams that share their ordinary second half: after ordinary noise, after other
  // ordinary noise, and after special values. All inputs stream throughout.
  Stream streams[3];
  for (Stream& stream : streams) {
    stream.frames = kFrames;
    for (int32_t input : inputs) stream.events.push_back({0, input, PS_STREAMING, 0});
  }
  for (int32_t input : inputs) {
    std::vector<float> tail(kFrames);
    for (uint32_t at = 0; at < kFrames; ++at) {
      tail[at] = static_cast<float>(static_cast<double>(random() >> 11) / 4503599627370496.0 - 0.5);
    }
    for (int s = 0; s < 3; ++s) {
      std::vector<float> samples = tail;
      for (uint32_t at = 0; at < kHead; ++at) {
        if (s == 2) {
          // Runs of one special value, then a mix of all of them.
          const std::size_t count = sizeof kSpecial / sizeof kSpecial[0];
          const std::size_t which = at < 16 * count ? at / 16 : random() % count;
          samples[at] = FromBits(kSpecial[which]);
        } else {
          samples[at] = static_cast<float>(
              static_cast<double>(random() >> 11) / 4503599627370496.0 * 2.0 - 1.0);
        }
      }
      streams[s].inputs[input] = std::move(samples);
    }
  }
  std::optional<RunResult> runs[3];
  const char* kSteps[] = {"ordinary input", "other ordinary input",
                          "NaN, infinities, signed zeros and denormals in"};
  std::string error;
  for (int s = 0; s < 3; ++s) {
    Step(kSteps[s]);
    runs[s] = RunStream(subject, streams[s], Split(blocks), &error);
    if (!runs[s]) return Failed(error);
  }
  if (runs[0]->outputs.empty()) {
    return Passed(
        "nothing crashed on NaN, infinities, signed zeros and denormals; the module "
        "has no audio output to compare");
  }
  for (const auto& [output, samples] : runs[0]->outputs) {
    const long memory =
        FirstDifference(Tail(samples, kHead), Tail(runs[1]->outputs.at(output), kHead));
    if (memory >= 0) {
      return Passed(
          "nothing crashed on NaN, infinities, signed zeros and denormals; the module "
          "keeps memory of its input (" +
          subject.PinName(output) +
          " differs after two ordinary histories), so its later output is not held to "
          "a fresh module's");
    }
  }
  for (const auto& [output, samples] : runs[0]->outputs) {
    const std::vector<float> fresh = Tail(samples, kHead);
    const std::vector<float> after = Tail(runs[2]->outputs.at(output), kHead);
    const long at = FirstDifference(fresh, after);
    if (at >= 0) {
      return Failed("after NaN, infinities, signed zeros and denormals, " +
                    subject.PinName(output) +
                    " does not return to a fresh module's bits once "
                    "the input is ordinary: " +
                    std::to_string(at) + " samples into ordinary input it is " +
                    Bits(after[static_cast<std::size_t>(at)]) + " instead of " +
                    Bits(fresh[static_cast<std::size_t>(at)]));
    }
  }
  return Passed(
      "nothing crashed on NaN, infinities, signed zeros and denormals, and the output "
      "returned to a fresh module's bits with the first ordinary sample");
}

CheckResult ProcessFloatingPointModes(const Subject& subject, const CheckContext& context) {
  const FloatingPointModes host_modes = CurrentModes();
  const RegisterState host_registers = CurrentRegisters();
  std::string fault;
  auto look = [&](const char* after) {
    const FloatingPointModes now = CurrentModes();
    const RegisterState registers = CurrentRegisters();
    if (!fault.empty()) return;
    if (!(now == host_modes)) {
      fault = std::string("the module changed the floating-point modes ") + after + ": " +
              Describe(now) + " instead of the host's " + Describe(host_modes);
    } else if (registers.x87_tags != host_registers.x87_tags) {
      char tags[8];
      std::snprintf(tags, sizeof tags, "0x%02x", registers.x87_tags);
      fault = std::string("the module left the x87 register stack in use ") + after +
              " (tag byte " + tags +
              "): MMX code must end with EMMS, or the host's next x87 arithmetic gives NaN";
    } else if (registers.upper_vectors && !host_registers.upper_vectors) {
      fault = std::string("the module left the upper halves of the vector registers in use ") +
              after +
              ": AVX code must end with VZEROUPPER, or the host's SSE code slows down on "
              "every instruction";
    }
  };
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 512, random);
  PinBuffers buffers = BuffersHolding(subject, stream);
  Step("watching the floating-point modes through main, open, blocks and close");
  se_host::TestHost host;
  std::string error;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost&) { look("in `main`"); })) {
    return Failed(error);
  }
  look("in OP_OPEN");
  se_host::DescribeModule(host);
  look("while it was described");
  RunBlocks(host, stream, blocks, 0, [&] { look("in a block"); });
  host.Close();
  look("in OP_CLOSE");
  if (!fault.empty()) return Failed(fault);
  return Passed("the host's floating-point modes held through main, open, " +
                std::to_string(blocks.size()) + " blocks with pin changes and close");
}

CheckResult ProcessOutputsWritten(const Subject& subject, const CheckContext& context) {
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (outputs.empty()) return Skipped("the module has no audio output");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 512, random);
  PinBuffers buffers = BuffersHolding(subject, stream);
  se_host::TestHost host;
  std::string error;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error)) return Failed(error);

  // Each block's stretch of every output holds a marker before the block; one left anywhere
  // after it is a sample the module did not write.
  constexpr uint32_t kMarker = 0x7fa5a5a5u;  // a signalling NaN: arithmetic gives quiet ones only
  uint32_t position = 0;
  std::size_t block = 0;
  auto mark = [&] {
    if (block >= blocks.size()) return;
    for (int32_t output : outputs) {
      float* samples = buffers.Address(output) + position;
      std::fill(samples, samples + blocks[block], FromBits(kMarker));
    }
  };
  std::map<int32_t, std::size_t> unwritten;  // output -> blocks that left a marker
  std::map<int32_t, uint32_t> first_clock;
  Step("running blocks with every output's stretch holding a marker before each");
  mark();
  RunBlocks(host, stream, blocks, 0, [&] {
    for (int32_t output : outputs) {
      const float* samples = buffers.Address(output) + position;
      for (int32_t i = 0; i < blocks[block]; ++i) {
        if (BitsOf(samples[i]) != kMarker) continue;
        if (unwritten[output]++ == 0)
          first_clock[output] = kStartClock + position + static_cast<uint32_t>(i);
        break;
      }
    }
    position += static_cast<uint32_t>(blocks[block++]);
    mark();
  });
  host.Close();
  for (const auto& [output, count] : unwritten) {
    return Failed(subject.PinName(output) + " left samples as the host gave them in " +
                  std::to_string(count) + " of " + std::to_string(blocks.size()) +
                  " blocks, the first at clock " + std::to_string(first_clock[output]) +
                  "; a host that does not clear its buffers hears what they held before");
  }
  return Passed("every audio output written in full in each of " + std::to_string(blocks.size()) +
                " blocks");
}

}  // namespace se_validate
