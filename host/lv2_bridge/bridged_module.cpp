/*
 * Runs one loaded module for a host that hands over audio buffers and float controls, and answers
 * the module's calls back to its host. Load creates the module once to read its pins and fix the
 * port layout; Activate checks those pins again and opens the module, and Deactivate closes it, so
 * a later Activate creates a new one. In each block, BeginBlock, SetControl and AddPinChange send
 * pin changes stamped from the current clock, and only then does ProcessBlock run the audio in
 * chunks and advance that clock. A process-wide slot table leads callbacks from a descriptor to
 * its object.
 */
#include "bridged_module.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "module_library.h"

namespace se_lv2 {
namespace {

// The host callback carries no user data: a call is routed by the module's descriptor. A block
// may call the host, so the lookup takes no lock; only creating and closing modules do.
constexpr int kSlots = 1024;
// A null descriptor marks the slot as free. The slot does not own either pointer.
struct Slot {
  std::atomic<ModuleDescriptor*> descriptor{nullptr};
  std::atomic<BridgedModule*> module{nullptr};
};
Slot g_slots[kSlots];
std::atomic<int> g_slots_used{0};  // slots at or past this were never used
std::mutex g_slots_mutex;
// While `main` runs the descriptor is not known yet; calls made then go to the module being
// created. g_create_mutex makes one creation at a time.
std::mutex g_create_mutex;
std::atomic<BridgedModule*> g_creating{nullptr};

// The scan stops at g_slots_used, so its cost follows the highest slot ever taken and not kSlots.
intptr_t Callback(ModuleDescriptor* module, int32_t opcode, int32_t index, int32_t value,
                  intptr_t ptr, float) {
  const int used = g_slots_used.load(std::memory_order_acquire);
  for (int slot = 0; slot < used; ++slot) {
    if (g_slots[slot].descriptor.load(std::memory_order_acquire) == module) {
      BridgedModule* found = g_slots[slot].module.load(std::memory_order_acquire);
      return found ? found->Answer(opcode, index, value, ptr) : 0;
    }
  }
  BridgedModule* creating = g_creating.load(std::memory_order_acquire);
  return creating ? creating->Answer(opcode, index, value, ptr) : 0;
}

// Takes the lowest free slot and returns its index, or -1 when all kSlots are taken. Slots that
// were given back are used again, so g_slots_used grows only when no earlier slot is free.
int Register(ModuleDescriptor* descriptor, BridgedModule* module) {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_slots[slot].descriptor.load() != nullptr) continue;
    // The module is stored before the descriptor: a callback that takes no lock and finds the
    // descriptor must also find the module behind it.
    g_slots[slot].module.store(module, std::memory_order_release);
    g_slots[slot].descriptor.store(descriptor, std::memory_order_release);
    if (slot >= g_slots_used.load()) g_slots_used.store(slot + 1, std::memory_order_release);
    return slot;
  }
  return -1;
}

// A slot of -1, meaning never registered, is ignored. g_slots_used is not lowered, because slots
// above this one may still be in use.
void Unregister(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  // The descriptor goes first, so that new lookups stop matching before the module pointer is
  // cleared.
  g_slots[slot].descriptor.store(nullptr, std::memory_order_release);
  g_slots[slot].module.store(nullptr, std::memory_order_release);
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The pin's name, read no further than a sane length: the module's texts are its own.
std::string PinName(const char* text) {
  if (!text) return "";
  // A text with no terminator in its first 256 bytes is cut to 256 characters.
  const void* end = std::memchr(text, '\0', 256);
  return std::string(text, end ? static_cast<const char*>(end) : text + 256);
}

}  // namespace

// Turns a port's float into the 32-bit word a pin change carries. Datatypes other than the two
// named keep the float's bits: 1.0f becomes 0x3F800000.
int32_t ControlToPinValue(int32_t datatype, float control) {
  switch (datatype) {
    case DT_INT16: {
      // Without this test a NaN would come out as -32768, since fmax returns its other argument
      // when one is NaN.
      if (std::isnan(control)) return 0;
      // Clamping comes before rounding so that the result fits 16 bits: 40000 gives 32767, and 2.5
      // rounds away from zero to 3.
      const float clamped = std::fmin(std::fmax(control, -32768.0f), 32767.0f);
      return static_cast<int32_t>(std::lround(clamped));
    }
    case DT_BOOL:
      return control != 0.0f ? 1 : 0;
    default: {
      int32_t word;
      std::memcpy(&word, &control, sizeof word);
      return word;
    }
  }
}

