/*
 * Predicts, request by request, the calls a module makes to its host and the words it leaves in
 * the buffers. Open and Resume set the clock and put the queue in order, and AddEvent inserts into
 * it. Process then walks a block, gating the samples up to each due event before handling it. The
 * clock and the buffer position advance together, so a status report carries the stamp of the
 * sample its event fell on.
 */
#include "module_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace se_fuzz {
namespace {

// IEEE equality with 0.0: both signed zeros, nothing else (denormals included: the host runs
// without denormals-are-zero).
bool IsZero(uint32_t bits) { return (bits & 0x7fffffffu) == 0; }

}  // namespace

// DescribedPins() reads m_kind, so m_kind must stay declared before m_buffers in the class.
ModuleModel::ModuleModel(ModuleKind kind, bool with_callback, std::size_t arena_words)
    : m_kind(kind),
      m_with_callback(with_callback),
      m_arena(arena_words, 0),
      m_buffers(static_cast<std::size_t>(DescribedPins()), kNoBuffer) {}

void ModuleModel::Call(int32_t opcode, int32_t index, int32_t value, intptr_t ptr) {
  if (m_with_callback) m_calls.push_back({opcode, index, value, ptr});
}

void ModuleModel::Open(uint32_t host_clock, int32_t host_pin_count) {
  // Without a callback the answers read as 0, so there are no pins and pin changes are ignored.
  if (!m_with_callback) host_clock = 0, host_pin_count = 0;
  Call(HC_GET_SAMPLE_CLOCK);
  Call(HC_GET_PIN_COUNT);
  m_clock = host_clock;
  // The argument is evaluated before the call sets m_has_clock, so only a first clock lifts passed
  // stamps.
  OrderFromClock(!m_has_clock);
  // Fresh pins, all static; only the described ones are bound, since no pin repeats.
  m_pins.assign(static_cast<std::size_t>(std::max(host_pin_count, 0)), Pin{false, PS_STATIC});
  for (std::size_t i = 0; i < m_pins.size() && i < static_cast<std::size_t>(DescribedPins()); ++i) {
    m_pins[i].bound = true;
  }
  m_opened = true;
}

void ModuleModel::Resume(uint32_t host_clock) {
  if (!m_with_callback) host_clock = 0;
  Call(HC_GET_SAMPLE_CLOCK);
  m_clock = host_clock;
  OrderFromClock(true);
}

void ModuleModel::OrderFromClock(bool lift_passed) {
  m_has_clock = true;
  for (Event& e : m_queue) {
    // The signed difference survives wrap-around: at clock 100 a stamp of 90 gives -10 and is
    // lifted to 100, while at clock 0xfffffffb a stamp of 5 is 10 ahead and stays.
    if (lift_passed && Ahead(e.time_stamp) < 0) e.time_stamp = m_clock;
  }
  std::stable_sort(m_queue.begin(), m_queue.end(), [this](const Event& a, const Event& b) {
    return Ahead(a.time_stamp) < Ahead(b.time_stamp);
  });
}

void ModuleModel::AddEvent(const HostEvent& event) {
  Queue({event.time_stamp, event.event_type, event.value1, event.value2, event.ptr});
}

void ModuleModel::Queue(const Event& e) {
  if (!m_has_clock) {
    m_queue.push_back(e);
    return;
  }
  // Behind every event stamped at or before it, in front of the first later one.
  auto later = std::find_if(m_queue.begin(), m_queue.end(), [&](const Event& queued) {
    return Ahead(queued.time_stamp) > Ahead(e.time_stamp);
  });
  m_queue.insert(later, e);
}

