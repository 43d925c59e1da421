// What the checks drive a module with: the plug-in loaded and described once, a stream of
// input samples and pin changes, and a run of that stream through a fresh module with a given
// block split and buffer layout, keeping every output sample and every report to the host.
#ifndef SE_HOST_VALIDATION_MODULE_RIG_H
#define SE_HOST_VALIDATION_MODULE_RIG_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guarded_run.h"
#include "module_description.h"
#include "module_opening.h"
#include "pin_report.h"
#include "plugin_library.h"
#include "se_test_host.h"

namespace se_validate {

// A sample's bits and back: compared and planted as words, so that NaN payloads and signed
// zeros survive.
inline uint32_t BitsOf(float sample) {
  uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits;
}

inline float FromBits(uint32_t bits) {
  float sample;
  std::memcpy(&sample, &bits, sizeof sample);
  return sample;
}

// One pin as the host has it: a described pin, or a further host pin that repeats the last
// described one.
struct HostPin {
  int32_t index = 0;
  int32_t direction = DIR_IN;
  int32_t datatype = DT_AUDIO;
  bool has_variable = false;
  bool repeated = false;
  bool audio() const { return datatype == DT_AUDIO; }
};

// A plug-in file, loaded, with the description of a first module (created and closed again).
class Subject {
 public:
  // Answers null, with the reason in `error`, when the file does not load, `main` fails, or
  // the pin list never ends.
  static std::unique_ptr<Subject> Load(const std::string& path, std::string* error);

  const se_host::PluginLibrary& Library() const { return *m_library; }
  const se_host::ModuleDescription& Description() const { return m_description; }
  // The pins a host gives the module: every described pin, and two more when the last
  // described pin repeats.
  const std::vector<HostPin>& HostPins() const { return m_host_pins; }
  int32_t HostPinCount() const { return static_cast<int32_t>(m_host_pins.size()); }
  std::vector<int32_t> Pins(int32_t direction, bool audio_only) const;
  // "Input1 (pin 0)".
  std::string PinName(int32_t index) const;

  // Creates a module in `host`; answers false with the reason in `error`.
  bool Create(se_host::TestHost& host, std::string* error) const;

 private:
  std::unique_ptr<se_host::PluginLibrary> m_library;
  se_host::ModuleDescription m_description;
  std::vector<HostPin> m_host_pins;
};

// A pin change, `offset` samples after the stream's first sample.
struct PinEvent {
  uint32_t offset = 0;
  int32_t pin = 0;
  int32_t status = PS_STATIC;
  int32_t value = 0;
};

// What the host feeds a module: samples for every audio input and pin changes in time order.
struct Stream {
  uint32_t frames = 0;
  std::map<int32_t, std::vector<float>> inputs;
  std::vector<PinEvent> events;
};

using Report = se_host::PinReport;
using se_host::Describe;
using se_host::ReportsAmong;

constexpr uint32_t kStartClock = 48000;  // the host's clock at the stream's first sample

// How a run lays the stream out in the host's buffers and cuts it into blocks.
struct Layout {
  std::vector<int32_t> blocks;  // block lengths, adding up to the stream's frames
  int32_t lead = 0;             // buffer positions before the stream's first sample
  int32_t tail = 0;             // buffer positions after its last one
  // Output pin -> input pin whose buffer it is given (in place).
  std::map<int32_t, int32_t> shared;
  // What an output buffer holds over the stream before the run (default zeros).
  std::map<int32_t, std::vector<float>> output_fill;
  // Fill every position outside the stream with this bit pattern and check after each block
  // that no position outside the block changed.
  bool check_guards = false;
  uint32_t guard_bits = 0x7fa5a5a5u;  // a signalling NaN: arithmetic gives quiet ones only
  // Before each block give every audio buffer a variable can name a new address, and fill the
  // old one with guard_bits: a host may move buffers between blocks.
  bool move_buffers = false;
  // Give each block, in every audio buffer a variable names, only that block's samples, with an
  // inaccessible page right before the block (kAgainstStart) or right after it (kAgainstEnd),
  // so that a read outside the block ends the child with a result that says so.
  enum class GuardPages { kNone, kAgainstStart, kAgainstEnd };
  GuardPages guard_pages = GuardPages::kNone;
  // The host's clock at the stream's first sample; the reports of a run are given as if it had
  // started at kStartClock, so that runs compare.
  uint32_t start_clock = kStartClock;
  // Before each block, with its pin changes queued, the host sends OP_RESUME at the same clock,
  // as after a pause.
  bool resume_before_blocks = false;
  // Before the blocks named here, when the module may sleep (every input's last status and
  // every output's last report rest, for clocks already made, and its queue is empty), the host
  // acts as one that let it sleep and wakes it later: the clock moves `gap` samples on,
  // the block's pin changes are queued, those for its first sample stamped `stamped_at` samples
  // into the gap (changes that came while it slept), and OP_RESUME comes at the new clock.
  // Reports are given as if the clock had not moved.
  struct Pause {
    uint32_t gap = 0;
    uint32_t stamped_at = 0;  // below gap
  };
  std::map<std::size_t, Pause> pauses;  // by block
};

// A layout with separate buffers and the given blocks.
Layout Split(std::vector<int32_t> blocks, int32_t lead = 0, int32_t tail = 0);

struct RunResult {
  std::map<int32_t, std::vector<float>> outputs;  // stream part of each audio output buffer
  std::map<int32_t, std::vector<float>> inputs;   // stream part of each input buffer, after
  std::vector<Report> reports;
  std::vector<std::size_t> report_blocks;  // the block during which each report came, or
                                           // kDuringOpen
  std::string fault;                       // first write outside a block, when checked
  // After some block OP_QUEUE_EMPTY answered 0 although every host event sent was due: the
  // module schedules events of its own.
  bool own_events = false;
  std::size_t pauses = 0;  // of the layout's pauses, those made (the module could sleep there)
};

constexpr std::size_t kDuringOpen = static_cast<std::size_t>(-1);  // a report made in OP_OPEN

// Buffers for one module opened by OpenModule: one per host pin, `length` samples.
struct PinBuffers {
  std::vector<std::vector<float>> own;
  std::map<int32_t, int32_t> shared;  // pin -> pin whose buffer it uses
  float* Address(int32_t pin);
};

// One run of a stream through a new module, block by block, so that runs can be interleaved.
class StreamRun {
 public:
  StreamRun(const Subject& subject, const Stream& stream, const Layout& layout);
  // Creates and opens the module; answers false with the reason in `error`.
  bool Start(std::string* error);
  bool Done() const { return m_block >= m_layout.blocks.size(); }
  // Sends the pin changes due before the next block's end, then runs that block.
  void Step();
  // Keeps the buffers' stream parts and closes the module.
  RunResult Finish();
  // The host of the module, for requests between blocks.
  se_host::TestHost& Host() { return m_host; }

