// Which LV2 port stands for which module pin. The Turtle generator and the bridge library both
// derive the ports from the module's own pin descriptions with this one rule, so the ports a
// host reads in the Turtle are the ports the bridge connects.
//
// Rule: the pins in index order, each audio pin an audio port and each int16, bool or word32 pin
// a control port, in the pin's direction; pins of other datatypes are left out. A last pin that
// repeats is followed by kRepeatedPinCopies - 1 copies of it. Last comes one atom port of pin
// changes, when any input pin has a port.
//
// Standard library only: this file builds into every bundle's bridge.
#ifndef SE_LV2_BRIDGE_PORT_LAYOUT_H
#define SE_LV2_BRIDGE_PORT_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace se_lv2 {

// How many host pins a repeating last pin stands for, itself included.
constexpr int32_t kRepeatedPinCopies = 4;

// What the rule needs of one described pin (the codes of se_module_abi.h).
struct PinSketch {
  std::string name;
  int32_t direction = 0;
  int32_t datatype = 0;
  int32_t flags = 0;
  bool has_default = false;
  std::string default_value;
};

enum class PortKind { kAudio, kControl, kPinChanges };

struct Port {
  PortKind kind = PortKind::kAudio;
  bool input = true;
  int32_t pin = -1;  // the host pin; -1 for the atom port
  int32_t datatype = 0;
  std::string symbol;  // a C identifier, unique among the plug-in's ports
  std::string name;
};

struct LeftOutPin {
  int32_t pin = 0;
  std::string name;
  int32_t datatype = 0;
};

struct PortLayout {
  std::vector<Port> ports;  // in LV2 port index order
  // Pins the host has: the described ones and the repeated copies.
  int32_t host_pins = 0;
  // The host pin -> port index, -1 for a pin left out.
  std::vector<int32_t> port_of_pin;
  int32_t pin_changes_port = -1;
  std::vector<LeftOutPin> left_out;
};

// True for the datatypes a control port carries.
bool IsControlDatatype(int32_t datatype);

PortLayout MakePortLayout(const std::vector<PinSketch>& pins);

// A control port's default: the pin's default text read as a number (int16 rounded and clamped,
// bool 0 or 1), 0 when there is none or it is not a number a float holds. `*read` (when given) tells which.
float ControlDefault(const PinSketch& pin, bool* read = nullptr);

// A C identifier made from a pin name: lower-case letters, digits and single underscores.
std::string SymbolFromName(const std::string& name, int32_t pin);

}  // namespace se_lv2

#endif  // SE_LV2_BRIDGE_PORT_LAYOUT_H
