// The event list and block processing, driven through the module's C entries by the test host.
//
// A recording module logs every stretch it is given, every event it receives and what the test
// host sees between requests, in one ordered log; each scenario is a script of host steps and
// the log it must produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "se_test_host.h"
#include "semodule_base.h"

// Live heap blocks of the whole executable, so that a test can see the framework release what it
// allocated. Every replaceable form that the framework or the test host can reach is counted.
namespace {
std::atomic<long> g_live_blocks{0};

void* CountedAllocate(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_live_blocks;
  return p;
}

// Kept out of line: inlined into a replaced operator delete, the call of free would look to the
// compiler like the release of a block that operator new, not malloc, handed out.
[[gnu::noinline]] void CountedRelease(void* p) noexcept {
  if (!p) return;
  --g_live_blocks;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAllocate(size);
}
void operator delete(void* p) noexcept { CountedRelease(p); }
void operator delete[](void* p) noexcept { CountedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedRelease(p); }

namespace {

using se_host::TestHost;

enum class Kind {
  kRun,      // the installed block routine: a = buffer_offset, b = sampleFrames
  kAlt,      // the block routine swapped in during a block: as kRun
  kMessage,  // OnMessageEvent: a = its clock argument, b = value1, c = value2
  kPin,      // OnPinStatusChange: a = pin index, b = Status(), c = the module's word for the pin
  kCall,     // a delayed routine: a = its tag
  kEnd,      // after a block: a = OP_QUEUE_EMPTY's answer
  kResumed,  // after OP_RESUME
  kEmpty,    // OP_QUEUE_EMPTY's answer: a
  kQueued,   // one queued event, head first: clock = time_stamp, a = type, b = value1, c = value2
};

// One log line; `clock` is SampleClock() when it was written, or the queued event's stamp.
struct Entry {
  Kind kind;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
  uint32_t clock = 0;

  bool operator==(const Entry& o) const {
    return kind == o.kind && a == o.a && b == o.b && c == o.c && clock == o.clock;
  }
};

void PrintTo(const Entry& e, std::ostream* os) {
  static const char* const kNames[] = {"run", "alt",    "message", "pin",   "call",
                                       "end", "resume", "empty",   "queued"};
  *os << kNames[static_cast<int>(e.kind)] << "(" << e.a << ", " << e.b << ", " << e.c << ") @"
      << e.clock;
}

Entry Ran(int64_t offset, int64_t frames, uint32_t clock) {
  return {Kind::kRun, offset, frames, 0, clock};
}
Entry AltRan(int64_t offset, int64_t frames, uint32_t clock) {
  return {Kind::kAlt, offset, frames, 0, clock};
}
// A message is handled at its own stamp, so SampleClock() equals the clock it is given.
Entry Got(uint32_t stamp, int64_t value1, int64_t value2 = 0) {
  return {Kind::kMessage, stamp, value1, value2, stamp};
}
Entry Changed(int64_t pin, int64_t status, int64_t value, uint32_t clock) {
  return {Kind::kPin, pin, status, value, clock};
}
Entry Called(char tag, uint32_t clock) { return {Kind::kCall, tag, 0, 0, clock}; }
Entry Ended(uint32_t clock, int64_t queue_empty) { return {Kind::kEnd, queue_empty, 0, 0, clock}; }
Entry Resumed(uint32_t clock) { return {Kind::kResumed, 0, 0, 0, clock}; }
Entry Empty(int64_t answer, uint32_t clock) { return {Kind::kEmpty, answer, 0, 0, clock}; }
Entry Queued(uint32_t stamp, int64_t value1, int64_t value2 = 0, int64_t type = EV_MESSAGE) {
  return {Kind::kQueued, type, value1, value2, stamp};
}

// Messages whose value1 asks the module to act while the event is handled.
constexpr int32_t kSwapRoutine = -100;  // install AltBlock
constexpr int32_t kQueueNow = -101;     // delayed call 'A', then message 7, both at the clock
constexpr int32_t kQueueLater = -102;   // message (8, -3) five samples on
constexpr int32_t kQueueChange = -103;  // pin 1 streaming with value 12, three samples on

class Recorder : public SEModule_base {
 public:
  explicit Recorder(HostCallback host) : SEModule_base(host) {
    // Room enough that logging never allocates while a test counts heap blocks.
    log.reserve(64);
    SetProcessFunction(&Recorder::ProcessBlock);
  }