float PinValueToControl(int32_t datatype, int32_t value) {
  switch (datatype) {
    case DT_INT16:
      // Only the low 16 bits count, read as signed: 65535 gives -1.
      return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)));
    case DT_BOOL:
      return value != 0 ? 1.0f : 0.0f;
    default: {
      float control;
      std::memcpy(&control, &value, sizeof control);
      return control;
    }
  }
}

// On any failure the returned pointer is null and the half-built object's destructor closes what
// was created. The variables read here are dropped, because Activate asks for them again.
std::unique_ptr<BridgedModule> BridgedModule::Load(const std::string& library_path,
                                                   std::string* error) {
  std::unique_ptr<BridgedModule> bridged(new BridgedModule());
  bridged->m_library = OpenModuleLibrary(library_path, &bridged->m_main, error);
  if (!bridged->m_library) return nullptr;
  if (!bridged->Create(error)) return nullptr;
  std::vector<void*> variables;
  if (!bridged->ReadPins(&bridged->m_pins, &variables, error)) return nullptr;
  bridged->m_layout = MakePortLayout(bridged->m_pins);

  const std::size_t host_pins = static_cast<std::size_t>(bridged->m_layout.host_pins);
  bridged->m_audio.resize(host_pins);
  bridged->m_values.resize(host_pins);
  for (std::size_t pin = 0; pin < host_pins; ++pin) {
    // A repeated copy has the last described pin's datatype and direction.
    const PinSketch& sketch = bridged->m_pins[std::min(pin, bridged->m_pins.size() - 1)];
    bridged->m_audio[pin].input = sketch.direction == DIR_IN;
    ValuePin& value = bridged->m_values[pin];
    value.datatype = sketch.datatype;
    value.input = sketch.direction == DIR_IN;
    value.carried = IsControlDatatype(sketch.datatype);
    if (value.carried) {
      // Until the module transmits a value, OutputControl reports this default.
      value.output_value = ControlToPinValue(sketch.datatype, ControlDefault(sketch));
    }
  }
  return bridged;
}

BridgedModule::~BridgedModule() {
  // The module closes before its library, because the dispatcher that handles OP_CLOSE is code
  // inside that library.
  CloseModule();
  CloseModuleLibrary(m_library);
}

