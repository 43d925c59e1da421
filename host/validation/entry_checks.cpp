// Checks of the entries beyond the usual requests: requests a module does not know, a host
// without a callback, and the host's floating-point modes.
#include <cfenv>
#include <climits>
#include <cstring>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

// Exercises a module under conditions a usual host does not create: unknown requests, a null
// callback, watched floating-point modes, a close before opening, and an event waiting in the
// queue. Each check loads its subject from the context and returns the loading failure as its own
// result when there is no subject. Most then open a module, drive it through blocks and keep the
// first fault in a string until the module is closed. The null callback check has no answers to
// compare: it passes by reaching its end.
constexpr uint32_t kFrames = 2048;

// The floating-point control state a module must leave as the host set it: the rounding mode
// and, on x86, the x87 control word and the SSE control bits (flush to zero, denormals are
// zero, rounding, exception masks). Exception flags are left out: arithmetic raises them.
struct FloatingPointModes {
  int rounding = 0;
  unsigned x87_control = 0;
  unsigned sse_control = 0;
  // All three parts must agree. A part the platform does not supply stays 0 on both sides and so
  // never causes a difference.
  bool operator==(const FloatingPointModes& other) const {
    return rounding == other.rounding && x87_control == other.x87_control &&
           sse_control == other.sse_control;
  }
};

// Without one of the two x86 branches only the rounding mode is filled in, so on other platforms
// the comparison covers that alone.
FloatingPointModes CurrentModes() {
  FloatingPointModes modes;
  modes.rounding = std::fegetround();
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
  femode_t control;
  fegetmode(&control);
  modes.x87_control = control.__control_word;
  // The low six bits of this register are the exception flags, which ordinary arithmetic sets.
  // Clearing them turns 0x1fa0 into 0x1f80, so an inexact result does not look like a changed
  // mode. The x87 control word holds no such flags and is kept whole.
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

std::string Describe(const FloatingPointModes& modes) {
  char text[96];
  std::snprintf(text, sizeof text, "rounding mode %d, x87 control 0x%04x, SSE control 0x%04x",
                modes.rounding, modes.x87_control, modes.sse_control);
  return text;
}

}  // namespace

// Runs the stream once undisturbed and once with the whole list of unknown requests before each
// block, then compares the two results. An unknown request therefore has to answer 0 and also
// leave no trace in what the module does.
CheckResult DispatcherUnknownOpcodes(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const Layout layout = Split(RandomBlocks(kFrames, 512, random));
  std::string error;
  Step("running the stream without unknown requests");
  const auto reference = RunStream(subject, stream, layout, &error);
  if (!reference) return Failed(error);

  const int32_t kUnknown[] = {12, 13, 14, 15, 16, 64, 1000, -1, -12, INT32_MIN, INT32_MAX};
  Step("sending requests the boundary does not define between blocks");
  StreamRun run(subject, stream, layout);
  if (!run.Start(&error)) return Failed(error);
  std::string fault;
  while (!run.Done()) {
    for (int32_t opcode : kUnknown) {
      // A record of zeros behind ptr, in case a module reads it.
      intptr_t record[8] = {};
      const intptr_t answer = run.Host().Dispatch(opcode, static_cast<int32_t>(random() % 7),
                                                  static_cast<int32_t>(random() % 1000),
                                                  reinterpret_cast<intptr_t>(record), 0.5f);
      // Only the first wrong answer is kept, but the run goes on to its end so that it can be
      // finished normally.
      if (answer != 0 && fault.empty()) {
        fault = "request " + std::to_string(opcode) + " answered " + std::to_string(answer) +
                "; a request the boundary does not define answers 0";
      }
    }
    run.Step();
  }
  const RunResult with_unknown = run.Finish();
  if (!fault.empty()) return Failed(fault);
  const std::string difference = CompareRuns(subject, *reference, with_unknown);
  if (!difference.empty()) {
    return Failed("requests the boundary does not define changed what the module does: " +
                  difference);
  }
  return Passed(std::to_string(sizeof kUnknown / sizeof kUnknown[0]) +
                " undefined requests before every block answered 0 and changed nothing");
}

CheckResult MainNullCallback(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  Step("creating a module with a null host callback");
  se_host::TestHost host;
  std::string error;
  // The last argument, false, is what leaves the host callback out; the other checks here create
  // their modules through Create or OpenModule.
  if (!subject.Library().CreateModule(host, &error, false)) return Failed(error);
  se_host::DescribeModule(host, 1025);
  Step("opening it and running blocks with every host call answering 0");
  PinBuffers buffers = BuffersFor(subject, kFrames);
  // The opening steps are sent one by one here: open, sample rate, block size, then the audio
  // buffers, all before the first block.
  host.Open();
  host.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, 44100.0f);
  host.Dispatch(OP_SET_BLOCK_SIZE, 0, 512);
  BindAudio(subject, host, buffers);
  std::mt19937_64 random(context.seed);
  int32_t position = 0;
  std::size_t blocks = 0;
  // `position` is the offset of each block in the buffers and grows by the block just run, so
  // blocks of 100 and 50 frames start at 0 and 100 and the next one at 150.
  for (int32_t frames : RandomBlocks(kFrames, 512, random)) {
    host.Process(position, frames);
    position += frames;
    ++blocks;
  }
  host.Dispatch(OP_RESUME);
  Step("closing it");
  host.Close();
  return Passed("with a null host callback the module was created, described, opened, ran " +
                std::to_string(blocks) + " blocks, resumed and closed");
}