  virtual void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) {
    Log({Kind::kRun, buffer_offset, sampleFrames});
  }
  void AltBlock(int32_t buffer_offset, int32_t sampleFrames) {
    Log({Kind::kAlt, buffer_offset, sampleFrames});
  }
  void CallA() { Log({Kind::kCall, 'A'}); }
  void CallB() { Log({Kind::kCall, 'B'}); }

  // Two word pins with module variables; the host may have more pins, left unbound.
  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index < 0 || index >= 2) return false;
    props->variable = &words[index];
    props->direction = DIR_IN;
    props->datatype = DT_WORD32;
    props->name = index == 0 ? "first" : "second";
    return true;
  }

  void OnPinStatusChange(SEPin* pin) override {
    const int32_t i = pin->Index();
    Log({Kind::kPin, i, pin->Status(), i < 2 ? words[i] : 0});
  }

  void OnMessageEvent(uint32_t clock, int32_t value1, int16_t value2) override {
    Log({Kind::kMessage, clock, value1, value2});
    switch (value1) {
      case kSwapRoutine:
        SetProcessFunction(&Recorder::AltBlock);
        break;
      case kQueueNow:
        AddDelayedCall(SampleClock(), &Recorder::CallA);
        QueueMessage(SampleClock(), 7, 0);
        break;
      case kQueueLater:
        QueueMessage(SampleClock() + 5, 8, -3);
        break;
      case kQueueChange:
        QueuePinChange(SampleClock() + 3, 1, PS_STREAMING, 12);
        break;
      default:
        break;
    }
  }

  void Log(Entry e) {
    e.clock = SampleClock();
    log.push_back(e);
  }

  std::vector<Entry> log;
  int32_t words[2] = {};
};

Recorder& ModuleOf(TestHost& host) {
  return *static_cast<Recorder*>(SEModule_base::FromDescriptor(host.Descriptor()));
}

// Host code that a host's EV_DELAYED_CALL record points at; it must never run.
bool g_host_code_ran = false;
void HostCode() { g_host_code_ran = true; }

// What a host's EV_DELAYED_CALL record carries in ptr.
enum class HostWord { kFunctionAddress, kDelayedCallRecord };

struct Step {
  enum Op { kOpen, kEvent, kDelayed, kHostDelayed, kBlock, kResume, kQuery, kQueue } op;
  uint32_t clock = 0;  // kOpen, kResume: the host's clock; kEvent, kDelayed: the stamp
  int32_t a = 0;       // kEvent: type; kBlock: buffer_offset; kDelayed: tag; kHostDelayed: word
  int32_t b = 0;       // kEvent: value1; kBlock: sampleFrames
  int32_t c = 0;       // kEvent: value2
  intptr_t ptr = 0;    // kEvent
};

Step Open(uint32_t clock) { return {Step::kOpen, clock}; }
Step Ev(uint32_t stamp, int32_t type, int32_t value1, int32_t value2 = 0, intptr_t ptr = 0) {
  return {Step::kEvent, stamp, type, value1, value2, ptr};
}
Step Msg(uint32_t stamp, int32_t value1, int32_t value2 = 0) {
  return Ev(stamp, EV_MESSAGE, value1, value2);
}
Step PinChange(uint32_t stamp, intptr_t pin, int32_t status, int32_t value) {
  return Ev(stamp, EV_PIN_CHANGE, status, value, pin);
}
Step Delayed(uint32_t stamp, char tag) { return {Step::kDelayed, stamp, tag}; }
Step HostDelayed(uint32_t stamp, HostWord word) {
  return {Step::kHostDelayed, stamp, static_cast<int32_t>(word)};
}
Step Block(int32_t buffer_offset, int32_t sampleFrames) {
  return {Step::kBlock, 0, buffer_offset, sampleFrames};
}
Step Resume(uint32_t clock) { return {Step::kResume, clock}; }
Step Query() { return {Step::kQuery}; }
Step Queue() { return {Step::kQueue}; }

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<Entry> expected;
  // Misuse that diagnostic builds report first (see the death tests); the sound behaviour is
  // shown where the checks are compiled out.
  bool unchecked_only = false;
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

