/*
 * Drives a module through a stream of audio and pin changes, cut into blocks as a layout asks, and
 * collects what it wrote and reported in a form that can be compared between runs. Subject loads
 * the library once and works out the pins a host would give; a StreamRun then creates its own
 * module from it. Start must succeed before Step is called, Step runs one block at a time, and
 * Finish closes the module and hands the result over. Clocks are shifted back on the way out, so
 * runs with other start clocks or with pauses still line up. The stream and block makers draw from
 * the caller's generator, so a seed repeats a test.
 */
#include "module_rig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace se_validate {
namespace {

constexpr int32_t kRepeatedPinsGiven = 2;

// The shift leaves 53 bits and the divisor is 2^52, so the quotient runs from 0 to just under 2
// and the result from -1 to 1. The test for zero uses the low bits that the shift drops, so it
// does not bias the other values.
float Noise(std::mt19937_64& random) {
  const uint64_t draw = random();
  if (draw % 16 == 0) return 0.0f;  // exact zeros matter to status rules
  return static_cast<float>(static_cast<double>(draw >> 11) / 4503599627370496.0 - 1.0);
}

// Holds both zeros because samples are compared by their bits, where 0.0 and -0.0 differ, and some
// values beyond 1 in size.
float HeldValue(std::mt19937_64& random) {
  static const float kValues[] = {0.0f, -0.0f, 1.0f, 0.5f, -2.0f, 5.0f, 0.25f};
  return kValues[random() % (sizeof kValues / sizeof kValues[0])];
}

// Covers the whole 16-bit range for DT_INT16 (a draw of 0 gives -32768, 65535 gives 32767) and
// -100 to 100 for types not named here.
int32_t ValueFor(int32_t datatype, std::mt19937_64& random) {
  switch (datatype) {
    case DT_BOOL:
      return static_cast<int32_t>(random() % 2);
    case DT_INT16:
      return static_cast<int32_t>(random() % 65536) - 32768;
    default:
      return static_cast<int32_t>(random() % 201) - 100;
  }
}

// The pin whose buffer `pin` is given.
int32_t BufferOwner(const std::map<int32_t, int32_t>& shared, int32_t pin) {
  auto found = shared.find(pin);
  return found == shared.end() ? pin : found->second;
}

}  // namespace

// Creates a module just to describe it, then closes it; later runs create their own through
// Create. Answers null when the load, the creation or the description fails.
std::unique_ptr<Subject> Subject::Load(const std::string& path, std::string* error) {
  auto subject = std::unique_ptr<Subject>(new Subject);
  subject->m_library = se_host::PluginLibrary::Load(path, error);
  if (!subject->m_library) return nullptr;
  se_host::TestHost host;
  if (!subject->m_library->CreateModule(host, error)) return nullptr;
  subject->m_description = se_host::DescribeModule(host);
  host.Close();
  const std::vector<se_host::PinDescription>& pins = subject->m_description.pins;
  // A description sehost could not read whole, or without end, leaves nothing to check.
  if (!subject->m_description.faults.empty()) {
    if (error) *error = path + ": " + subject->m_description.faults.front();
    return nullptr;
  }
  for (const se_host::PinDescription& pin : pins) {
    subject->m_host_pins.push_back(
        {pin.index, pin.direction, pin.datatype, pin.has_variable, false});
  }
  if (!pins.empty() && pins.back().repeats()) {
    // The new index is the current size of the list, so positions and indices stay equal: with
    // three described pins, the last one repeating, the extras become pins 3 and 4. They are
    // marked as having no variable, so BindAudio passes them by.
    for (int32_t extra = 0; extra < kRepeatedPinsGiven; ++extra) {
      subject->m_host_pins.push_back({static_cast<int32_t>(subject->m_host_pins.size()),
                                      pins.back().direction, pins.back().datatype, false, true});
    }
  }
  return subject;
}

