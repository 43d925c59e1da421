#include "semodule_base.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "se_check.h"

namespace {

// How far `stamp` lies ahead of `clock`, negative when it lies behind. Comparing clocks through
// this difference keeps events exact when the 32-bit clock wraps; within 2^31 samples of the
// clock it orders stamps exactly as plain unsigned comparisons do.
int32_t ClockAhead(uint32_t stamp, uint32_t clock) { return static_cast<int32_t>(stamp - clock); }

// Calls of routines installed through member pointers converted from a module's own class.
// Where SEModule_base is not the module's first base, the call shifts `this` to the module, and
// UndefinedBehaviorSanitizer's vptr check then tests the shifted address against SEModule_base
// and reports a call the language allows (the object's dynamic type has the member). The check
// is left out of these two calls only.
#if defined(__GNUC__)
#define SE_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define SE_NO_VPTR_CHECK
#endif

// The way a block takes almost always, laid out as the straight path.
#if defined(__GNUC__)
#define SE_USUALLY(condition) __builtin_expect(!!(condition), 1)
#else
#define SE_USUALLY(condition) (condition)
#endif

SE_NO_VPTR_CHECK void RunBlockRoutine(SEModule_base* module, ProcessFunction routine,
                                      int32_t buffer_offset, int32_t sampleFrames) {
  (module->*routine)(buffer_offset, sampleFrames);
}

SE_NO_VPTR_CHECK void RunDelayedRoutine(SEModule_base* target, DelayedRoutine routine) {
  (target->*routine)();
}

struct EventReleaser {
  void operator()(ModuleEvent* e) const;
};

void ReleaseDelayedCall(ModuleEvent* e) {
  if (e->event_type == EV_DELAYED_CALL && e->ptr != 0) {
    delete reinterpret_cast<DelayedCall*>(e->ptr);
    e->ptr = 0;
  }
}

void EventReleaser::operator()(ModuleEvent* e) const {
  ReleaseDelayedCall(e);
  delete e;
}

}  // namespace

SEModule_base::SEModule_base(HostCallback host_callback) : m_host_callback(host_callback) {
  std::memset(&m_descriptor, 0, sizeof m_descriptor);
  m_descriptor.magic = SE_MODULE_MAGIC;
  m_descriptor.dispatcher = &DispatcherEntry;
  m_descriptor.object = this;
  m_descriptor.constant_one = 1;
  m_descriptor.process = &ProcessEntry;
  m_sample_rate = 44100.0f;
  m_block_size = 1024;
}

SEModule_base::~SEModule_base() {
  while (next_event) {
    ModuleEvent* e = next_event;
    next_event = e->next;
    ReleaseEvent(e);
  }
  m_last_event = nullptr;
  ReleasePins();
}

SEModule_base* SEModule_base::FromDescriptor(ModuleDescriptor* descriptor) {
  if (!descriptor || descriptor->magic != SE_MODULE_MAGIC) return nullptr;
  return static_cast<SEModule_base*>(descriptor->object);
}

void SEModule_base::ReleaseEvent(ModuleEvent* e) { EventReleaser{}(e); }

void SEModule_base::ReleasePins() {
  delete[] m_pins;
  m_pins = nullptr;
  m_pin_count = 0;
}

void SEModule_base::DoNothing(int32_t, int32_t) {}

void SEModule_base::SetProcessFunction(ProcessFunction routine) {
  m_process_function = routine ? routine : &SEModule_base::DoNothing;
}

void SEModule_base::OnPinStatusChange(SEPin*) {}
void SEModule_base::Close() {}
void SEModule_base::SpareHook(int32_t, int32_t) {}
void SEModule_base::SetSampleRate(float rate) { m_sample_rate = rate; }
void SEModule_base::SetBlockSize(int32_t size) { m_block_size = size; }
float SEModule_base::SampleRate() { return m_sample_rate; }
int32_t SEModule_base::BlockSize() { return m_block_size; }
bool SEModule_base::GetModuleProperties(ModuleProperties*) { return false; }
bool SEModule_base::GetPinProperties(int32_t, PinProperties*) { return false; }
bool SEModule_base::GetInfoA(void*) { return false; }
bool SEModule_base::GetInfoB(void*) { return false; }
void SEModule_base::OnMessageEvent(uint32_t, int32_t, int16_t) {}

