/*
 * Plays a fuzzer's bytes as a host talking to one module, and holds the module to a model that is
 * told the same things. The first byte picks the module kind and the callback; a Conversation
 * turns the following bytes into events, blocks, buffer changes and other requests. Module and
 * model work on twin sample arenas, and their recorded calls are compared after a request, their
 * samples after a block. Both sides must be fed in step, since a change made to one alone would
 * show as a difference. A difference prints the step and request, then aborts.
 */
#include "host_conversation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "model_check.h"
#include "module_model.h"
#include "se_test_host.h"

namespace se_fuzz {
namespace {

// Builds with diagnostic checks abort on the misuses the others absorb; there the host keeps
// every limit, and the same input plays the lawful part of its conversation.
constexpr bool kKeepEveryLimit = SE_SDK_DIAGNOSTICS != 0;

// Every buffer lies in one arena of host memory, so that buffers may share samples or overlap.
constexpr std::size_t kArenaWords = 2048;
// Buffer starts stay below this. With the longest block of 512 frames, even a buffer at 1023 ends
// at 1535, inside the arena of 2048, so Block can find a lawful offset for whatever is bound.
constexpr int32_t kMaxBufferStart = 1024;
constexpr int32_t kMaxFrames = 512;
// Bounds the time one long input can take; bytes left over after this many steps are not read.
constexpr int kMaxSteps = 512;

// Samples worth gating: both zeros, ordinary values, NaNs with payloads, denormals, infinities.
constexpr uint32_t kSamplePalette[] = {0x00000000, 0x80000000, 0x3f800000, 0xbf800000,
                                       0x40a00000, 0x7fc00000, 0xffc12345, 0x7fa00001,
                                       0x00000001, 0x80000001, 0x7f800000, 0xff800000};

// The three named statuses stand here twice, so they make up six picks in ten. PickStatus uses
// this table for bytes 0 to 249, which gives each of the ten entries exactly 25 byte values.
constexpr int32_t kStatuses[] = {
    PS_STATIC, PS_CHANGED_ONCE, PS_STREAMING,    3,           -1, INT32_MIN,
    INT32_MAX, PS_STATIC,       PS_CHANGED_ONCE, PS_STREAMING};
// Half the entries are pin changes, so that queues fill mostly with events that alter what a block
// does.
constexpr int32_t kEventTypes[] = {EV_PIN_CHANGE,
                                   EV_PIN_CHANGE,
                                   EV_PIN_CHANGE,
                                   EV_PIN_CHANGE,
                                   EV_PIN_CHANGE,
                                   EV_MESSAGE,
                                   EV_DELAYED_CALL,
                                   1,
                                   -1,
                                   INT32_MIN};
constexpr int32_t kPinCounts[] = {3, 2, 0, 1, 4, 5, -1, INT32_MIN, 64, 255};
// None of these is positive; PickFrames draws from here for blocks that have no samples to
// process.
constexpr int32_t kBadFrames[] = {0, -1, -64, INT32_MIN};
constexpr int32_t kRequests[] = {OP_SET_SAMPLE_RATE,
                                 OP_SET_BLOCK_SIZE,
                                 OP_GET_INFO_B,
                                 OP_GET_INFO_A,
                                 OP_GET_PIN_PROPERTIES,
                                 OP_ADD_EVENT,
                                 OP_GET_MODULE_PROPERTIES,
                                 OP_QUEUE_EMPTY,
                                 OP_VERSION,
                                 12,
                                 13,
                                 -1,
                                 INT32_MIN,
                                 INT32_MAX,
                                 1000};

// A pin index the way an event carries it: a whole pointer-sized word.
const intptr_t kPinWords[] = {0,
                              1,
                              2,
                              0,
                              1,
                              2,
                              3,
                              4,
                              -1,
                              INT32_MAX,
                              INT32_MIN,
                              static_cast<intptr_t>(static_cast<uint64_t>(1) << 32),
                              static_cast<intptr_t>(~static_cast<uint64_t>(0) << 32)};

// PinProperties compares this by address, not by text: an output pin must leave the host's pointer
// in place.
const char kHostText[] = "the host's own text";

// The result has at least one line: empty text gives one empty line, and a newline at the end
// gives an empty last line, which ModuleProperties refuses.
std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += *p;
    }
  }
  return lines;
}