std::vector<int32_t> Subject::Pins(int32_t direction, bool audio_only) const {
  std::vector<int32_t> found;
  for (const HostPin& pin : m_host_pins) {
    if (pin.direction == direction && (!audio_only || pin.audio())) found.push_back(pin.index);
  }
  return found;
}

std::string Subject::PinName(int32_t index) const {
  const auto& pins = m_description.pins;
  if (index >= 0 && index < static_cast<int32_t>(pins.size())) {
    return se_host::ShownText(pins[static_cast<std::size_t>(index)].name) + " (pin " +
           std::to_string(index) + ")";
  }
  return "pin " + std::to_string(index) + " (a repeat of the last pin)";
}

bool Subject::Create(se_host::TestHost& host, std::string* error) const {
  return m_library->CreateModule(host, error);
}

// Follows one step of sharing, not a chain: if 3 is given 2's buffer and 2 is given 1's, pin 3
// gets buffer 2. Answers null for an index out of range and for a pin with an empty buffer, as
// pins without audio have. The address holds until that buffer is resized or replaced.
float* PinBuffers::Address(int32_t pin) {
  auto found = shared.find(pin);
  if (found != shared.end()) pin = found->second;
  if (pin < 0 || pin >= static_cast<int32_t>(own.size())) return nullptr;
  std::vector<float>& buffer = own[static_cast<std::size_t>(pin)];
  return buffer.empty() ? nullptr : buffer.data();
}

void BindAudio(const Subject& subject, se_host::TestHost& host, PinBuffers& buffers) {
  for (const HostPin& pin : subject.HostPins()) {
    if (pin.audio() && pin.has_variable) host.BindBuffer(pin.index, buffers.Address(pin.index));
  }
}

bool OpenModule(const Subject& subject, se_host::TestHost& host, PinBuffers& buffers,
                uint32_t clock, uint32_t block_start, std::string* error,
                const std::function<void(se_host::TestHost&)>& after_create) {
  if (!subject.Create(host, error)) return false;
  // Runs between creation and opening, so a caller can still alter the host before the module sees
  // any opening call.
  if (after_create) after_create(host);
  se_host::OpeningSettings settings;
  settings.clock = clock;
  settings.block_start = block_start;
  settings.pin_count = subject.HostPinCount();
  std::vector<se_host::AudioBuffer> audio;
  for (const HostPin& pin : subject.HostPins()) {
    if (pin.audio()) audio.push_back({pin.index, buffers.Address(pin.index), pin.has_variable});
  }
  se_host::OpenAsHost(host, settings, audio);
  return true;
}

StreamRun::StreamRun(const Subject& subject, const Stream& stream, const Layout& layout)
    : m_subject(subject), m_stream(stream), m_layout(layout) {}