void Play(TestHost& host, const std::vector<Step>& steps) {
  Recorder& module = ModuleOf(host);
  DelayedCall forged{&module, static_cast<DelayedRoutine>(&Recorder::CallB)};
  for (const Step& s : steps) {
    switch (s.op) {
      case Step::kOpen:
        host.sample_clock = s.clock;
        host.Open();
        break;
      case Step::kEvent:
        host.AddEvent(s.clock, s.a, s.b, s.c, s.ptr);
        break;
      case Step::kDelayed:
        module.AddDelayedCall(s.clock, s.a == 'A' ? &Recorder::CallA : &Recorder::CallB);
        break;
      case Step::kHostDelayed:
        host.AddEvent(s.clock, EV_DELAYED_CALL, 0, 0,
                      static_cast<HostWord>(s.a) == HostWord::kFunctionAddress
                          ? reinterpret_cast<intptr_t>(&HostCode)
                          : reinterpret_cast<intptr_t>(&forged));
        break;
      case Step::kBlock:
        host.Process(s.a, s.b);
        module.log.push_back(Ended(module.SampleClock(), host.QueueEmpty()));
        break;
      case Step::kResume:
        host.sample_clock = s.clock;
        host.Dispatch(OP_RESUME);
        module.log.push_back(Resumed(module.SampleClock()));
        break;
      case Step::kQuery:
        module.log.push_back(Empty(host.QueueEmpty(), module.SampleClock()));
        break;
      case Step::kQueue:
        for (const ModuleEvent* e = module.NextEvent(); e; e = e->next) {
          module.log.push_back(Queued(e->time_stamp, e->value1, e->value2, e->event_type));
        }
        break;
    }
  }
}

class EventScenario : public testing::TestWithParam<Scenario> {};

TEST_P(EventScenario, LogMatches) {
  const Scenario& scenario = GetParam();
  if (SE_SDK_DIAGNOSTICS && scenario.unchecked_only) {
    GTEST_SKIP() << "a diagnostic check reports this misuse first";
  }
  g_host_code_ran = false;
  TestHost host;
  host.pin_count = 3;  // one more than the module describes: pin 2 stays unbound
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Recorder>));
  Play(host, scenario.steps);
  EXPECT_EQ(ModuleOf(host).log, scenario.expected);
  EXPECT_FALSE(g_host_code_ran);
}

constexpr uint32_t kNearWrap = 0xFFFFFFF0u;

