// Checks of opening: the pins built are the pins described, repeats included, and opening and
// closing again and again leaves nothing allocated.
#include <set>

#include "allocation_counter.h"
#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

// Each check drives a real module through a test host that records every call the module makes,
// then judges that record. The pin check opens a new module per host pin count, first comparing
// the buffer requests made while opening with a list built from the description, then sending one
// block of pin changes and looking at what comes back. The leak check repeats whole module
// lifetimes and compares allocation counts taken before and after them. In both, the first fault
// found becomes the text of the failed result.
constexpr int32_t kExtraHostPins = 3;
constexpr std::size_t kCycles = 20;

// Used both to send a value and to recognise it later. Adding the index keeps the values of
// different non-bool pins apart: pin 2 gets 13, pin 3 gets 14.
int32_t ValueFor(int32_t datatype, int32_t index) { return datatype == DT_BOOL ? 1 : 11 + index; }

// What is wrong with opening the module with `count` host pins, or "".
std::string OpenWithPins(const Subject& subject, int32_t count) {
  const auto& described = subject.Description().pins;
  const int32_t n = static_cast<int32_t>(described.size());
  const bool repeats = n > 0 && described.back().repeats();
  const std::string with = " (host pin count " + std::to_string(count) + ")";

  // The pins the module builds, and the audio pins among them that need the host's buffer.
  std::vector<HostPin> built;
  // With 4 described pins and a count of 7, this loop builds pins 0 to 3 and the next one pins 4
  // to 6, if the last described pin repeats.
  for (int32_t i = 0; i < std::min(n, count); ++i) {
    const auto& pin = described[static_cast<std::size_t>(i)];
    built.push_back({i, pin.direction, pin.datatype, pin.has_variable, false});
  }
  // A repeat takes direction and datatype from the last described pin but never has a variable, so
  // an audio repeat must always ask for its buffer. Without repeats the further host pins stay out
  // of the list, and a request for one is a fault.
  for (int32_t j = n; repeats && j < count; ++j) {
    built.push_back({j, described.back().direction, described.back().datatype, false, true});
  }
  std::set<int32_t> needs_buffer;
  for (const HostPin& pin : built) {
    if (pin.audio() && !pin.has_variable) needs_buffer.insert(pin.index);
  }

  // Declared before the host, so the buffers are destroyed after it. 256 samples leave room for
  // the 64-sample block run below.
  std::vector<std::vector<float>> buffers(static_cast<std::size_t>(count),
                                          std::vector<float>(256, 0.0f));
  se_host::TestHost host;
  std::string error;
  if (!subject.Create(host, &error)) return error;
  host.pin_count = count;
  host.sample_clock = kStartClock;
  host.block_start = kStartClock;
  // Every host pin gets a usable answer, even one the module should not ask about, so that a wrong
  // request is reported from the record.
  for (int32_t i = 0; i < count; ++i) {
    host.pin_buffer_answers[i] =
        reinterpret_cast<intptr_t>(buffers[static_cast<std::size_t>(i)].data());
  }
  // Drops what was recorded before opening, so that the scans below see the calls of OP_OPEN
  // alone.
  host.ClearCalls();
  Step("opening the module");
  host.Open();

  // Holds the first fault only. Later tests look whether it is still empty, and the run goes on to
  // the close either way.
  std::string fault;
  std::set<int32_t> asked;
  for (const se_host::HostCall& call : host.CallsOf(HC_GET_PIN_BUFFER)) {
    if (!fault.empty()) break;
    if (call.index < 0 || call.index >= count) {
      fault = "OP_OPEN asked for the buffer of pin " + std::to_string(call.index) +
              ", but the host has pins 0 to " + std::to_string(count - 1) + with;
    } else if (!needs_buffer.count(call.index)) {
      fault = "OP_OPEN asked for the buffer of " + subject.PinName(call.index) +
              ", which has a variable or is no audio pin the module builds" + with;
    } else if (!asked.insert(call.index).second) {
      // The insertion reports false for an index already in the set, which makes this request the
      // second one.
      fault = "OP_OPEN asked twice for the buffer of pin " + std::to_string(call.index) + with;
    }
  }
  // The loop above found no request outside the needed set; this one finds needed pins never
  // requested. Together they demand that the two sets are equal.
  for (int32_t index : needs_buffer) {
    if (fault.empty() && !asked.count(index)) {
      fault = "OP_OPEN did not ask for the buffer of " + subject.PinName(index) +
              ", an audio pin without a variable" + with;
    }
  }
  // Demanded only when the host has more pins than are described, since with equal counts there is
  // no repeat to build.
  if (fault.empty() && repeats && count > n && host.CallsOf(HC_GET_PIN_COUNT).empty()) {
    fault =
        "OP_OPEN never asked the host's pin count, so it cannot know how many pins repeat the "
        "last one" +
        with;
  }

  // Every input the module built takes a pin change; a host-kept one passes its value on.
  for (const HostPin& pin : built) {
    // Audio pins with a variable were not to ask for a buffer, so the host binds theirs here,
    // before the block that may use it.
    if (pin.audio() && pin.has_variable) {
      host.BindBuffer(pin.index, buffers[static_cast<std::size_t>(pin.index)].data());
    }
  }
  // Starts the record afresh, so that the values and reports examined below come from the block
  // alone.
  host.ClearCalls();
  for (const HostPin& pin : built) {
    if (pin.direction == DIR_IN) {
      // Stamped with the clock of buffer position 0, so each change is due at the first sample of
      // the block.
      host.AddPinChange(kStartClock, pin.index, PS_STREAMING, ValueFor(pin.datatype, pin.index));
    }
  }
  Step("sending a pin change to every input built");
  host.Process(0, 64);
  for (const HostPin& pin : built) {
    if (!fault.empty() || pin.direction != DIR_IN) continue;
    std::size_t passed_on = 0;
    for (const se_host::HostCall& call : host.CallsOf(HC_PIN_VALUE)) {
      // Pin and value must both match: a host-kept pin 3 counts only if 14 comes back.
      if (call.index == pin.index && call.value == ValueFor(pin.datatype, pin.index)) ++passed_on;
    }
    const std::size_t expected = pin.datatype == DT_HOST_KEPT ? 1 : 0;
    if (passed_on != expected) {
      fault = "a pin change on " + subject.PinName(pin.index) + " sent HC_PIN_VALUE " +
              Times(passed_on) + ", not " + Times(expected) + with;
    }
  }
  std::set<int32_t> built_indices;
  for (const HostPin& pin : built) built_indices.insert(pin.index);
  // The direction is not looked at here, only whether the reported index belongs to a built pin.
  for (const Report& report : ReportsAmong(host.Calls())) {
    if (fault.empty() && !built_indices.count(report.index)) {
      fault = "the module sent " + Describe(report) + ", a pin it did not build" + with;
    }
  }
  host.Close();
  return fault;
}

}  // namespace