void ModuleModel::Process(int32_t buffer_offset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  // No clock was ever given here, so m_clock is still 0 and the queue is ordered from that.
  if (!m_has_clock) OrderFromClock(true);
  int32_t remaining = sampleFrames;
  m_position = buffer_offset;
  while (!m_queue.empty()) {
    // A stamp behind the clock counts as 0 ahead and is handled before any further sample. At
    // clock 100, a 64-frame block with an event at 110 gates 10 samples, handles the event, then
    // gates 54.
    const int32_t ahead = std::max(Ahead(m_queue.front().time_stamp), 0);
    if (ahead > 0) {
      const int32_t n = std::min(ahead, remaining);
      Gate(m_position, n);
      remaining -= n;
      m_clock += static_cast<uint32_t>(n);
      m_position += n;
      // An event due exactly at the block's end stays queued for the next block.
      if (remaining == 0) return;
    }
    const Event due = m_queue.front();
    m_queue.erase(m_queue.begin());
    Handle(due);
  }
  Gate(m_position, remaining);
  m_clock += static_cast<uint32_t>(remaining);
}

// Works one sample at a time because buffers may overlap: if the output shares Input1's buffer,
// the test sees the copied Input2 sample.
void ModuleModel::Gate(int64_t position, int32_t frames) {
  if (m_kind != ModuleKind::kTovrin) return;  // Solvane leaves every sample as it is
  const int64_t in1 = m_buffers[0], in2 = m_buffers[1], out = m_buffers[2];
  if (in1 == kNoBuffer || in2 == kNoBuffer || out == kNoBuffer) return;
  for (int64_t i = position; i < position + frames; ++i) {
    // Input2 first, then the test on Input1 as it reads after that copy.
    m_arena[static_cast<std::size_t>(out + i)] = m_arena[static_cast<std::size_t>(in2 + i)];
    if (IsZero(m_arena[static_cast<std::size_t>(in1 + i)])) {
      m_arena[static_cast<std::size_t>(out + i)] = 0;
    }
  }
}

void ModuleModel::Handle(const Event& e) {
  if (e.event_type != EV_PIN_CHANGE) return;  // messages, host delayed calls, unknown types
  if (e.ptr < 0 || e.ptr >= static_cast<intptr_t>(m_pins.size())) return;
  Pin& pin = m_pins[static_cast<std::size_t>(e.ptr)];
  if (!pin.bound) return;
  // Stored before the report, which reads it back. PS_CHANGED_ONCE holds for this one report, so a
  // later event on another pin finds this one static.
  pin.status = e.value1;
  ReportOutput();
  if (e.value1 == PS_CHANGED_ONCE) pin.status = PS_STATIC;
}

// The block start request is recorded even for a pin without a buffer, so the call list does not
// depend on the buffers.
bool ModuleModel::SampleIsZero(int32_t pin) {
  Call(HC_GET_BLOCK_START, pin);
  const int64_t buffer = m_buffers[static_cast<std::size_t>(pin)];
  if (buffer == kNoBuffer) return true;  // no buffer reads 0.0
  const int64_t at = buffer + m_position;
  if (at < 0 || at >= static_cast<int64_t>(m_arena.size())) {
    std::fprintf(stderr, "fuzzing host fault: pin %d reads outside the host's memory\n", pin);
    std::abort();
  }
  return IsZero(m_arena[static_cast<std::size_t>(at)]);
}

void ModuleModel::ReportOutput() {
  if (m_pins.size() < static_cast<std::size_t>(DescribedPins())) return;  // too few host pins
  int32_t result;
  int32_t output;
  if (m_kind == ModuleKind::kTovrin) {
    const int32_t s1 = m_pins[0].status, s2 = m_pins[1].status;
    result = std::max(s1, s2);
    // A still input at zero overrides the maximum: with s1 streaming and s2 static at 0.0 the
    // result is PS_CHANGED_ONCE. A streaming input is not sampled and adds no call. Pin 0 is
    // tested before pin 1, which fixes the order of the calls.
    if (s1 < PS_STREAMING && SampleIsZero(0)) result = PS_CHANGED_ONCE;
    if (s2 < PS_STREAMING && SampleIsZero(1)) result = PS_CHANGED_ONCE;
    output = 2;
  } else {
    result = m_pins[0].status;
    if (result < PS_STREAMING && SampleIsZero(0)) result = PS_CHANGED_ONCE;
    output = 1;
  }
  Call(HC_PIN_STATUS, output, result, static_cast<intptr_t>(m_clock));
}

}  // namespace se_fuzz