// Blocks start at clock 100 with 64 frames unless a scenario says otherwise.
const Scenario kScenarios[] = {
    {"NoEvents", {Open(100), Block(0, 64)}, {Ran(0, 64, 100), Ended(164, 1)}},
    {"EqualStampsInArrivalOrder",
     {Open(100), Msg(110, 1), Msg(110, 2), Block(0, 64)},
     {Ran(0, 10, 100), Got(110, 1), Got(110, 2), Ran(10, 54, 110), Ended(164, 1)}},
    {"StampAtBlockStartBeforeAnyStretch",
     {Open(100), Msg(100, 1), Block(0, 64)},
     {Got(100, 1), Ran(0, 64, 100), Ended(164, 1)}},
    {"StampAtLastSample",
     {Open(100), Msg(163, 1), Block(0, 64)},
     {Ran(0, 63, 100), Got(163, 1), Ran(63, 1, 163), Ended(164, 1)}},
    {"StampAtEndClockWaitsForNextBlock",
     {Open(100), Msg(164, 1), Block(0, 64), Block(0, 64)},
     {Ran(0, 64, 100), Ended(164, 0), Got(164, 1), Ran(0, 64, 164), Ended(228, 1)}},
    {"FarStampStaysUntouched",
     {Open(100), Msg(500, 1, 9), Block(0, 64), Queue()},
     {Ran(0, 64, 100), Ended(164, 0), Queued(500, 1, 9)}},
    {"LaterArrivalGoesBehindEqualStamps",
     {Open(100), Msg(120, 1), Msg(110, 2), Msg(120, 3), Queue(), Block(0, 64)},
     {Queued(110, 2), Queued(120, 1), Queued(120, 3), Ran(0, 10, 100), Got(110, 2),
      Ran(10, 10, 110), Got(120, 1), Got(120, 3), Ran(20, 44, 120), Ended(164, 1)}},
    {"UnknownTypesCutTheBlockAndAreConsumed",
     {Open(100), Ev(130, 1, 5, 6, 0), Ev(140, -1, 5, 6, 1), Block(0, 64)},
     {Ran(0, 30, 100), Ran(30, 10, 130), Ran(40, 24, 140), Ended(164, 1)}},
    {"BufferOffsetShiftsEveryStretch",
     {Open(100), Msg(116, 1), Block(32, 64)},
     {Ran(32, 16, 100), Got(116, 1), Ran(48, 48, 116), Ended(164, 1)}},
    {"RoutineSwappedDuringAnEventRunsFromTheNextStretch",
     {Open(100), Msg(110, kSwapRoutine), Block(0, 64), Block(0, 8)},
     {Ran(0, 10, 100), Got(110, kSwapRoutine), AltRan(10, 54, 110), Ended(164, 1),
      AltRan(0, 8, 164), Ended(172, 1)}},
    {"MessagePassesLow16BitsOfValue2",
     {Open(100), Msg(110, -7, (1 << 16) + 5), Block(0, 64)},
     {Ran(0, 10, 100), Got(110, -7, 5), Ran(10, 54, 110), Ended(164, 1)}},
    {"PinChangeReachesItsPin",
     {Open(100), PinChange(110, 1, PS_STREAMING, 9), Block(0, 64)},
     {Ran(0, 10, 100), Changed(1, PS_STREAMING, 9, 110), Ran(10, 54, 110), Ended(164, 1)}},
    {"DelayedCallRunsOnceBetweenStretches",
     {Open(100), Delayed(110, 'A'), Query(), Block(0, 64), Block(0, 64)},
     {Empty(0, 100), Ran(0, 10, 100), Called('A', 110), Ran(10, 54, 110), Ended(164, 1),
      Ran(0, 64, 164), Ended(228, 1)}},
    {"DelayedCallAtTheClockRunsBeforeTheFirstStretch",
     {Open(100), Delayed(100, 'A'), Block(0, 64)},
     {Called('A', 100), Ran(0, 64, 100), Ended(164, 1)}},
    {"EventsQueuedWhileHandlingAtTheClockComeBeforeTheNextStretch",
     {Open(100), Msg(110, kQueueNow), Msg(110, 2), Block(0, 64)},
     {Ran(0, 10, 100), Got(110, kQueueNow), Got(110, 2), Called('A', 110), Got(110, 7),
      Ran(10, 54, 110), Ended(164, 1)}},
    {"EventQueuedWhileHandlingCutsTheSameBlockLater",
     {Open(100), Msg(110, kQueueLater), Block(0, 64)},
     {Ran(0, 10, 100), Got(110, kQueueLater), Ran(10, 5, 110), Got(115, 8, -3), Ran(15, 49, 115),
      Ended(164, 1)}},
    {"PinChangeQueuedByTheModuleReachesItsPin",
     {Open(100), Msg(110, kQueueChange), Block(0, 64)},
     {Ran(0, 10, 100), Got(110, kQueueChange), Ran(10, 3, 110), Changed(1, PS_STREAMING, 12, 113),
      Ran(13, 51, 113), Ended(164, 1)}},
    {"ResumeRaisesStaleStampsKeepingTheirOrder",
     {Open(100), Msg(400, 1), Msg(450, 2), Msg(600, 3), Resume(500), Queue()},
     {Resumed(500), Queued(500, 1), Queued(500, 2), Queued(600, 3)}},
    // Before OP_OPEN the module has no clock of its own to be behind: events the host sends
    // then, with its clock near 2^31, are ordered from the clock OP_OPEN brings; a stamp it has
    // passed falls due at once, the rest at their stamps. So for the module's own delayed call.
    {"EventsBeforeOpenOrderedFromTheOpeningClock",
     {Msg(0x80000010u, 1), Msg(0x7FFFFFF8u, 2), Msg(0x7FFFFFE0u, 3), Delayed(0x80000000u, 'A'),
      Msg(0x80000010u, 4), Open(0x7FFFFFF0u), Queue(), Block(0, 64)},
     {Queued(0x7FFFFFF0u, 3), Queued(0x7FFFFFF8u, 2), Queued(0x80000000u, 0, 0, EV_DELAYED_CALL),
      Queued(0x80000010u, 1), Queued(0x80000010u, 4), Got(0x7FFFFFF0u, 3), Ran(0, 8, 0x7FFFFFF0u),
      Got(0x7FFFFFF8u, 2), Ran(8, 8, 0x7FFFFFF8u), Called('A', 0x80000000u),
      Ran(16, 16, 0x80000000u), Got(0x80000010u, 1), Got(0x80000010u, 4), Ran(32, 32, 0x80000010u),
      Ended(0x80000030u, 1)}},
    {"EventsBeforeOpenAcrossTheWrap",
     {Msg(8, 1), Msg(0xFFFFFFF8u, 2), Msg(0x7FFFFFFFu, 3), Open(0xF0000000u), Queue()},
     {Queued(0xF0000000u, 3), Queued(0xFFFFFFF8u, 2), Queued(8, 1)}},
    {"EventsBeforeAResumeOrderedFromItsClock",
     {Msg(0x80000010u, 1), Msg(0x7FFFFFF8u, 2), Resume(0x7FFFFFF0u), Queue()},
     {Resumed(0x7FFFFFF0u), Queued(0x7FFFFFF8u, 2), Queued(0x80000010u, 1)}},
    // A new clock about 2^31 away turns stamp 10 from just passed into far ahead and
    // 0x7FFFFFF0 from far ahead into just passed: the queue is ordered from the new clock.
    {"ResumeHalfTheClockRangeAwayOrdersFromTheNewClock",
     {Open(0), Msg(10, 1), Msg(0x7FFFFFF0u, 2), Resume(0x80000100u), Queue()},
     {Resumed(0x80000100u), Queued(0x80000100u, 2), Queued(10, 1)}},
    {"ReopenHalfTheClockRangeAwayOrdersFromTheNewClock",
     {Open(0), Msg(10, 1), Msg(0x7FFFFFF0u, 2), Open(0x80000100u), Queue()},
     {Queued(0x7FFFFFF0u, 2), Queued(10, 1)}},
    {"QueueEmptyOnANewModule",
     {Query(), Open(100), Msg(110, 1), Query()},
     {Empty(1, 0), Empty(0, 100)}},

    // A host's delayed-call record never runs its word as code, not even one that looks like
    // a real record for this module; it still cuts the block and is consumed.
    {"HostDelayedCallRunsNothing",
     {Open(100), HostDelayed(110, HostWord::kFunctionAddress),
      HostDelayed(120, HostWord::kDelayedCallRecord), Block(0, 64)},
     {Ran(0, 10, 100), Ran(10, 10, 110), Ran(20, 44, 120), Ended(164, 1)}},
    // Index -1, an unbound pin, index == pin count, far beyond it; then a real pin still works.
    {"PinChangeForNoBoundPinIsConsumed",
     {Open(100), PinChange(110, -1, 2, 9), PinChange(120, 2, 2, 9), PinChange(130, 3, 2, 9),
      PinChange(140, 1000, 2, 9), PinChange(150, 0, 2, 4), Block(0, 64)},
     {Ran(0, 10, 100), Ran(10, 10, 110), Ran(20, 10, 120), Ran(30, 10, 130), Ran(40, 10, 140),
      Changed(0, 2, 4, 150), Ran(50, 14, 150), Ended(164, 1)}},
    {"PinChangeBeforeOpenIsConsumed",
     {PinChange(10, 0, 2, 9), Block(0, 64), Open(100), Block(0, 64)},
     {Ran(0, 10, 0), Ran(10, 54, 10), Ended(64, 1), Ran(0, 64, 100), Ended(164, 1)},
     true},
    // A second OP_OPEN moves the clock past a queued stamp.
    {"StaleStampHandledAtOnceAtTheClock",
     {Open(100), Msg(120, 1), Msg(230, 2), Open(200), Block(0, 64)},
     {Got(200, 1), Ran(0, 30, 200), Got(230, 2), Ran(30, 34, 230), Ended(264, 1)},
     true},
    {"EventAddedBehindTheClockHandledAtOnce",
     {Open(100), Msg(120, 2), Msg(90, 1), Block(0, 64)},
     {Got(100, 1), Ran(0, 20, 100), Got(120, 2), Ran(20, 44, 120), Ended(164, 1)},
     true},
    {"NoFramesDoesNothing",
     {Open(100), Msg(100, 1), Block(0, 0), Block(0, -1), Block(0, INT32_MIN), Queue()},
     {Ended(100, 0), Ended(100, 0), Ended(100, 0), Queued(100, 1)},
     true},

    // The clock passes 2^32 - 1 with events queued.
    {"BlockAcrossClockWrap",
     {Open(kNearWrap), Msg(0xFFFFFFF8u, 1), Msg(4, 2), Block(0, 32)},
     {Ran(0, 8, kNearWrap), Got(0xFFFFFFF8u, 1), Ran(8, 12, 0xFFFFFFF8u), Got(4, 2), Ran(20, 12, 4),
      Ended(16, 1)}},
    {"OrderAcrossClockWrap",
     {Open(kNearWrap), Msg(4, 1), Msg(0, 2), Msg(0xFFFFFFF8u, 3), Msg(0, 4), Queue()},
     {Queued(0xFFFFFFF8u, 3), Queued(0, 2), Queued(0, 4), Queued(4, 1)}},
    {"ResumeAcrossClockWrap",
     {Open(kNearWrap), Msg(0xFFFFFFF8u, 1), Msg(2, 2), Msg(16, 3), Resume(4), Queue()},
     {Resumed(4), Queued(4, 1), Queued(4, 2), Queued(16, 3)}},
};