bool StreamRun::Start(std::string* error) {
  const std::size_t lead = static_cast<std::size_t>(m_layout.lead);
  // Each audio buffer is lead, then stream, then tail: a lead of 8, 100 frames and a tail of 8
  // make 116 samples, with the stream at positions 8 to 107.
  const std::size_t length = lead + m_stream.frames + static_cast<std::size_t>(m_layout.tail);
  const float outside = m_layout.check_guards ? FromBits(m_layout.guard_bits) : 0.0f;

  m_buffers.shared = m_layout.shared;
  m_buffers.own.resize(static_cast<std::size_t>(m_subject.HostPinCount()));
  for (const HostPin& pin : m_subject.HostPins()) {
    if (!pin.audio()) continue;
    std::vector<float>& buffer = m_buffers.own[static_cast<std::size_t>(pin.index)];
    // The whole buffer first gets the outside pattern, then the stream's part is zeroed and
    // filled. A fill shorter than the stream leaves zeros behind it, and a longer one is cut.
    buffer.assign(length, outside);
    std::fill(buffer.begin() + static_cast<long>(lead),
              buffer.begin() + static_cast<long>(lead + m_stream.frames), 0.0f);
    const auto& fill = pin.direction == DIR_IN ? m_stream.inputs : m_layout.output_fill;
    auto found = fill.find(pin.index);
    if (found != fill.end()) {
      std::copy_n(found->second.begin(),
                  std::min<std::size_t>(found->second.size(), m_stream.frames),
                  buffer.begin() + static_cast<long>(lead));
    }
  }
  if (m_layout.guard_pages != Layout::GuardPages::kNone) {
    // One room serves every block of the run, so it is sized for the largest. This needs a layout
    // with at least one block.
    const std::size_t largest =
        static_cast<std::size_t>(*std::max_element(m_layout.blocks.begin(), m_layout.blocks.end()));
    for (const HostPin& pin : m_subject.HostPins()) {
      if (!pin.audio() || !pin.has_variable) continue;
      // Pins that share a buffer share one room too, kept under the owner, so that a write through
      // one is seen through the other as it would be without guard pages.
      const int32_t owner = BufferOwner(m_layout.shared, pin.index);
      // Past the runs a process can watch, the further buffers stay as they are.
      if (m_guarded.count(owner) || m_guarded.size() >= GuardedRun::kMostAtOnce) continue;
      auto run = GuardedRun::Map(largest, m_subject.PinName(owner), error);
      if (!run) return false;
      m_guarded[owner] = std::move(run);
    }
  }
  for (const PinEvent& event : m_stream.events) {
    // Offsets become clocks here. The events must come in order of offset, because m_next_event
    // walks this list forwards once.
    m_changes.push_back(
        {m_layout.start_clock + event.offset, event.pin, event.status, event.value});
  }
  if (!OpenModule(m_subject, m_host, m_buffers, m_layout.start_clock,
                  m_layout.start_clock - static_cast<uint32_t>(lead), error)) {
    return false;
  }
  // A module may report while it opens (an output that streams from the start says so then).
  for (const Report& report : ReportsAmong(m_host.Calls())) {
    if (report.opcode == HC_PIN_STATUS) m_statuses[report.index] = {report.value, report.clock};
    m_result.reports.push_back(report);
    m_result.report_blocks.push_back(kDuringOpen);
  }
  // The opening reports are recorded above, so they are dropped before the first block and are not
  // counted again as its own.
  m_host.ClearCalls();
  return true;
}