intptr_t SEModule_base::CallHost(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                                 float opt) {
  if (!m_host_callback) return 0;
  return m_host_callback(&m_descriptor, opcode, index, value, ptr, opt);
}

intptr_t SEModule_base::Dispatcher(int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
                                   float opt) {
  switch (static_cast<uint32_t>(opcode)) {
    case OP_OPEN:
      Open();
      return 0;
    case OP_CLOSE:
      Close();
      return 0;
    case OP_SET_SAMPLE_RATE:
      SetSampleRate(opt);
      return 0;
    case OP_SET_BLOCK_SIZE:
      SetBlockSize(value);
      return 0;
    case OP_GET_INFO_B:
      return GetInfoB(reinterpret_cast<void*>(ptr)) ? 1 : 0;
    case OP_GET_INFO_A:
      return GetInfoA(reinterpret_cast<void*>(ptr)) ? 1 : 0;
    case OP_GET_PIN_PROPERTIES:
      if (ptr == 0) return 0;
      return GetPinProperties(index, reinterpret_cast<PinProperties*>(ptr)) ? 1 : 0;
    case OP_ADD_EVENT:
      if (ptr != 0) QueueFromHost(reinterpret_cast<const HostEvent*>(ptr));
      return 0;
    case OP_RESUME:
      Resume();
      return 0;
    case OP_GET_MODULE_PROPERTIES:
      if (ptr == 0) return 0;
      return GetModuleProperties(reinterpret_cast<ModuleProperties*>(ptr)) ? 1 : 0;
    case OP_QUEUE_EMPTY:
      return next_event == nullptr ? 1 : 0;
    case OP_VERSION:
      return SE_MODULE_VERSION;
    default:
      return 0;
  }
}

void SEModule_base::Open() {
  // Open sets the clock and leaves stamps it has passed as they are (after the first clock).
  TakeHostClock(false);
  int32_t count = static_cast<int32_t>(CallHost(HC_GET_PIN_COUNT));
  if (count < 0) count = 0;

  ReleasePins();
  m_pins = new (std::nothrow) SEPin[static_cast<size_t>(count)];
  m_pin_count = m_pins ? count : 0;
  count = m_pin_count;

  // The question for i is asked before i is compared with the count, so a module is always
  // asked once past the last pin it gets.
  int32_t i = 0;
  for (;; ++i) {
    PinProperties props{};
    if (!GetPinProperties(i, &props) || i >= count) break;
    m_pins[i].Init(this, i, props.datatype, props.variable);
  }

  PinProperties last{};
  GetPinProperties(i - 1, &last);
  if (last.flags & PF_REPEATS) {
    for (int32_t j = i; j < count; ++j) m_pins[j].Init(this, j, last.datatype, nullptr);
  }
}

SEPin* SEModule_base::GetPin(int32_t index) {
  SE_CHECK_EXPLAINED(m_pins != 0, "m_pins != 0",
                     "pin %d asked for at clock %u, before OP_OPEN built the pins (GetPin, or a "
                     "pin change falling due before OP_OPEN)",
                     static_cast<int>(index), static_cast<unsigned>(SampleClock()));
  if (!m_pins || index < 0 || index >= m_pin_count) return nullptr;
  return &m_pins[index];
}

bool SEModule_base::QueueFromHost(const HostEvent* record) {
  // Only AddDelayedCall makes delayed calls: a host's word is never run as code. The event
  // still cuts the block at its stamp and is consumed with no effect.
  const intptr_t ptr = record->event_type == EV_DELAYED_CALL ? 0 : record->ptr;
  return QueueNew(record->time_stamp, record->event_type, record->value1, record->value2, ptr,
                  "an event from the host");
}

bool SEModule_base::QueueNew(uint32_t time_stamp, int32_t event_type, int32_t value1,
                             int32_t value2, intptr_t ptr, const char* call) {
  ModuleEvent* e =
      new (std::nothrow) ModuleEvent{time_stamp, event_type, value1, value2, ptr, nullptr};
  if (!e) return false;
  Enqueue(e, call);
  return true;
}

bool SEModule_base::QueuePinChange(uint32_t sampleclock, int32_t pin_index, int32_t status,
                                   int32_t value) {
  return QueueNew(sampleclock, EV_PIN_CHANGE, status, value, pin_index, "QueuePinChange");
}