// Holds both sides of one conversation. A request method draws its values, describes the request,
// tells the model and the module, and then compares the answer and the recorded calls.
class Conversation {
 public:
  Conversation(ByteReader& in, ModuleKind kind, bool with_callback)
      : m_in(in),
        m_with_callback(with_callback),
        m_model(kind, with_callback, kArenaWords),
        m_memory(kArenaWords, 0.0f),
        m_variables(static_cast<std::size_t>(m_model.DescribedPins()), nullptr) {}

  // Creates the module, takes steps until the bytes, the step limit or a Close ends them, and
  // closes the module if no step did. A conversation that finds nothing thus closes the module
  // exactly once.
  void Play(ModuleMainFunction entry) {
    std::snprintf(m_request, sizeof m_request, "main (%s, %s callback)",
                  m_model.Kind() == ModuleKind::kTovrin ? "Tovrin" : "Solvane",
                  m_with_callback ? "with" : "null");
    std::string error;
    if (!m_host.Create(entry, m_with_callback, &error)) Fail("%s", error.c_str());
    CheckCalls();
    // Empty is asked between steps, not within one, so the last step may run past the end and read
    // zeros. Without this test those zeros would go on as steps of their own, since a zero byte
    // means AddEvent.
    for (int step = 0; step < kMaxSteps && !m_in.Empty() && !m_closed; ++step) {
      m_step = step;
      Step();
    }
    if (!m_closed) Close();
  }

 private:
  // The format is argument 2 because the hidden object pointer counts as argument 1. The function
  // does not return, so callers can go on as if the condition they checked holds.
  [[gnu::format(printf, 2, 3)]] [[noreturn]] void Fail(const char* format, ...) {
    std::fprintf(stderr, "host conversation, step %d, %s:\n  ", m_step, m_request);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
  }