INSTANTIATE_TEST_SUITE_P(Events, EventScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

// Every position of two events in a short block, several offsets, and a block that wraps the
// clock: the stretches cover the block exactly once, in order, none empty, and each event is
// handled exactly at its own sample.
TEST(BlockSweep, StretchesCoverTheBlockAndEventsFallOnTheirSample) {
  constexpr int32_t kFrames = 8;
  for (const uint32_t start : {100u, 0xFFFFFFFCu}) {
    for (const int32_t offset : {0, 3, 1000}) {
      for (int32_t p = 0; p <= kFrames + 1; ++p) {
        for (int32_t q = p; q <= kFrames + 1; ++q) {
          SCOPED_TRACE(testing::Message() << "start " << start << " offset " << offset
                                          << " events at +" << p << ", +" << q);
          TestHost host;
          host.sample_clock = start;
          ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Recorder>));
          host.Open();
          // value1 is the position at which the event must be handled.
          host.AddEvent(start + static_cast<uint32_t>(p), EV_MESSAGE, p, 0, 0);
          host.AddEvent(start + static_cast<uint32_t>(q), EV_MESSAGE, q, 0, 0);
          host.Process(offset, kFrames);

          int32_t done = 0;
          std::vector<int64_t> handled;
          for (const Entry& e : ModuleOf(host).log) {
            const uint32_t clock_here = start + static_cast<uint32_t>(done);
            EXPECT_EQ(e.clock, clock_here);
            if (e.kind == Kind::kRun) {
              EXPECT_GT(e.b, 0);
              EXPECT_EQ(e.a, offset + done);
              done += static_cast<int32_t>(e.b);
            } else {
              ASSERT_EQ(e.kind, Kind::kMessage);
              EXPECT_EQ(e.b, done);
              handled.push_back(e.b);
            }
          }
          std::vector<int64_t> due;
          for (const int32_t at : {p, q}) {
            if (at < kFrames) due.push_back(at);
          }
          EXPECT_EQ(done, kFrames);
          EXPECT_EQ(handled, due);
          EXPECT_EQ(ModuleOf(host).SampleClock(), start + kFrames);
          EXPECT_EQ(host.QueueEmpty(), q < kFrames);
        }
      }
    }
  }
}