void StreamRun::Step() {
  // Lets a caller step two runs of unequal block counts in one loop: the finished one does
  // nothing.
  if (Done()) return;
  const std::size_t lead = static_cast<std::size_t>(m_layout.lead);
  const int32_t frames = m_layout.blocks[m_block];
  const uint32_t end = m_position + static_cast<uint32_t>(frames);
  const uint32_t block_clock = m_layout.start_clock + m_position;
  const auto pause = m_layout.pauses.find(m_block);
  // Asked before this block's changes enter m_statuses, since a change due in the block must not
  // stop the sleep that comes before it.
  const bool paused = pause != m_layout.pauses.end() && MaySleep();
  // The unsigned difference stays right when the clock wraps. For a block at clock 1000 of 64
  // frames, a change at 1063 gives 63 and belongs to it; one at 1064 does not.
  for (std::size_t k = m_next_event;
       k < m_changes.size() && m_changes[k].clock - block_clock < static_cast<uint32_t>(frames);
       ++k) {
    m_statuses[m_changes[k].pin] = {m_changes[k].status, m_changes[k].clock};
  }
  if (paused) {
    // The changes that came while the module slept carry clocks the host has since passed.
    const uint32_t stopped = block_clock + m_moved_on;
    // Changes due exactly on the block's first sample are stamped within the gap. With the clock
    // stopped at 1000, a gap of 500 and stamped_at 100, the change carries 1100 while the block
    // starts at 1500. Moving m_next_event on keeps QueueDueEvents from queueing them a second
    // time.
    for (; m_next_event < m_changes.size() && m_changes[m_next_event].clock == block_clock;
         ++m_next_event) {
      const se_host::TimedEvent& change = m_changes[m_next_event];
      m_host.AddPinChange(stopped + pause->second.stamped_at, change.pin, change.status,
                          change.value);
    }
    m_moved_on += pause->second.gap;
    m_host.block_start += pause->second.gap;  // buffer position 0 is a later clock now too
    ++m_result.pauses;
  }
  se_host::QueueDueEvents(m_host, m_changes, &m_next_event, block_clock,
                          static_cast<uint32_t>(frames), m_moved_on);
  if (m_layout.move_buffers) MoveBuffers();
  // Comes after MoveBuffers, whose rebinding would otherwise replace the guarded addresses.
  if (!m_guarded.empty()) PlaceBetweenGuardPages(lead + m_position, frames);
  std::vector<std::vector<float>> before;
  const bool guard = m_layout.check_guards && m_result.fault.empty();
  // A copy of every buffer, inputs too, taken just before the module runs. Once a fault is
  // recorded no more copies are made, so the result names the first one.
  if (guard) before = m_buffers.own;
  m_host.sample_clock = block_clock + m_moved_on;
  if (m_layout.resume_before_blocks || paused) m_host.Dispatch(OP_RESUME);
  m_host.Process(static_cast<int32_t>(lead + m_position), frames);
  // Each report is copied so that its clock can be put back by the time slept: after a gap of 500,
  // a report at 1510 is kept as 1010, as a run without pauses would have it.
  for (Report report : ReportsAmong(m_host.Calls())) {
    report.clock -= m_moved_on;
    if (report.opcode == HC_PIN_STATUS) m_statuses[report.index] = {report.value, report.clock};
    m_result.reports.push_back(report);
    m_result.report_blocks.push_back(m_block);
  }
  m_host.ClearCalls();
  // Brings back what the module left in the rooms, inputs included, so that Finish and later
  // blocks find it in the ordinary buffers.
  for (const auto& [owner, run] : m_guarded) {
    std::copy_n(run->Placed(), frames,
                m_buffers.own[static_cast<std::size_t>(owner)].begin() +
                    static_cast<long>(lead + m_position));
  }
  // Anything still queued after the block was not consumed by it, and is noted as the module's own
  // events.
  if (!m_host.QueueEmpty()) m_result.own_events = true;
  m_host.ClearCalls();
  if (guard) {
    const std::size_t first = lead + m_position, last = first + static_cast<std::size_t>(frames);
    for (std::size_t pin = 0; pin < m_buffers.own.size() && m_result.fault.empty(); ++pin) {
      const std::vector<float>& now = m_buffers.own[pin];
      for (std::size_t at = 0; at < now.size(); ++at) {
        // Compared by bits, so that a NaN left alone counts as unchanged and a change from 0.0 to
        // -0.0 is seen. With 32 frames at offset 72, positions 72 to 103 are free to change and
        // the rest must not.
        if ((at >= first && at < last) || BitsOf(now[at]) == BitsOf(before[pin][at])) continue;
        m_result.fault = "the block at buffer_offset " + std::to_string(first) + " of " +
                         std::to_string(frames) + " samples wrote position " + std::to_string(at) +
                         " of " + m_subject.PinName(static_cast<int32_t>(pin)) + "'s buffer (" +
                         Bits(before[pin][at]) + " became " + Bits(now[at]) + ")";
        break;
      }
    }
  }
  m_position = end;
  ++m_block;
}

// True when the last status known of each pin is at rest and already past, and no event waits.
// Pins with no status yet do not hold it back. The signed difference works across a wrap: at clock
// 1000 a status for 999 gives -1 and rests, while one for 1000 gives 0 and does not.
bool StreamRun::MaySleep() {
  const uint32_t clock = m_layout.start_clock + m_position;
  for (const auto& [pin, last] : m_statuses) {
    const bool rests = last.first == PS_STATIC || last.first == PS_CHANGED_ONCE;
    // A status for a clock the module has not made yet does not rest yet.
    if (!rests || static_cast<int32_t>(last.second - clock) >= 0) return false;
  }
  return m_host.QueueEmpty();
}