bool BridgedModule::Create(std::string* error) {
  ModuleDescriptor* descriptor;
  {
    std::lock_guard<std::mutex> lock(g_create_mutex);
    // This has to be set before m_main runs, since the module may call back from inside it.
    g_creating.store(this, std::memory_order_release);
    descriptor = m_main(&Callback);
    g_creating.store(nullptr, std::memory_order_release);
  }
  if (!descriptor || descriptor->magic != SE_MODULE_MAGIC || !descriptor->dispatcher ||
      !descriptor->process) {
    *error = descriptor ? "the module's `main` answered a descriptor without the magic or an entry"
                        : "the module's `main` answered null: the module could not be created";
    // OP_CLOSE is sent only if the magic matches and there is a dispatcher to call; otherwise the
    // descriptor's fields cannot be relied on.
    if (descriptor && descriptor->magic == SE_MODULE_MAGIC && descriptor->dispatcher) {
      descriptor->dispatcher(descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
    }
    return false;
  }
  m_slot = Register(descriptor, this);
  if (m_slot < 0) {
    descriptor->dispatcher(descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
    *error = "too many modules of the bridge in this process (" + std::to_string(kSlots) + ")";
    return false;
  }
  // Set only once creation and registration have both succeeded, so a failed Create leaves no
  // descriptor for CloseModule to close.
  m_descriptor = descriptor;
  m_open = false;
  return true;
}

bool BridgedModule::ReadPins(std::vector<PinSketch>* pins, std::vector<void*>* variables,
                             std::string* error) {
  pins->clear();
  variables->clear();
  // One index past the limit is asked: a module with exactly kMostPins pins passes by answering 0
  // at index kMostPins, and one that describes another pin there is refused.
  for (int32_t index = 0; index <= kMostPins; ++index) {
    // The record starts zeroed, so a text or variable the module does not fill in reads as null.
    PinProperties record{};
    if (m_descriptor->dispatcher(m_descriptor, OP_GET_PIN_PROPERTIES, index, 0,
                                 reinterpret_cast<intptr_t>(&record), 0.0f) == 0) {
      return true;
    }
    PinSketch pin;
    pin.name = PinName(record.name);
    pin.direction = record.direction;
    pin.datatype = record.datatype;
    pin.flags = record.flags;
    pin.has_default = record.default_value != nullptr;
    pin.default_value = PinName(record.default_value);
    pins->push_back(pin);
    variables->push_back(record.datatype == DT_AUDIO ? record.variable : nullptr);
  }
  *error = "the module's pin list never ends (more than " + std::to_string(kMostPins) +
           " pins described)";
  return false;
}

// Does nothing without a module, so it may be called twice. OP_CLOSE is sent while the slot is
// still registered, so calls the module makes while closing still reach Answer.
void BridgedModule::CloseModule() {
  if (!m_descriptor) return;
  ModuleDescriptor* descriptor = m_descriptor;
  descriptor->dispatcher(descriptor, OP_CLOSE, 0, 0, 0, 0.0f);
  Unregister(m_slot);
  m_slot = -1;
  m_descriptor = nullptr;
  m_open = false;
}

// The first activation uses the module Load created; after a Deactivate a new one is created here.
// Failure at any step leaves the module closed and m_open false. Buffers set through ConnectAudio
// are kept.
bool BridgedModule::Activate(double sample_rate, int32_t largest_block, std::string* error) {
  if (m_open) Deactivate();
  if (!m_descriptor && !Create(error)) return false;
  // Each module is asked again: the variables are this module's, and its pins must be the
  // ones the ports were made from.
  std::vector<PinSketch> pins;
  std::vector<void*> variables;
  if (!ReadPins(&pins, &variables, error)) {
    CloseModule();
    return false;
  }
  bool same = pins.size() == m_pins.size();
  for (std::size_t pin = 0; same && pin < pins.size(); ++pin) {
    // Names and defaults may differ; only direction, datatype and flags have to match.
    same = pins[pin].direction == m_pins[pin].direction &&
           pins[pin].datatype == m_pins[pin].datatype && pins[pin].flags == m_pins[pin].flags;
  }
  if (!same) {
    CloseModule();
    *error = "the module now describes other pins than its ports were made from";
    return false;
  }

  // At least 1, because ProcessBlock steps by this amount and a step of 0 would never end.
  m_largest_block = std::max(largest_block, 1);
  for (std::size_t pin = 0; pin < m_audio.size(); ++pin) {
    AudioPin& audio = m_audio[pin];
    audio.variable = pin < variables.size() ? static_cast<float**>(variables[pin]) : nullptr;
    // Forgetting what was sent makes the next BeginBlock tell the new module each audio input's
    // status, even if the signal has not changed.
    audio.status = -1;
    audio.sent = false;
    audio.bits_known = false;
    const bool is_audio = m_values[pin].datatype == DT_AUDIO;
    // Only audio pins get a buffer, so an empty own marks a pin as not audio in Answer and
    // RunChunk. It is filled before OP_OPEN because the module may ask for its address while
    // opening.
    audio.own.assign(is_audio ? static_cast<std::size_t>(m_largest_block) : 0, 0.0f);
  }
  for (ValuePin& value : m_values) value.sent = false;

  m_clock = 0;
  m_chunk_clock = 0;
  // OP_OPEN first, then the rate and the largest block, in the order the real host sends them.
  m_descriptor->dispatcher(m_descriptor, OP_OPEN, 0, 0, 0, 0.0f);
  m_descriptor->dispatcher(m_descriptor, OP_SET_SAMPLE_RATE, 0, 0, 0,
                           static_cast<float>(sample_rate));
  m_descriptor->dispatcher(m_descriptor, OP_SET_BLOCK_SIZE, 0, m_largest_block, 0, 0.0f);
  m_open = true;
  return true;
}

void BridgedModule::Deactivate() { CloseModule(); }

// Only stores the pointer, which BeginBlock and RunChunk read later, so it must be set before the
// block it serves. Null means unconnected, and a pin out of range is ignored.
void BridgedModule::ConnectAudio(int32_t pin, float* buffer) {
  if (pin >= 0 && static_cast<std::size_t>(pin) < m_audio.size()) m_audio[pin].host = buffer;
}

intptr_t BridgedModule::Answer(int32_t opcode, int32_t index, int32_t value, intptr_t) {
  const bool pin_known = index >= 0 && static_cast<std::size_t>(index) < m_audio.size();
  switch (opcode) {
    case HC_GET_SAMPLE_CLOCK:
      // During process both clocks give the chunk's first sample. Afterwards this one has moved to
      // the next chunk, while HC_GET_BLOCK_START still gives the last.
      return static_cast<intptr_t>(m_clock);
    case HC_GET_PIN_COUNT:
      return m_layout.host_pins;
    case HC_GET_BLOCK_START:
      return static_cast<intptr_t>(m_chunk_clock);
    case HC_GET_PIN_BUFFER:
      // A pin without a variable keeps the buffer it is given while opening: the bridge's own.
      return pin_known && !m_audio[index].own.empty()
                 ? reinterpret_cast<intptr_t>(m_audio[index].own.data())
                 : 0;
    case HC_PIN_TRANSMIT:
      // Only the latest value is kept: of several sent in one block, OutputControl sees the last.
      if (pin_known) m_values[index].output_value = value;
      return 0;
    default:
      // Statuses and values the module reports stay here.
      return 0;
  }
}

// frame counts from the current clock: with m_clock at 1024, frame 16 gives 1040. Changes for a
// block must therefore be sent before ProcessBlock moves the clock. The event lives on the stack,
// so its address is good only during this call.
void BridgedModule::SendChange(uint32_t frame, int32_t pin, int32_t status, int32_t value) {
  HostEvent event{m_clock + frame, EV_PIN_CHANGE, status, value, static_cast<intptr_t>(pin)};
  m_descriptor->dispatcher(m_descriptor, OP_ADD_EVENT, 0, 0, reinterpret_cast<intptr_t>(&event),
                           0.0f);
}

// Tells the module whether each audio input holds one value or streams, sending only what is new.
// With long enough blocks, a first block of 0.5 sends PS_STATIC, a second sends nothing, one of
// 0.25 sends PS_STATIC again, and a run of varying blocks sends PS_STREAMING once.
void BridgedModule::BeginBlock(uint32_t frames) {
  if (!Active() || frames == 0) return;
  for (std::size_t pin = 0; pin < m_audio.size(); ++pin) {
    AudioPin& audio = m_audio[pin];
    if (m_values[pin].datatype != DT_AUDIO || !audio.input) continue;
    // An input left unconnected reads silence.
    const float* samples = audio.host;
    const uint32_t first = samples ? Bits(samples[0]) : 0;
    bool constant = true;
    for (uint32_t i = 1; samples && constant && i < frames; ++i) {
      constant = Bits(samples[i]) == first;
    }
    // True when the module already knows this input is static at exactly these bits, so nothing
    // needs sending.
    const bool holds =
        audio.sent && audio.status == PS_STATIC && audio.bits_known && audio.bits == first;
    // A short block of one value leaves a static input static but makes none static.
    const bool is_static = constant && (frames >= kShortestStaticBlock || holds || !samples);
    if (is_static) {
      if (holds) continue;
      audio.bits = first;
      audio.bits_known = true;
      audio.status = PS_STATIC;
    } else {
      if (audio.sent && audio.status == PS_STREAMING) continue;
      audio.status = PS_STREAMING;
    }
    audio.sent = true;
    SendChange(0, static_cast<int32_t>(pin), audio.status, 0);
  }
}

void BridgedModule::SetControl(int32_t pin, float control) {
  if (!Active() || pin < 0 || static_cast<std::size_t>(pin) >= m_values.size()) return;
  ValuePin& value = m_values[pin];
  if (!value.carried || !value.input) return;
  // The float's bits are compared, not the converted value, so a repeated NaN is not sent twice,
  // while 2.0 and then 2.2 on a DT_INT16 pin both send 2.
  if (value.sent && value.bits == Bits(control)) return;
  value.sent = true;
  value.bits = Bits(control);
  SendChange(0, pin, PS_STATIC, ControlToPinValue(value.datatype, control));
}

// Passes on a change at a chosen frame. Pins that are not inputs or have no port are ignored. A
// value pin's remembered control is left as it was, so SetControl with that same control does not
// undo the change sent here.
void BridgedModule::AddPinChange(uint32_t frame, int32_t pin, int32_t status, int32_t value) {
  if (!Active() || pin < 0 || static_cast<std::size_t>(pin) >= m_values.size()) return;
  const ValuePin& kind = m_values[pin];
  if (!kind.input || m_layout.port_of_pin[pin] < 0) return;
  if (kind.datatype == DT_AUDIO) {
    // The bridge's own judgement takes over again at the next block that differs.
    AudioPin& audio = m_audio[pin];
    audio.sent = true;
    audio.status = status;
    // With the bits unknown a block cannot count as holding its value, so the next constant block
    // that is long enough sends PS_STATIC afresh.
    audio.bits_known = false;
  }
  SendChange(frame, pin, status, value);
}

// Runs at most m_largest_block frames, the size of each own buffer, starting at offset start in
// the host's buffers.
void BridgedModule::RunChunk(uint32_t start, uint32_t frames) {
  const std::size_t count = frames;
  // Inputs first: an output on an input's buffer is cleared below, so that input is copied.
  for (AudioPin& audio : m_audio) {
    if (audio.own.empty() || !audio.input) continue;
    bool shared = false;
    for (const AudioPin& other : m_audio) {
      shared |= !other.own.empty() && !other.input && other.host == audio.host;
    }
    // The bridge's own buffer is used when the module gave no variable to point elsewhere, when
    // nothing is connected, or when an output would overwrite the input.
    audio.use_own = !audio.variable || !audio.host || shared;
    float* buffer = audio.use_own ? audio.own.data() : audio.host + start;
    if (audio.use_own) {
      if (audio.host) {
        std::memcpy(buffer, audio.host + start, count * sizeof(float));
      } else {
        std::fill(buffer, buffer + count, 0.0f);
      }
    }
    // Set again for every chunk, because start moves through the host's buffer.
    if (audio.variable) *audio.variable = buffer;
  }
  // Every output sample is written: a module that leaves an output alone gives silence.
  for (AudioPin& audio : m_audio) {
    if (audio.own.empty() || audio.input) continue;
    audio.use_own = !audio.variable || !audio.host;
    float* buffer = audio.use_own ? audio.own.data() : audio.host + start;
    std::fill(buffer, buffer + count, 0.0f);
    if (audio.variable) *audio.variable = buffer;
  }
  m_chunk_clock = m_clock;
  m_descriptor->process(m_descriptor, 0, static_cast<int32_t>(frames));
  m_clock += frames;
  // Only outputs rendered into the bridge's own buffer need copying; the others were written
  // straight into the host's.
  for (AudioPin& audio : m_audio) {
    if (audio.own.empty() || audio.input || !audio.use_own || !audio.host) continue;
    std::memcpy(audio.host + start, audio.own.data(), count * sizeof(float));
  }
}

void BridgedModule::ProcessBlock(uint32_t frames) {
  // Without an active module the outputs are silenced, so the host does not play whatever its
  // buffers held. The clock stays where it is.
  if (!Active()) {
    for (AudioPin& audio : m_audio) {
      if (!audio.input && audio.host) std::fill(audio.host, audio.host + frames, 0.0f);
    }
    return;
  }
  const uint32_t largest = static_cast<uint32_t>(m_largest_block);
  // With a largest block of 256, 600 frames run as 256, 256 and 88.
  for (uint32_t start = 0; start < frames; start += largest) {
    RunChunk(start, std::min(largest, frames - start));
  }
}

float BridgedModule::OutputControl(int32_t pin) const {
  if (pin < 0 || static_cast<std::size_t>(pin) >= m_values.size()) return 0.0f;
  return PinValueToControl(m_values[pin].datatype, m_values[pin].output_value);
}

}  // namespace se_lv2