bool SEModule_base::QueueMessage(uint32_t sampleclock, int32_t value1, int32_t value2) {
  return QueueNew(sampleclock, EV_MESSAGE, value1, value2, 0, "QueueMessage");
}

void SEModule_base::TakeHostClock(bool lift_passed) {
  SetSampleClock(static_cast<uint32_t>(CallHost(HC_GET_SAMPLE_CLOCK)));
  // A clock that jumps changes which stamps lie ahead: a stamp more than 2^31 samples away
  // turns from ahead to behind or back. Ordered again, the list stays sorted from the clock.
  OrderEventsFromClock(lift_passed || !m_has_clock);
}

void SEModule_base::OrderEventsFromClock(bool lift_passed) {
  m_has_clock = true;
  const uint32_t clock = SampleClock();
  ModuleEvent* arrived = next_event;
  next_event = m_last_event = nullptr;
  while (arrived) {
    ModuleEvent* e = arrived;
    arrived = e->next;
    // A stamp the clock has already passed falls due at once.
    if (lift_passed && ClockAhead(e->time_stamp, clock) < 0) e->time_stamp = clock;
    LinkInOrder(e);
  }
}

void SEModule_base::AddEvent(ModuleEvent* p_event) { Enqueue(p_event, "AddEvent"); }

void SEModule_base::Enqueue(ModuleEvent* p_event, const char* call) {
  (void)call;  // read by the diagnostic check alone
  if (!p_event) return;
  p_event->next = nullptr;
  if (!m_has_clock) {
    // Nothing to be behind and nothing to order by yet: events keep their arrival order until
    // the clock comes.
    if (next_event) {
      m_last_event->next = p_event;
    } else {
      next_event = p_event;
    }
    m_last_event = p_event;
    return;
  }
  SE_CHECK_EXPLAINED(
      ClockAhead(p_event->time_stamp, SampleClock()) >= 0, "p_event->time_stamp >= SampleClock()",
      "%s for clock %u while SampleClock() is %u: no event may be stamped before "
      "the clock",
      call, static_cast<unsigned>(p_event->time_stamp), static_cast<unsigned>(SampleClock()));
  LinkInOrder(p_event);
}

void SEModule_base::LinkInOrder(ModuleEvent* p_event) {
  const uint32_t clock = SampleClock();
  const int32_t ahead = ClockAhead(p_event->time_stamp, clock);
  p_event->next = nullptr;
  if (!next_event) {
    next_event = m_last_event = p_event;
    return;
  }
  if (ClockAhead(m_last_event->time_stamp, clock) <= ahead) {
    m_last_event->next = p_event;
    m_last_event = p_event;
    return;
  }
  // Behind every event stamped at or before it, in front of the first later one; the tail
  // test above guarantees such a later event exists.
  ModuleEvent** link = &next_event;
  while (ClockAhead((*link)->time_stamp, clock) <= ahead) link = &(*link)->next;
  p_event->next = *link;
  *link = p_event;
}

bool SEModule_base::AddDelayedCall(uint32_t sampleclock, DelayedRoutine routine) {
  if (!routine) return false;
  std::unique_ptr<DelayedCall> call(new (std::nothrow) DelayedCall{this, routine});
  if (!call) return false;
  if (!QueueNew(sampleclock, EV_DELAYED_CALL, 0, 0, reinterpret_cast<intptr_t>(call.get()),
                "AddDelayedCall")) {
    return false;
  }
  call.release();  // the queued event owns it now
  return true;
}

void SEModule_base::Process(int32_t buffer_offset, int32_t sampleFrames) {
  SE_CHECK_EXPLAINED(sampleFrames > 0, "sampleFrames > 0",
                     "a block of %d samples at clock %u: a host sends blocks of one sample or more",
                     static_cast<int>(sampleFrames), static_cast<unsigned>(SampleClock()));
  if (sampleFrames <= 0) return;
  // The usual block, without events and with a clock to count from: one call of the block
  // routine and nothing else. Everything rarer is left to the out-of-line path.
  if (SE_USUALLY(!next_event && m_has_clock)) {
    const uint32_t end_clock = m_sample_clock + static_cast<uint32_t>(sampleFrames);
    RunBlockRoutine(this, m_process_function, buffer_offset, sampleFrames);
    m_sample_clock = end_clock;
    return;
  }
  ProcessAroundEvents(buffer_offset, sampleFrames);
}