// Gives each bound pin's buffer a new address between blocks. The old memory is overwritten with
// the guard pattern and kept, not freed, so a module that cached an address reads the pattern
// instead of the current samples, and no later buffer can land on the old address.
void StreamRun::MoveBuffers() {
  for (const HostPin& pin : m_subject.HostPins()) {
    if (!pin.audio() || !pin.has_variable) continue;
    std::vector<float>& buffer = m_buffers.own[static_cast<std::size_t>(pin.index)];
    if (buffer.empty()) continue;
    std::vector<float> moved = buffer;  // a new allocation, so a new address
    buffer.swap(moved);
    std::fill(moved.begin(), moved.end(), FromBits(m_layout.guard_bits));
    m_moved_from.push_back(std::move(moved));
  }
  BindAudio(m_subject, m_host, m_buffers);
}

void StreamRun::PlaceBetweenGuardPages(std::size_t first, int32_t frames) {
  const bool against_end = m_layout.guard_pages == Layout::GuardPages::kAgainstEnd;
  for (const auto& [owner, run] : m_guarded) {
    run->Place(m_buffers.own[static_cast<std::size_t>(owner)].data() + first,
               static_cast<std::size_t>(frames), against_end, FromBits(m_layout.guard_bits),
               static_cast<long>(first));
  }
  for (const HostPin& pin : m_subject.HostPins()) {
    if (!pin.audio() || !pin.has_variable) continue;
    auto guarded = m_guarded.find(BufferOwner(m_layout.shared, pin.index));
    if (guarded == m_guarded.end()) continue;
    // The address the module indexes with buffer_offset: the block's first sample lies there
    // plus buffer_offset, and nothing but the block is mapped near it.
    const uintptr_t placed = reinterpret_cast<uintptr_t>(guarded->second->Placed());
    // Computed on integers, since the result points outside the room and pointer arithmetic may
    // not leave an array. For a block at offset 72 the address lies 288 bytes before the placed
    // samples, so indexing it with 72 reaches the first of them.
    m_host.BindBuffer(pin.index, reinterpret_cast<float*>(placed - first * sizeof(float)));
  }
}

// Call it once, after the last Step: it closes the module and moves the result out.
RunResult StreamRun::Finish() {
  // Restates the clocks as if the run had begun at kStartClock: with a start clock of 5000, a
  // report at 5010 becomes kStartClock + 10.
  for (Report& report : m_result.reports) report.clock += kStartClock - m_layout.start_clock;
  const std::size_t lead = static_cast<std::size_t>(m_layout.lead);
  for (const HostPin& pin : m_subject.HostPins()) {
    if (!pin.audio()) continue;
    const float* address = m_buffers.Address(pin.index);
    // Lead and tail are left out, so runs with different layouts give vectors of equal length.
    std::vector<float> part(address + lead, address + lead + m_stream.frames);
    // A pin of no known direction is filled like an output, so it is kept as one.
    (pin.direction == DIR_IN ? m_result.inputs : m_result.outputs)[pin.index] = std::move(part);
  }
  // The module was last given addresses for single blocks between guard pages; it gets the whole
  // buffers back before it closes.
  if (!m_guarded.empty()) BindAudio(m_subject, m_host, m_buffers);
  m_host.Close();
  return std::move(m_result);
}

std::optional<RunResult> RunStream(const Subject& subject, const Stream& stream,
                                   const Layout& layout, std::string* error) {
  StreamRun run(subject, stream, layout);
  if (!run.Start(error)) return std::nullopt;
  while (!run.Done()) run.Step();
  return run.Finish();
}

Layout Split(std::vector<int32_t> blocks, int32_t lead, int32_t tail) {
  Layout layout;
  layout.blocks = std::move(blocks);
  layout.lead = lead;
  layout.tail = tail;
  return layout;
}

std::vector<int32_t> OneBlock(uint32_t frames) { return {static_cast<int32_t>(frames)}; }