// In-order, reverse and mixed arrival of equal and distinct stamps, also across the clock's
// wrap and across 2^31, sent after OP_OPEN or before it, against a reference: a stable sort by
// distance from the clock OP_OPEN brings.
TEST(EventOrder, MatchesAStableSortByDistanceFromTheClock) {
  std::mt19937 random(12345);
  enum Arrival { kInOrder, kReverse, kMixed };
  for (const uint32_t clock : {100u, 0xFFFFFFE0u, 0x7FFFFFE0u}) {
    for (int trial = 0; trial < 120; ++trial) {
      const bool before_open = trial % 4 >= 2;
      const Arrival arrival = static_cast<Arrival>(trial % 3);
      const uint32_t spread = trial % 2 ? 4 : 64;  // few stamps, many equal; or mostly distinct
      std::vector<uint32_t> stamps(1 + random() % 16);
      for (uint32_t& s : stamps) s = clock + random() % spread;
      const auto earlier = [clock](uint32_t x, uint32_t y) { return x - clock < y - clock; };
      if (arrival == kInOrder) std::sort(stamps.begin(), stamps.end(), earlier);
      if (arrival == kReverse) {
        std::sort(stamps.begin(), stamps.end(), earlier);
        std::reverse(stamps.begin(), stamps.end());
      }
      SCOPED_TRACE(testing::Message() << "clock " << clock << " trial " << trial
                                      << (before_open ? " before" : " after") << " opening");

      TestHost host;
      host.sample_clock = clock;
      ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Recorder>));
      if (!before_open) host.Open();
      std::vector<int32_t> expected;
      for (size_t i = 0; i < stamps.size(); ++i) {
        host.AddEvent(stamps[i], EV_MESSAGE, static_cast<int32_t>(i), 0, 0);
        expected.push_back(static_cast<int32_t>(i));
      }
      if (before_open) host.Open();
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
        return earlier(stamps[static_cast<size_t>(x)], stamps[static_cast<size_t>(y)]);
      });

      std::vector<int32_t> queued;
      for (const ModuleEvent* e = ModuleOf(host).NextEvent(); e; e = e->next) {
        EXPECT_EQ(e->time_stamp, stamps[static_cast<size_t>(e->value1)]);
        queued.push_back(e->value1);
      }
      EXPECT_EQ(queued, expected);
    }
  }
}