CheckResult OpenPinsAsDescribed(const Subject& subject, const CheckContext&) {
  const int32_t n = static_cast<int32_t>(subject.Description().pins.size());
  // With 4 described pins this opens with 4 and then 7 host pins. The second count shows whether
  // repeats are built up to the host's count, or further pins left alone when nothing repeats.
  for (int32_t count : {n, n + kExtraHostPins}) {
    const std::string fault = OpenWithPins(subject, count);
    if (!fault.empty()) return Failed(fault);
  }
  const bool repeats = n > 0 && subject.Description().pins.back().repeats();
  return Passed("opened with " + std::to_string(n) + " and " + std::to_string(n + kExtraHostPins) +
                " host pins, it built and asked for exactly the pins described" +
                (repeats ? ", the repeats included" : ""));
}

CheckResult OpenCloseCyclesLeakNothing(const Subject& subject, const CheckContext& context) {
  // Without working counters the comparison below would say nothing about the module, so the check
  // is skipped, not passed.
  if (!se_host::AllocationCountingAvailable()) {
    return Skipped("this build of sehost cannot count allocations on this platform");
  }
  // Stream and block split are drawn once, in this order, from the context's seed: all cycles do
  // the same work, and the same seed gives the same draws again.
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, 1024, random);
  const std::vector<int32_t> blocks = RandomBlocks(1024, 256, random);

  // Everything the host makes for a cycle is gone again at its end, so what stays is the
  // module's. The first cycle is not counted: it may fill a library's lazy caches.
  auto cycle = [&]() -> std::string {
    se_host::TestHost host;
    PinBuffers buffers = BuffersFor(subject, 1024);
    std::string error;
    if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error)) return error;
    se_host::DescribeModule(host);
    RunBlocks(host, stream, blocks, 0);
    // A host may open a module again without closing it: what the first open made is freed
    // then or at close.
    host.Open();
    BindAudio(subject, host, buffers);
    // A host may close a module with events still queued: their nodes are freed too.
    for (int32_t pin : subject.Pins(DIR_IN, false)) {
      // No block runs after this, so changes stamped 100000 samples ahead are still waiting when
      // the module closes.
      host.AddPinChange(host.sample_clock + 100000, pin, PS_STREAMING, 1);
    }
    host.Close();
    return "";
  };
  Step("a first open and close cycle");
  std::string error = cycle();
  if (!error.empty()) return Failed(error);
  Step("open and close cycles, counting allocations");
  // Read after the step is announced, so that anything allocated for the announcement stays out of
  // the count.
  const se_host::AllocationCount before = se_host::AllocationsSoFar();
  for (std::size_t i = 0; i < kCycles && error.empty(); ++i) error = cycle();
  const se_host::AllocationCount after = se_host::AllocationsSoFar();
  // Tested before the counts, because a cycle that failed returned early, without its close.
  if (!error.empty()) return Failed(error);
  // Signed, so that surplus frees show as a negative number: 500 allocations and 498 frees keep 2,
  // while 498 and 500 keep -2.
  const int64_t kept = static_cast<int64_t>(after.allocations - before.allocations) -
                       static_cast<int64_t>(after.frees - before.frees);
  if (kept != 0) {
    return Failed(std::to_string(kCycles) +
                  " cycles of main, open, blocks with pin changes, a second open and "
                  "close left " +
                  Counted(static_cast<std::size_t>(kept < 0 ? -kept : kept), "allocation") +
                  (kept < 0 ? " more freed than made (" : " unfreed (") +
                  Counted(after.allocations - before.allocations, "allocation") + ", " +
                  Counted(after.frees - before.frees, "free") + ")");
  }
  return Passed(std::to_string(kCycles) +
                " cycles of main, open, blocks with pin changes, a second open and "
                "close with pin changes still queued: every allocation freed");
}

}  // namespace se_validate