CheckResult ProcessFloatingPointModes(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  // Read after the subject is loaded and before a module is created, so modes already changed by
  // then count as the host's own.
  const FloatingPointModes host_modes = CurrentModes();
  std::string fault;
  // Once a fault is recorded later looks add nothing, so the message names the first stage after
  // which the modes differed.
  auto look = [&](const char* after) {
    const FloatingPointModes now = CurrentModes();
    if (fault.empty() && !(now == host_modes)) {
      fault = std::string("the module changed the floating-point modes ") + after + ": " +
              Describe(now) + " instead of the host's " + Describe(host_modes);
    }
  };
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  const std::vector<int32_t> blocks = RandomBlocks(kFrames, 512, random);
  PinBuffers buffers = BuffersFor(subject, kFrames);
  // The stream's samples are placed in the pins' buffers before the module is opened with them, so
  // the blocks work on real input.
  for (const auto& [pin, samples] : stream.inputs) {
    buffers.own[static_cast<std::size_t>(pin)] = samples;
  }
  Step("watching the floating-point modes through main, open, blocks and close");
  se_host::TestHost host;
  std::string error;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost&) { look("in `main`"); })) {
    return Failed(error);
  }
  look("in OP_OPEN");
  se_host::DescribeModule(host, 1025);
  look("while it was described");
  RunBlocks(host, stream, blocks, 0, [&] { look("in a block"); });
  host.Close();
  // This look has to follow the close, as OP_CLOSE is one of the entries being watched.
  look("in OP_CLOSE");
  if (!fault.empty()) return Failed(fault);
  return Passed("the host's floating-point modes held through main, open, " +
                std::to_string(blocks.size()) + " blocks with pin changes and close");
}

}  // namespace se_validate

namespace se_validate {

// Uses separate modules for the two cases, because closing ends a module's life and the second
// case needs one that has been opened and has run a block.
CheckResult DispatcherCloseAnswersOne(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  std::string error;
  // Closed right after `main`, and closed after opening and a block.
  se_host::TestHost created;
  if (!subject.Create(created, &error)) return Failed(error);
  Step("closing a module right after `main`");
  const intptr_t unopened = created.Close();
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 256);
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error)) return Failed(error);
  host.Process(0, 256);
  Step("closing a module after a block");
  const intptr_t opened = host.Close();
  if (unopened != 1 || opened != 1) {
    return Failed("OP_CLOSE answered " + std::to_string(unopened != 1 ? unopened : opened) +
                  (unopened != 1 ? " right after `main`" : " after a block") + ", not 1");
  }
  return Passed("OP_CLOSE answers 1, before and after opening");
}

CheckResult EventsQueueEmpty(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;
  const std::vector<int32_t> inputs = subject.Pins(DIR_IN, false);
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 256);
  std::string error;
  // Filled in by the hook below, which runs before OP_OPEN. Together with the answer after opening
  // it separates a module that queues events itself from one that never answers the request.
  bool empty_when_created = true;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) { empty_when_created = created.QueueEmpty(); })) {
    return Failed(error);
  }
  // A module that queues events of its own is not empty; only a host event's effect is seen.
  const bool own_events = !host.QueueEmpty();
  // Going from 0 to 1 across OP_OPEN means that the module claimed a waiting event before anything
  // had been sent, so the check ends here.
  if (!own_events && !empty_when_created) {
    host.Close();
    return Failed("OP_QUEUE_EMPTY answered 0 right after `main` and 1 after OP_OPEN");
  }
  Step("queueing an event 100 samples ahead");
  // 100 lies beyond the first block of 64 samples and inside the second, which covers samples 64
  // to 127, so the event waits through one block and is due 36 samples into the next.
  const uint32_t due = kStartClock + 100;
  // A module without a suitable input pin gets a plain message event instead, so the queue can
  // still be tested.
  if (inputs.empty()) {
    host.AddEvent(due, EV_MESSAGE, 0, 0, 0);
  } else {
    host.AddPinChange(due, inputs.front(), PS_STATIC, 0);
  }
  std::string fault;
  if (host.QueueEmpty()) fault = "OP_QUEUE_EMPTY answered 1 with an event queued";
  // The clock is set by hand before each block and must match the block's start, since the event's
  // due time is given on that clock.
  host.sample_clock = kStartClock;
  host.Process(0, 64);
  if (fault.empty() && host.QueueEmpty()) {
    fault = "OP_QUEUE_EMPTY answered 1 after a block that ended before the queued event was due";
  }
  host.sample_clock = kStartClock + 64;
  host.Process(64, 64);
  // Skipped for a module with events of its own, because its queue may rightly hold something
  // after the host's event has been handled.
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