// Routines installed as virtual member pointers: the block routine, a delayed routine of the
// module's own and one of the base's slots. `First` stands before SEModule_base, so that with
// Padding the module's address differs from its base's and every call needs a `this` shift.
struct Nothing {};
struct Padding {
  virtual ~Padding() = default;
  int64_t word = 7;
};

struct RoutineCall {
  const char* by;  // "installer" or "override"
  const void* self;
  int32_t frames;  // of a block routine; 0 for the others
  uint32_t clock;
  bool operator==(const RoutineCall& o) const {
    return std::string(by) == o.by && self == o.self && frames == o.frames && clock == o.clock;
  }
};

void PrintTo(const RoutineCall& c, std::ostream* os) {
  *os << c.by << " " << c.self << " frames " << c.frames << " @" << c.clock;
}

template <class First>
class Installer : public First, public SEModule_base {
 public:
  explicit Installer(HostCallback host) : SEModule_base(host) {
    SetProcessFunction(&Installer::ProcessBlock);
    AddDelayedCall(4, &Installer::Later);
    AddDelayedCall(6, &SEModule_base::Close);
  }
  virtual void ProcessBlock(int32_t, int32_t sampleFrames) { Note("installer", sampleFrames); }
  virtual void Later() { Note("installer"); }
  void Close() override { Note("installer"); }