void SEModule_base::ProcessAroundEvents(int32_t buffer_offset, int32_t sampleFrames) {
  // A block before the host gave a clock: the module's own clock is the one to order by.
  if (!m_has_clock) OrderEventsFromClock(true);
  uint32_t current_sample_clock = SampleClock();
  const uint32_t end_clock = current_sample_clock + static_cast<uint32_t>(sampleFrames);

  while (next_event) {
    int32_t ahead = ClockAhead(next_event->time_stamp, current_sample_clock);
    SE_CHECK_EXPLAINED(ahead >= 0, "next_event->time_stamp >= current_sample_clock",
                       "an event stamped %u falls due with the clock already at %u: the clock "
                       "was moved past a queued event",
                       static_cast<unsigned>(next_event->time_stamp),
                       static_cast<unsigned>(current_sample_clock));
    if (ahead < 0) {
      // A stamp left behind the clock takes effect at once, before any stretch.
      next_event->time_stamp = current_sample_clock;
      ahead = 0;
    }
    if (ahead > 0) {
      const int32_t n = ahead < sampleFrames ? ahead : sampleFrames;
      RunBlockRoutine(this, m_process_function, buffer_offset, n);
      sampleFrames -= n;
      current_sample_clock += static_cast<uint32_t>(n);
      SetSampleClock(current_sample_clock);
      if (sampleFrames == 0) return;
      buffer_offset += n;
    }

    // Off the list before it is handled, so that HandleEvent may queue new events.
    std::unique_ptr<ModuleEvent, EventReleaser> due(next_event);
    next_event = due->next;
    if (!next_event) m_last_event = nullptr;
    HandleEvent(due.get());
  }

  SE_CHECK(sampleFrames > 0);
  RunBlockRoutine(this, m_process_function, buffer_offset, sampleFrames);
  SetSampleClock(end_clock);
}

SEPin* SEModule_base::PinForEvent(intptr_t index) {
  // A word too wide for a pin index names no pin; GetPin answers null for it as for -1.
  SEPin* pin = GetPin(index < 0 || index > INT32_MAX ? -1 : static_cast<int32_t>(index));
  return pin && pin->IsBound() ? pin : nullptr;
}

void SEModule_base::HandleEvent(ModuleEvent* e) {
  if (!e) return;
  SE_CHECK_EXPLAINED(e->time_stamp == SampleClock(), "e->time_stamp == SampleClock()",
                     "HandleEvent for an event stamped %u while SampleClock() is %u: events are "
                     "handled at their stamps",
                     static_cast<unsigned>(e->time_stamp), static_cast<unsigned>(SampleClock()));
  switch (e->event_type) {
    case EV_PIN_CHANGE:
      // A change for a pin that was never built or bound is consumed with no effect.
      if (SEPin* pin = PinForEvent(e->ptr)) pin->ApplyChange(e->value1, e->value2);
      break;
    case EV_MESSAGE:
      OnMessageEvent(e->time_stamp, e->value1,
                     static_cast<int16_t>(static_cast<uint16_t>(e->value2 & 0xFFFF)));
      break;
    case EV_DELAYED_CALL:
      if (e->ptr != 0) {
        std::unique_ptr<DelayedCall> call(reinterpret_cast<DelayedCall*>(e->ptr));
        e->ptr = 0;
        RunDelayedRoutine(call->target, call->routine);
      }
      break;
    default:
      break;
  }
}

void SEModule_base::Resume() { TakeHostClock(true); }

extern "C" intptr_t DispatcherEntry(ModuleDescriptor* descriptor, int32_t opcode, int32_t index,
                                    int32_t value, intptr_t ptr, float opt) {
  SEModule_base* module = SEModule_base::FromDescriptor(descriptor);
  if (!module) return 0;
  try {
    if (opcode == OP_CLOSE) {
      try {
        module->Dispatcher(opcode, index, value, ptr, opt);
      } catch (...) {
        // The host closes regardless: the module is released below.
      }
      delete module;
      return 1;
    }
    return module->Dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

extern "C" void ProcessEntry(ModuleDescriptor* descriptor, int32_t buffer_offset,
                             int32_t sampleFrames) {
  SEModule_base* module = SEModule_base::FromDescriptor(descriptor);
  if (!module) return;
  try {
    module->Process(buffer_offset, sampleFrames);
  } catch (...) {
    // Nothing crosses the boundary; the block is left as far as it got.
  }
}