  // Must run before the request is sent: Fail names the request from this text, and a traced run
  // that crashes inside the module has already printed it. Text longer than the buffer is cut off.
  void Describe(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_request, sizeof m_request, format, args);
    va_end(args);
    if (m_trace) std::fprintf(stderr, "step %d: %s\n", m_step, m_request);
  }

  void Step() {
    // The sixteen values are weights: four for events, three for blocks, two each for samples and
    // buffers, one for each remaining case. Close needs a further byte divisible by 8, about one
    // step in 128 for evenly spread bytes, so that most conversations get some length.
    switch (m_in.Byte() % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        return AddEvent();
      case 4:
      case 5:
      case 6:
        return Block();
      case 7:
      case 8:
        return WriteSamples();
      case 9:
      case 10:
        return Bind();
      case 11:
        return Open();
      case 12:
        return Resume();
      case 13:
        return OtherRequest();
      case 14:
        return m_in.Byte() % 2 ? PinProperties() : ModuleProperties();
      default:
        return m_in.Byte() % 8 == 0 ? Close() : QueryQueue();
    }
  }

  // --- What the host picks -------------------------------------------------------------------

  int32_t Ahead(uint32_t stamp) const { return static_cast<int32_t>(stamp - m_model.Clock()); }

  // Gathers the clocks where wrapping arithmetic can go wrong: near the current clock, near 0 and
  // 2^32, and half the range away. Sums may wrap, which is well defined for unsigned numbers.
  uint32_t PickHostClock() {
    const uint32_t clock = m_model.Clock();
    switch (m_in.Byte() % 8) {
      case 0:
        return clock;
      case 1:
        return clock + m_in.Below(256);
      case 2:
        return clock - m_in.Below(256);
      case 3:
        return 0xFFFFFFFFu - m_in.Below(512);  // just before the wrap
      case 4:
        return m_in.Below(512);
      case 5:
        // Runs from 4 below to 3 above half the range. A distance of 0x7FFFFFFF still reads as
        // ahead when taken as signed; 0x80000000 reads as INT32_MIN, far behind.
        return clock + 0x80000000u + m_in.Below(8) - 4;  // where ahead turns into behind
      default:
        return m_in.U32();
    }
  }

  uint32_t PickStamp() {
    const uint32_t clock = m_model.Clock();
    switch (m_in.Byte() % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        // Up to 575 samples ahead, so a stamp can fall inside the longest block, at its end, or a
        // little after it and stay queued.
        return clock + m_in.Below(kMaxFrames + 64);
      case 4:
        return clock;
      case 5:
        return clock - 1 - m_in.Below(64);  // behind the clock
      case 6:
        return clock + 0x80000000u + m_in.Below(5) - 2;
      case 7:
        return m_in.U32();
      case 8:
        // Without the added 64 the stamp lies in 0xFFFFFFC0 to 0xFFFFFFFF; with it the sum wraps
        // to 0 to 63.
        return 0xFFFFFFFFu - m_in.Below(64) + m_in.Below(2) * 64;  // either side of the wrap
      default:
        return clock + m_in.Below(65536);
    }
  }

  int32_t PickStatus() {
    const uint8_t b = m_in.Byte();
    return b >= 250 ? static_cast<int32_t>(m_in.U32()) : kStatuses[b % std::size(kStatuses)];
  }

  int32_t PickEventType() {
    const uint8_t b = m_in.Byte();
    return b >= 250 ? static_cast<int32_t>(m_in.U32()) : kEventTypes[b % std::size(kEventTypes)];
  }

  // Raw picks take all 64 bits, and two table entries have bits set only above the low 32. A
  // module that cut such a word to 32 bits would mistake it for pin 0.
  intptr_t PickPinWord() {
    const uint8_t b = m_in.Byte();
    return b >= 250 ? static_cast<intptr_t>(m_in.U64()) : kPinWords[b % std::size(kPinWords)];
  }

  int32_t PickPinCount() {
    const uint8_t b = m_in.Byte();
    return b >= 240 ? static_cast<int32_t>(m_in.Below(256)) : kPinCounts[b % std::size(kPinCounts)];
  }

  // Five cases in eight give short blocks of 1 to 64 frames, so many steps pass between events;
  // the others give any length up to the limit, a length that is not positive, or the limit
  // itself.
  int32_t PickFrames() {
    switch (m_in.Byte() % 8) {
      case 5:
        return 1 + static_cast<int32_t>(m_in.Below(kMaxFrames));
      case 6:
        return m_in.Pick(kBadFrames);
      case 7:
        return kMaxFrames;
      default:
        return 1 + static_cast<int32_t>(m_in.Below(64));
    }
  }

  // Bytes from 232 up take any 32 bits as the sample; the rest choose from the palette. Samples
  // are handled as bit patterns so that the sign of zero and NaN payloads are kept.
  uint32_t PickSample() {
    const uint8_t b = m_in.Byte();
    return b >= 232 ? m_in.U32() : kSamplePalette[b % std::size(kSamplePalette)];
  }

  // --- Requests ------------------------------------------------------------------------------

  void AddEvent() {
    HostEvent record{};
    record.event_type = PickEventType();
    record.time_stamp = PickStamp();
    record.value1 = PickStatus();
    record.value2 = static_cast<int32_t>(m_in.U32());
    record.ptr = PickPinWord();
    // The signed distance works across the wrap: at clock 0xFFFFFFFE a stamp of 1 is 3 ahead and
    // is sent. The test comes after all the draws, so a dropped event uses up the same bytes as a
    // sent one.
    if (kKeepEveryLimit && m_model.HasClock() && Ahead(record.time_stamp) < 0) return;
    Describe("OP_ADD_EVENT (type %d, stamp %u, value1 %d, value2 %d, ptr %lld) at clock %u",
             record.event_type, record.time_stamp, record.value1, record.value2,
             static_cast<long long>(record.ptr), m_model.Clock());
    m_model.AddEvent(record);
    Expect(Dispatch(OP_ADD_EVENT, 0, 0, reinterpret_cast<intptr_t>(&record), 0.0f), 0);
    // The record is the host's again: a module that kept its address would read this.
    std::memset(&record, 0xA5, sizeof record);
    CheckCalls();
  }

  void Block() {
    const int32_t frames = PickFrames();
    // With the limits kept, a block goes out only after an Open and with at least one frame.
    if (kKeepEveryLimit && (frames <= 0 || !m_opened)) return;
    int32_t offset;
    if (frames > 0) {
      // Every buffer the module has must hold the whole block.
      int32_t low = -kMaxBufferStart, high = kMaxBufferStart;
      for (int32_t pin = 0; pin < m_model.DescribedPins(); ++pin) {
        const int64_t start = m_model.Buffer(pin);
        if (start == ModuleModel::kNoBuffer) continue;
        // The block's first sample, start + offset, must not fall before the arena. A buffer at
        // 100 allows offsets down to -100, and the lowest buffer decides.
        low = std::max(low, static_cast<int32_t>(-start));
        // The block's end, start + offset + frames, must not pass the arena's. A buffer at 1000
        // with 512 frames allows offsets up to 536, and the highest buffer decides.
        high = std::min(high,
                        static_cast<int32_t>(kArenaWords) - frames - static_cast<int32_t>(start));
      }
      // The range is never empty: starts lie in 0 to 1023, so low is at most 0 and high at least
      // 2048 - 512 - 1023 = 513.
      offset = low + static_cast<int32_t>(m_in.Below(static_cast<uint32_t>(high - low + 1)));
    } else {
      // With no frames to process no sample may be touched, so the offset can be anything.
      offset = static_cast<int32_t>(m_in.U32());
    }
    Describe("block (buffer_offset %d, sampleFrames %d) at clock %u", offset, frames,
             m_model.Clock());
    // Places the block so that position offset falls on the module's clock: at clock 1000 an
    // offset of 100 gives a start of 900, and an offset of -24 gives 1024.
    m_host.block_start = m_model.Clock() - static_cast<uint32_t>(offset);
    m_model.Process(offset, frames);
    m_host.Process(offset, frames);
    CheckCalls();
    CheckMemory();
    // Asks at once whether the queue is empty, so that an event the block wrongly kept or dropped
    // shows here and not some steps later.
    QueryQueue();
  }

  // Sends no request: the samples change under the module, as a host's buffers do between blocks.
  // The same bits go into both arenas, or the next CheckMemory would report the host's own write.
  void WriteSamples() {
    const uint32_t start = m_in.Below(kArenaWords);
    // Cut at the arena's end: 20 samples from position 2040 become 8.
    const uint32_t count = std::min<uint32_t>(1 + m_in.Below(64), kArenaWords - start);
    const bool run = m_in.Byte() % 4 == 0;  // one value throughout: long zero or non-zero runs
    uint32_t bits = PickSample();
    for (uint32_t i = start; i < start + count; ++i) {
      // The first value was drawn before the loop, so a fresh one is needed only from the second
      // sample on.
      if (!run && i > start) bits = PickSample();
      std::memcpy(&m_memory[i], &bits, sizeof bits);
      m_model.Arena()[i] = bits;
    }
  }

  void Bind() {
    const int32_t described = m_model.DescribedPins();
    // May come out one past the last described pin, for which the bind below must be refused.
    const int32_t pin = static_cast<int32_t>(m_in.Below(static_cast<uint32_t>(described + 1)));
    // May be the same pin, which then gets its own buffer again or one moved by a few samples.
    const int32_t other = static_cast<int32_t>(m_in.Below(static_cast<uint32_t>(described)));
    const int64_t other_start = m_model.Buffer(other);
    int64_t start;
    switch (m_in.Byte() % 4) {
      case 0:
        start = ModuleModel::kNoBuffer;
        break;
      case 1:  // the same buffer as another pin
        start = other_start != ModuleModel::kNoBuffer ? other_start : m_in.Below(kMaxBufferStart);
        break;
      case 2:  // overlapping another pin's buffer
        // Moves the start by -3 to 3 samples, so that an output may run just ahead of or behind an
        // input it overwrites. The clamp then restores the range Block relies on.
        start = other_start != ModuleModel::kNoBuffer ? other_start + m_in.Below(7) - 3 : 0;
        start = std::clamp<int64_t>(start, 0, kMaxBufferStart - 1);
        break;
      default:
        start = m_in.Below(kMaxBufferStart);
        break;
    }
    Describe("buffer of pin %d at arena position %lld", pin, static_cast<long long>(start));
    float* address =
        start == ModuleModel::kNoBuffer ? nullptr : &m_memory[static_cast<std::size_t>(start)];
    const bool bound = m_host.BindBuffer(pin, address);
    if (bound != (pin < described)) Fail("the module %s a variable", bound ? "gave" : "gave no");
    // The model learns of the buffer only if the module took it; Block works out its offsets from
    // the model's record.
    if (bound) m_model.SetBuffer(pin, start);
    CheckCalls();
  }

  void Open() {
    uint32_t clock = PickHostClock();
    const int32_t count = PickPinCount();
    // Once the module has a clock, a new one that a queued stamp lies behind is a misuse the
    // diagnostic checks catch.
    if (kKeepEveryLimit && m_model.HasClock() && !m_model.QueueEmpty()) {
      // Without a callback the module opens at clock 0, whatever the host would say.
      if (!m_with_callback && m_model.Clock() != 0) return;
      // Opening at the clock the module already has leaves every queued stamp at the distance it
      // had.
      clock = m_model.Clock();
    }
    Describe("OP_OPEN (host clock %u, %d host pins) at clock %u", clock, count, m_model.Clock());
    // The host's clock and pin count must be in place before the request goes out, and the model
    // gets the same two values.
    m_host.sample_clock = clock;
    m_host.pin_count = count;
    m_model.Open(clock, count);
    Expect(Dispatch(OP_OPEN, 0, 0, 0, 0.0f), 0);
    CheckCalls();
    m_opened = true;
  }

  // Unlike Open, this sends whatever clock was picked in both kinds of build.
  void Resume() {
    const uint32_t clock = PickHostClock();
    Describe("OP_RESUME (host clock %u) at clock %u", clock, m_model.Clock());
    m_host.sample_clock = clock;
    m_model.Resume(clock);
    Expect(Dispatch(OP_RESUME, 0, 0, 0, 0.0f), 0);
    CheckCalls();
  }

  void OtherRequest() {
    const uint8_t b = m_in.Byte();
    int32_t opcode =
        b >= 240 ? static_cast<int32_t>(m_in.U32()) : kRequests[b % std::size(kRequests)];
    // These three change state the model must follow and have methods of their own that tell it.
    // Sent from here they would reach the module alone.
    if (opcode == OP_OPEN || opcode == OP_CLOSE || opcode == OP_RESUME) opcode = OP_VERSION;
    const int32_t index = static_cast<int32_t>(m_in.U32());
    const int32_t value = static_cast<int32_t>(m_in.U32());
    const uint32_t opt_bits = m_in.U32();
    float opt;
    std::memcpy(&opt, &opt_bits, sizeof opt);
    // Requests that read a record get none; the rest get a word that is no address at all.
    const bool takes_record = opcode == OP_GET_PIN_PROPERTIES || opcode == OP_ADD_EVENT ||
                              opcode == OP_GET_MODULE_PROPERTIES;
    const intptr_t ptr = takes_record ? 0 : static_cast<intptr_t>(m_in.U64() | 1);
    Describe("request %d (index %d, value %d, ptr %lld, opt bits 0x%08x)", opcode, index, value,
             static_cast<long long>(ptr), opt_bits);
    // The model is not told of these requests, so none of them may change the module's state; if
    // one did, a later comparison would differ.
    const intptr_t expected = opcode == OP_VERSION       ? SE_MODULE_VERSION
                              : opcode == OP_QUEUE_EMPTY ? m_model.QueueEmpty()
                                                         : 0;
    Expect(Dispatch(opcode, index, value, ptr, opt), expected);
    CheckCalls();
  }

  void PinProperties() {
    const uint8_t b = m_in.Byte();
    // The cast keeps the low 32 bits of a table word, so the entries with only high bits set ask
    // for pin 0 here.
    const int32_t index = b >= 240 ? static_cast<int32_t>(m_in.U32())
                                   : static_cast<int32_t>(kPinWords[b % std::size(kPinWords)]);
    Describe("OP_GET_PIN_PROPERTIES (index %d)", index);
    ::PinProperties record;
    // A known filling makes stray writes visible in the comparisons with the copy taken below.
    std::memset(&record, 0xA5, sizeof record);
    record.default_value = kHostText;
    const ::PinProperties before = record;
    const bool described = index >= 0 && index < m_model.DescribedPins();
    Expect(Dispatch(OP_GET_PIN_PROPERTIES, index, 0, reinterpret_cast<intptr_t>(&record), 0.0f),
           described);
    CheckCalls();
    // For an index without a pin, the answer 0 is not enough: the record must come back untouched.
    if (!described) {
      if (std::memcmp(&record, &before, sizeof record) != 0) Fail("the record was written");
      return;
    }
    struct PinText {
      const char* name;
      int32_t direction;
      const char* default_value;
    };
    static const PinText kTovrinPins[] = {
        {"Input1", DIR_IN, "0"}, {"Input2", DIR_IN, "5"}, {"Output", DIR_OUT, kHostText}};
    static const PinText kSolvanePins[] = {{"Input", DIR_IN, "0"}, {"Output", DIR_OUT, kHostText}};
    const PinText& pin =
        (m_model.Kind() == ModuleKind::kTovrin ? kTovrinPins : kSolvanePins)[index];
    if (!record.name || std::strcmp(record.name, pin.name) != 0) Fail("wrong name");
    if (record.direction != pin.direction) Fail("direction %d", record.direction);
    if (record.datatype != DT_AUDIO) Fail("datatype %d", record.datatype);
    // For an output the pointer itself must be unchanged; for an input the text counts, wherever
    // the module stores it.
    const bool default_ok =
        pin.default_value == kHostText
            ? record.default_value == kHostText
            : record.default_value && std::strcmp(record.default_value, pin.default_value) == 0;
    if (!default_ok) Fail("wrong default value");
    if (record.reserved_a != before.reserved_a || record.flags != before.flags ||
        record.reserved_b != before.reserved_b) {
      Fail("a word the module must leave was written");
    }
    // Each pin has one variable of its own for as long as the module lives.
    void*& seen = m_variables[static_cast<std::size_t>(index)];
    if (!record.variable || (seen && record.variable != seen)) Fail("the variable moved");
    // Compares with the variables seen so far for other pins; this pin's own entry is passed over
    // by its value.
    for (void* other : m_variables) {
      if (other && other != seen && other == record.variable) Fail("two pins share a variable");
    }
    seen = record.variable;
  }

  void ModuleProperties() {
    Describe("OP_GET_MODULE_PROPERTIES");
    struct {
      ::ModuleProperties props;
      // Room behind the record, so that a module writing past its end hits these words, where the
      // last check finds it, and not other memory.
      intptr_t beyond[3];
    } record, before;
    std::memset(&record, 0xA5, sizeof record);
    before = record;
    Expect(Dispatch(OP_GET_MODULE_PROPERTIES, 0, 0, reinterpret_cast<intptr_t>(&record), 0.0f), 1);
    CheckCalls();
    const bool tovrin = m_model.Kind() == ModuleKind::kTovrin;
    const char* name = tovrin ? "Zintar Tovrin" : "Zintar Solvane";
    const ::ModuleProperties& p = record.props;
    if (!p.name || std::strcmp(p.name, name) != 0) Fail("wrong name");
    if (!p.id || std::strcmp(p.id, name) != 0) Fail("wrong id");
    if (!p.about) Fail("no about text");
    const std::vector<std::string> lines = SplitLines(p.about);
    const std::size_t expected_lines = tovrin ? 5 : 3;
    // The line count is tested first, which makes the indexing after it valid; the two extra lines
    // are read only when there are five.
    bool about_ok = lines.size() == expected_lines && lines[0] == name && !lines[1].empty() &&
                    !lines[2].empty() && !lines.back().empty();
    if (tovrin && about_ok) {
      about_ok = lines[3] == "If input1 = 0 Output = 0" && lines[4] == "else Output = input2";
    }
    if (!about_ok) Fail("wrong about text: \"%s\"", p.about);
    if (std::memcmp(record.beyond, before.beyond, sizeof record.beyond) != 0) {
      Fail("a word beyond the third was written");
    }
  }

  void QueryQueue() {
    Describe("OP_QUEUE_EMPTY at clock %u", m_model.Clock());
    Expect(Dispatch(OP_QUEUE_EMPTY, 0, 0, 0, 0.0f), m_model.QueueEmpty() ? 1 : 0);
    CheckCalls();
  }

  // Setting m_closed ends the loop in Play and keeps it from closing a second time.
  void Close() {
    Describe("OP_CLOSE at clock %u", m_model.Clock());
    Expect(m_host.Close(), 1);
    CheckCalls();
    m_closed = true;
  }

  // --- Checks --------------------------------------------------------------------------------

  intptr_t Dispatch(int32_t opcode, int32_t index, int32_t value, intptr_t ptr, float opt) {
    return m_host.Dispatch(opcode, index, value, ptr, opt);
  }

  void Expect(intptr_t answer, intptr_t expected) {
    if (answer != expected) {
      Fail("answered %lld, expected %lld", static_cast<long long>(answer),
           static_cast<long long>(expected));
    }
  }

  // Clearing both logs makes the next comparison cover one request alone, so a difference belongs
  // to the request named in the message.
  void CheckCalls() {
    const std::string difference = CallDifference(m_host.Calls(), m_model.Calls());
    if (!difference.empty()) Fail("%s", difference.c_str());
    m_host.ClearCalls();
    m_model.ClearCalls();
  }

  // Hands over both arenas whole, not just the output's block, so a write outside the block or
  // into an input is found. The buffer starts are added because a result may hinge on how buffers
  // overlap.
  void CheckMemory() {
    const std::string difference = MemoryDifference(m_memory, m_model.Arena());
    if (difference.empty()) return;
    std::string buffers;
    for (int32_t pin = 0; pin < m_model.DescribedPins(); ++pin) {
      buffers += " pin " + std::to_string(pin) + " at " + std::to_string(m_model.Buffer(pin)) + ";";
    }
    Fail("%s (buffers:%s)", difference.c_str(), buffers.c_str());
  }

  ByteReader& m_in;
  const bool m_with_callback;
  // Must be declared before m_variables, whose size the constructor takes from this model; members
  // are initialised in the order of declaration.
  ModuleModel m_model;
  se_host::TestHost m_host;
  std::vector<float> m_memory;
  // One entry per described pin, null until PinProperties first sees that pin's variable.
  std::vector<void*> m_variables;
  bool m_opened = false;
  bool m_closed = false;
  // Stays -1 until the first step, so a failure while the module is created is reported as step
  // -1.
  int m_step = -1;
  char m_request[256] = {};
  // SE_FUZZ_TRACE=1 in the environment prints every request as it is sent.
  const bool m_trace = std::getenv("SE_FUZZ_TRACE") != nullptr;
};

}  // namespace

void RunHostConversation(const PluginEntries& entries, const uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  // Bit 0 picks the kind and bits 1 to 3 the callback: 0x01 is Solvane without a callback, 0x02
  // Tovrin with one. An empty input reads as 0, so Tovrin is created without a callback and closed
  // with no step between.
  const uint8_t setup = in.Byte();
  const ModuleKind kind = setup & 1 ? ModuleKind::kSolvane : ModuleKind::kTovrin;
  const bool with_callback = (setup & 0x0e) != 0;  // a null callback once in eight
  Conversation conversation(in, kind, with_callback);
  conversation.Play(kind == ModuleKind::kTovrin ? entries.tovrin : entries.solvane);
}

}  // namespace se_fuzz