  void Note(const char* by, int32_t frames = 0) {
    calls.push_back({by, dynamic_cast<const void*>(this), frames, SampleClock()});
  }
  std::vector<RoutineCall> calls;
};

template <class First>
class Overrider : public Installer<First> {
 public:
  using Installer<First>::Installer;
  void ProcessBlock(int32_t, int32_t sampleFrames) override {
    this->calls.push_back({"override", this, sampleFrames, this->SampleClock()});
  }
  void Later() override { this->calls.push_back({"override", this, 0, this->SampleClock()}); }
  void Close() override { this->calls.push_back({"override", this, 0, this->SampleClock()}); }
};

template <class First>
void ExpectOverridesRun(const char* name, bool shifted) {
  SCOPED_TRACE(name);
  TestHost host;
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Overrider<First>>));
  SEModule_base* base = SEModule_base::FromDescriptor(host.Descriptor());
  auto* module = dynamic_cast<Overrider<First>*>(base);
  ASSERT_NE(module, nullptr);
  const void* self = module;
  EXPECT_EQ(static_cast<const void*>(base) != self, shifted);
  host.Open();
  host.Process(0, 8);
  const std::vector<RoutineCall> expected = {{"override", self, 4, 0},
                                             {"override", self, 0, 4},
                                             {"override", self, 2, 4},
                                             {"override", self, 0, 6},
                                             {"override", self, 2, 6}};
  EXPECT_EQ(module->calls, expected);
}

TEST(InstalledRoutines, VirtualOnesReachTheMostDerivedOverride) {
  ExpectOverridesRun<Nothing>("base first", false);
  ExpectOverridesRun<Padding>("base second", true);
}

// Each queued event is one node, a delayed call one more block for its record; handling an
// event releases both, and closing the module releases whatever is still queued. So for the
// events the module queues to itself.
TEST(EventMemory, HandledAndStillQueuedEventsAreReleased) {
  const long before_create = g_live_blocks;
  long queued = 0;
  long after_block = 0;
  {
    TestHost host;
    // No callback: the host then records no calls, so only the module allocates.
    ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Recorder>, false));
    Recorder& module = ModuleOf(host);
    host.Open();
    const long opened = g_live_blocks;
    host.AddEvent(10, EV_MESSAGE, 1, 0, 0);
    module.AddDelayedCall(10, &Recorder::CallA);
    host.AddEvent(100, EV_MESSAGE, 2, 0, 0);
    module.AddDelayedCall(100, &Recorder::CallB);
    host.AddEvent(100, EV_DELAYED_CALL, 0, 0, 0);
    ASSERT_TRUE(module.QueueMessage(10, 3, 0));
    ASSERT_TRUE(module.QueuePinChange(100, 0, PS_STREAMING, 5));
    queued = g_live_blocks - opened;
    host.Process(0, 64);  // handles the two at clock 10
    after_block = g_live_blocks - opened;
    EXPECT_EQ(module.log, (std::vector<Entry>{Ran(0, 10, 0), Got(10, 1), Called('A', 10),
                                              Got(10, 3), Ran(10, 54, 10)}));
    host.Close();
  }
  EXPECT_EQ(queued, 3 + 2 * 2 + 2);
  EXPECT_EQ(after_block, 1 + 2 + 1 + 1);
  EXPECT_EQ(g_live_blocks - before_create, 0);
}

}  // namespace
