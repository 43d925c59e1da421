// One module hosted through its boundary as the host does, for a plug-in of another host's
// kind: the module's file loaded, `main` called, the pins described, OP_OPEN with the rate and
// largest block, then blocks over buffers the other host owns.
//
// Per block: BeginBlock judges each audio input's status from its samples and sends it when it
// changes; SetControl and AddPinChange send pin changes at frames of the block; ProcessBlock
// runs the module. Output statuses stay here; every output sample is written. Nothing in the
// three allocates (the framework's event nodes are the module's own) and nothing takes a lock.
#ifndef SE_LV2_BRIDGE_BRIDGED_MODULE_H
#define SE_LV2_BRIDGE_BRIDGED_MODULE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port_layout.h"
#include "se_module_abi.h"

namespace se_lv2 {

// Below this many samples a block of one value says too little to call the input static.
constexpr uint32_t kShortestStaticBlock = 16;
// More pins than any real module describes, as sehost takes (its lv2-ttl writes the ports of
// up to as many); a module still describing pins past them has a pin list that never ends.
constexpr int32_t kMostPins = 65536;
// The largest block when the other host names none.
constexpr int32_t kDefaultLargestBlock = 4096;

// Control port value <-> a pin's 32-bit value, by the pin's datatype: int16 rounded and
// clamped, bool 0 or 1 (any non-zero value is 1), word32 the float's bits.
int32_t ControlToPinValue(int32_t datatype, float control);
float PinValueToControl(int32_t datatype, int32_t value);

class BridgedModule {
 public:
  // Loads the plug-in file, creates a module and describes it. Null, with the reason in
  // `error`, when the file does not load or the module cannot be created or described.
  static std::unique_ptr<BridgedModule> Load(const std::string& library_path, std::string* error);
  BridgedModule(const BridgedModule&) = delete;
  BridgedModule& operator=(const BridgedModule&) = delete;
  ~BridgedModule();  // closes the module and unloads the file

  const PortLayout& Layout() const { return m_layout; }
  const std::vector<PinSketch>& Pins() const { return m_pins; }

  // Opens a module (a new one after Deactivate) at `sample_rate`, blocks of up to
  // `largest_block` samples, clock 0. False, with the reason, when the module cannot be created
  // or now describes other pins; blocks then write silence.
  bool Activate(double sample_rate, int32_t largest_block, std::string* error);
  // Closes the module (OP_CLOSE).
  void Deactivate();
  bool Active() const { return m_descriptor != nullptr && m_open; }

  // The other host's buffer for an audio pin, from the next block on; null for none.
  void ConnectAudio(int32_t pin, float* buffer);

  void BeginBlock(uint32_t frames);
  // A control input's value; a change (or the first value after Activate) becomes a pin change
  // at frame 0.
  void SetControl(int32_t pin, float value);
  // A pin change at `frame` of this block; outputs and pins without a port are ignored.
  void AddPinChange(uint32_t frame, int32_t pin, int32_t status, int32_t value);
  void ProcessBlock(uint32_t frames);

  // An output value pin's value as last sent by the module (its default before).
  float OutputControl(int32_t pin) const;

  // The host callback's answers, for the registry that routes calls here.
  intptr_t Answer(int32_t opcode, int32_t index, int32_t value, intptr_t ptr);

 private:
  BridgedModule() = default;
  bool Create(std::string* error);
  bool ReadPins(std::vector<PinSketch>* pins, std::vector<void*>* variables, std::string* error);
  void SendChange(uint32_t frame, int32_t pin, int32_t status, int32_t value);
  void CloseModule();
  void RunChunk(uint32_t start, uint32_t frames);

  struct AudioPin {
    bool input = true;
    float* host = nullptr;       // the other host's buffer
    float** variable = nullptr;  // the module's variable, null for a repeated pin
    std::vector<float> own;      // for a pin without variable, an input on an output's buffer, none
    bool use_own = false;        // this block
    // Last status sent, and the static value's bits when known.
    int32_t status = -1;
    bool sent = false;
    bool bits_known = false;
    uint32_t bits = 0;
  };
  struct ValuePin {
    int32_t datatype = 0;
    bool input = true;
    bool carried = false;
    bool sent = false;
    uint32_t bits = 0;
    int32_t output_value = 0;
  };

  void* m_library = nullptr;
  ModuleMainFunction m_main = nullptr;
  ModuleDescriptor* m_descriptor = nullptr;
  bool m_open = false;
  int m_slot = -1;
  std::vector<PinSketch> m_pins;  // described
  PortLayout m_layout;
  std::vector<AudioPin> m_audio;   // per host pin; only audio pins are used
  std::vector<ValuePin> m_values;  // per host pin
  int32_t m_largest_block = kDefaultLargestBlock;
  uint32_t m_clock = 0;        // the next sample's clock
  uint32_t m_chunk_clock = 0;  // the clock of buffer position 0 in the running chunk
};

}  // namespace se_lv2

#endif  // SE_LV2_BRIDGE_BRIDGED_MODULE_H