// The last block takes what is left: 1000 frames by 256 give 256, 256, 256 and 232. No frames give
// no blocks, and `size` must be positive for the loop to end.
std::vector<int32_t> FixedBlocks(uint32_t frames, int32_t size) {
  std::vector<int32_t> blocks;
  for (uint32_t done = 0; done < frames; done += static_cast<uint32_t>(blocks.back())) {
    blocks.push_back(std::min<int32_t>(size, static_cast<int32_t>(frames - done)));
  }
  return blocks;
}

std::vector<int32_t> RandomBlocks(uint32_t frames, int32_t largest, std::mt19937_64& random) {
  std::vector<int32_t> blocks;
  for (uint32_t done = 0; done < frames; done += static_cast<uint32_t>(blocks.back())) {
    // Mostly short blocks, down to single samples, now and then a long one.
    const int32_t limit = random() % 4 == 0 ? largest : std::min<int32_t>(largest, 16);
    const int32_t size = 1 + static_cast<int32_t>(random() % static_cast<uint64_t>(limit));
    blocks.push_back(std::min<int32_t>(size, static_cast<int32_t>(frames - done)));
  }
  return blocks;
}

// Makes samples that bear out the statuses sent with them: between changes a pin holds one value
// unless its status is PS_STREAMING. Needs at least one frame, because offsets are drawn modulo
// `frames`.
Stream ConsistentStream(const Subject& subject, uint32_t frames, std::mt19937_64& random) {
  Stream stream;
  stream.frames = frames;
  for (const HostPin& pin : subject.HostPins()) {
    if (pin.direction != DIR_IN) continue;
    std::vector<uint32_t> changes;
    // Grows with the length: 2048 frames give 10 changes for each input pin.
    const std::size_t count = 2 + frames / 256;
    for (std::size_t i = 0; i < count; ++i) {
      // Now and then on the first or last sample, where off-by-one faults live.
      const uint64_t draw = random() % 16;
      changes.push_back(draw == 0 ? 0 : draw == 1 ? frames - 1 : random() % frames);
    }
    std::sort(changes.begin(), changes.end());
    if (!pin.audio()) {
      for (uint32_t offset : changes) {
        // Braces evaluate from left to right, so the status is drawn before the value and a seed
        // gives the same stream everywhere.
        stream.events.push_back({offset, pin.index, static_cast<int32_t>(random() % 3),
                                 ValueFor(pin.datatype, random)});
      }
      continue;
    }
    // The value held before the first change, for which no event is sent.
    std::vector<float> samples(frames, HeldValue(random));
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const int32_t status = static_cast<int32_t>(random() % 3);
      // Two changes on one offset leave the earlier with an empty stretch; its event is still
      // sent, and the samples follow the later one.
      const uint32_t end = i + 1 < changes.size() ? changes[i + 1] : frames;
      const float held = HeldValue(random);
      for (uint32_t at = changes[i]; at < end; ++at) {
        samples[at] = status == PS_STREAMING ? Noise(random) : held;
      }
      stream.events.push_back({changes[i], pin.index, status, 0});
    }
    stream.inputs[pin.index] = std::move(samples);
  }
  // Stable, so that changes of one pin on the same offset keep the order in which the samples were
  // made.
  std::stable_sort(stream.events.begin(), stream.events.end(),
                   [](const PinEvent& a, const PinEvent& b) { return a.offset < b.offset; });
  return stream;
}

// Nine significant digits tell any two different floats apart; the hexadecimal form also separates
// NaNs that print alike.
std::string Bits(float sample) {
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(sample),
                static_cast<unsigned>(BitsOf(sample)));
  return text;
}

// Answers -1 for equal vectors. When one is the start of the other, the answer is the shorter
// length: sizes 3 and 5 with equal beginnings give 3. Bits are compared, so equal NaNs match and
// 0.0 differs from -0.0.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (BitsOf(a[i]) != BitsOf(b[i])) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(common);
}

}  // namespace se_validate