 private:
  bool MaySleep();
  void MoveBuffers();
  void PlaceBetweenGuardPages(std::size_t first, int32_t frames);

  const Subject& m_subject;
  const Stream& m_stream;
  const Layout& m_layout;
  se_host::TestHost m_host;
  PinBuffers m_buffers;
  RunResult m_result;
  std::vector<se_host::TimedEvent> m_changes;    // the stream's events at the host's clocks
  std::vector<std::vector<float>> m_moved_from;  // buffers left behind, kept until the end
  std::map<int32_t, std::unique_ptr<GuardedRun>> m_guarded;  // by the pin whose buffer it is
  std::size_t m_block = 0;
  std::size_t m_next_event = 0;
  uint32_t m_position = 0;
  uint32_t m_moved_on = 0;  // how far the pauses so far moved the host's clock
  // By pin: the last status an input was sent or an output reported, and its clock (as if the
  // clock had not moved).
  std::map<int32_t, std::pair<int32_t, uint32_t>> m_statuses;
};

// Runs `stream` through a new module. Answers nothing, with the reason in `error`, when the
// module cannot be created.
std::optional<RunResult> RunStream(const Subject& subject, const Stream& stream,
                                   const Layout& layout, std::string* error);

// Block splits of `frames` samples.
std::vector<int32_t> OneBlock(uint32_t frames);
std::vector<int32_t> FixedBlocks(uint32_t frames, int32_t size);
std::vector<int32_t> RandomBlocks(uint32_t frames, int32_t largest, std::mt19937_64& random);

// A stream whose audio inputs agree with the statuses the pin changes give them: a static or
// once-changed input holds one value, a streaming one varies. Other inputs get pin changes
// with random statuses and values.
Stream ConsistentStream(const Subject& subject, uint32_t frames, std::mt19937_64& random);

// Creates and opens a module in `host` the way a host does (se_host::OpenAsHost) at `clock`.
// Block starts answer `block_start`, the clock of buffer position 0.
// `after_create`, when given, sees the module between `main` and OP_OPEN.
bool OpenModule(const Subject& subject, se_host::TestHost& host, PinBuffers& buffers,
                uint32_t clock, uint32_t block_start, std::string* error,
                const std::function<void(se_host::TestHost&)>& after_create = {});
// Writes the buffers' addresses into the module's audio variables again.
void BindAudio(const Subject& subject, se_host::TestHost& host, PinBuffers& buffers);

std::string Bits(float sample);  // "1.5 (0x3fc00000)"
// The first position where two sample runs differ in their bits, or -1.
long FirstDifference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_MODULE_RIG_H
