/*
 * Turns a module's described pins into a list of LV2 ports. The layout first expands a repeating
 * last pin, then walks the pins in order, giving each supported one a port with a unique symbol
 * and recording the others as left out. The result depends on the descriptions alone, so separate
 * callers with the same pins get the same indices and symbols. Default texts are read separately,
 * one pin at a time.
 */
#include "port_layout.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>

#include "se_module_abi.h"

namespace se_lv2 {

bool IsControlDatatype(int32_t datatype) {
  return datatype == DT_INT16 || datatype == DT_BOOL || datatype == DT_WORD32;
}

float ControlDefault(const PinSketch& pin, bool* read) {
  if (read) *read = false;
  if (!pin.has_default || pin.default_value.empty()) return 0.0f;
  const char* text = pin.default_value.c_str();
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // The whole text must be one finite number, apart from surrounding blanks: "3 dB", "nan" and
  // "1e999" all give 0 and count as not read.
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(number) ||
      std::fabs(number) > FLT_MAX) {
    return 0.0f;
  }
  if (read) *read = true;
  switch (pin.datatype) {
    case DT_INT16:
      // Clamped before rounding, so 40000 becomes 32767 and the conversion cannot overflow.
      return static_cast<float>(std::lround(std::fmin(std::fmax(number, -32768.0), 32767.0)));
    case DT_BOOL:
      return number != 0.0 ? 1.0f : 0.0f;
    default:
      return static_cast<float>(number);
  }
}

// A run of other characters becomes one underscore, and only between kept ones: "Gain (dB)" gives
// `gain_db`. A name with nothing to keep gives `pin_` and the index.
std::string SymbolFromName(const std::string& name, int32_t pin) {
  std::string symbol;
  bool gap = false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      gap = true;
      continue;
    }
    if (gap && !symbol.empty()) symbol += '_';
    gap = false;
    symbol += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (symbol.empty()) return "pin_" + std::to_string(pin);
  // A C identifier cannot start with a digit, so "2nd" becomes `pin_2nd`.
  if (symbol[0] >= '0' && symbol[0] <= '9') symbol = "pin_" + symbol;
  return symbol;
}

PortLayout MakePortLayout(const std::vector<PinSketch>& described) {
  std::vector<PinSketch> pins = described;
  if (!pins.empty() && (pins.back().flags & PF_REPEATS) != 0) {
    const PinSketch last = pins.back();
    // Counting starts at 2 because the described pin is the first: "In" is followed by "In 2", "In
    // 3" and "In 4".
    for (int32_t n = 2; n <= kRepeatedPinCopies; ++n) {
      PinSketch more = last;
      more.name = last.name + " " + std::to_string(n);
      pins.push_back(more);
    }
  }

  PortLayout layout;
  layout.host_pins = static_cast<int32_t>(pins.size());
  layout.port_of_pin.assign(pins.size(), -1);
  // "events" is the atom port's symbol; a pin of that name gets another.
  std::set<std::string> used{"events"};
  bool any_input = false;
  for (std::size_t index = 0; index < pins.size(); ++index) {
    const PinSketch& pin = pins[index];
    const int32_t pin_index = static_cast<int32_t>(index);
    Port port;
    if (pin.datatype == DT_AUDIO) {
      port.kind = PortKind::kAudio;
    } else if (IsControlDatatype(pin.datatype)) {
      port.kind = PortKind::kControl;
    } else {
      layout.left_out.push_back({pin_index, pin.name, pin.datatype});
      continue;
    }
    port.input = pin.direction == DIR_IN;
    any_input |= port.input;
    port.pin = pin_index;
    port.datatype = pin.datatype;
    port.name = pin.name.empty() ? "Pin " + std::to_string(pin_index) : pin.name;
    const std::string base = SymbolFromName(pin.name, pin_index);
    port.symbol = base;
    // Two pins named "Gain" get `gain` and `gain_2`; a pin named "Events" gets `events_2`.
    for (int n = 2; used.count(port.symbol) != 0; ++n) port.symbol = base + "_" + std::to_string(n);
    used.insert(port.symbol);
    layout.port_of_pin[index] = static_cast<int32_t>(layout.ports.size());
    layout.ports.push_back(port);
  }
  // Added last, so it does not shift the index of a pin's port.
  if (any_input) {
    Port events;
    events.kind = PortKind::kPinChanges;
    events.symbol = "events";
    events.name = "Pin changes";
    layout.pin_changes_port = static_cast<int32_t>(layout.ports.size());
    layout.ports.push_back(events);
  }
  return layout;
}

}  // namespace se_lv2
