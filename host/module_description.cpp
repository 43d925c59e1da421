/*
 * Asks a module through its test host for its version, its properties and its pins, and copies
 * each text into strings the description owns. DescribeModule does the asking; the helpers after
 * it turn datatype and direction codes into words and find a pin by name in such a list.
 */
#include "module_description.h"

namespace se_host {
namespace {

// A text the module hands out; null stays distinguishable from "".
std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

ModuleDescription DescribeModule(TestHost& host, int32_t max_pins) {
  ModuleDescription description;
  description.version = host.Dispatch(OP_VERSION);

  ModuleProperties properties{};
  // Without properties the name, id and about text stay empty, and the pins are still read.
  description.has_properties = host.GetModuleProperties(&properties);
  if (description.has_properties) {
    description.name = Text(properties.name);
    description.id = Text(properties.id);
    description.about = Text(properties.about);
  }

  // Pins are asked for from 0 up and the first refusal ends the list, so an entry's index equals
  // its position. max_pins bounds the loop for a module that never refuses.
  for (int32_t index = 0; index < max_pins; ++index) {
    PinProperties record{};
    if (!host.GetPinProperties(index, &record)) break;
    PinDescription pin;
    pin.index = index;
    pin.name = Text(record.name);
    pin.direction = record.direction;
    pin.datatype = record.datatype;
    // Text turns null into "", so only this flag tells no default from an empty one.
    pin.has_default = record.default_value != nullptr;
    pin.default_value = Text(record.default_value);
    pin.flags = record.flags;
    pin.has_variable = record.variable != nullptr;
    description.pins.push_back(pin);
  }
  return description;
}

std::string DatatypeName(int32_t datatype) {
  switch (datatype) {
    case DT_INT16:
      return "int16";
    case DT_HOST_KEPT:
      return "host_kept";
    case DT_CODE2:
      return "code2";
    case DT_CODE3:
      return "code3";
    case DT_BOOL:
      return "bool";
    case DT_AUDIO:
      return "audio";
    case DT_WORD32:
      return "word32";
    default:
      return "unknown(" + std::to_string(datatype) + ")";
  }
}

std::string DirectionName(int32_t direction) {
  switch (direction) {
    case DIR_IN:
      return "in";
    case DIR_OUT:
      return "out";
    default:
      return "unknown(" + std::to_string(direction) + ")";
  }
}

// The first pin wins when several share the name; null means none has it. The pointer leads into
// `pins` and holds only while that vector stays unchanged.
const PinDescription* FindPin(const std::vector<PinDescription>& pins, const std::string& name) {
  for (const PinDescription& pin : pins) {
    if (pin.name == name) return &pin;
  }
  return nullptr;
}

}  // namespace se_host
