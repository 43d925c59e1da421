/*
 * Questions a created module through the host's requests and gathers its version, texts and pins
 * in one ModuleDescription. A text that cannot be read becomes an entry in `faults` and the
 * questioning goes on, so callers have to look at `faults` themselves. The other functions turn
 * codes and texts into words for messages and look pins up by name.
 */
#include "module_description.h"

#include <cstdio>

#include "module_text.h"

namespace se_host {
namespace {

// A text the module hands out, read without trusting its address; null reads "".
std::string Text(const char* address, const std::string& what, ModuleDescription* description) {
  std::string text;
  const TextRead read = ReadModuleText(address, &text);
  // Whatever such a read left in `text` is dropped, so a faulty text looks empty and only the
  // fault tells it from a null one.
  if (read == TextRead::kUnreadable || read == TextRead::kUnterminated) {
    description->faults.push_back(TextReadFault(what, address, read));
    text.clear();
  }
  return text;
}

}  // namespace

ModuleDescription DescribeModule(TestHost& host) {
  ModuleDescription description;
  description.version = host.Dispatch(OP_VERSION);

  ModuleProperties properties{};
  description.has_properties = host.GetModuleProperties(&properties);
  if (description.has_properties) {
    description.name = Text(properties.name, "the module's `name`", &description);
    description.id = Text(properties.id, "the module's `id`", &description);
    description.about = Text(properties.about, "the module's `about`", &description);
  }

  // The loop asks one index past the limit, up to 65536 itself. A module with exactly 65536 pins
  // answers 0 there and passes; one that answers again leaves 65537 entries, which the check below
  // takes for an endless list.
  for (int32_t index = 0; index <= kMostPins; ++index) {
    // Zeroed afresh for each index, so a field the module leaves unset reads as null or 0 and not
    // as the previous pin's.
    PinProperties record{};
    if (!host.GetPinProperties(index, &record)) break;
    PinDescription pin;
    pin.index = index;
    pin.name = Text(record.name, "pin " + std::to_string(index) + "'s name", &description);
    pin.direction = record.direction;
    pin.datatype = record.datatype;
    pin.has_default = record.default_value != nullptr;
    pin.default_value =
        Text(record.default_value, "pin " + std::to_string(index) + "'s default", &description);
    pin.flags = record.flags;
    pin.has_variable = record.variable != nullptr;
    description.pins.push_back(pin);
  }
  if (static_cast<int32_t>(description.pins.size()) > kMostPins) {
    description.endless_pins = true;
    description.pins.resize(kMostPins);
    description.faults.push_back(
        "the module answers OP_GET_PIN_PROPERTIES with 1 for each of the first " +
        std::to_string(kMostPins + 1) + " indices, past the " + std::to_string(kMostPins) +
        " pins sehost takes: its pin list never ends. Answer 0 for the first index past the "
        "last pin.");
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

// With a limit of 4, "abcdef" becomes "abcd..." while "abcd" stays whole. The limit is tested
// before a byte is added, so an escape or the rest of a UTF-8 character can carry the result past
// it.
std::string ShownText(const std::string& text, std::size_t limit) {
  std::string shown;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Cut before a UTF-8 continuation byte would be split from its lead.
    if (shown.size() >= limit && (static_cast<unsigned char>(text[at]) & 0xc0u) != 0x80u) {
      return shown + "...";
    }
    // Unsigned, because a signed char from 0x80 up would be negative and be escaped as a control
    // character.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// The first match wins when names repeat. The pointer leads into `pins` and is valid only as long
// as that vector is unchanged.
const PinDescription* FindPin(const std::vector<PinDescription>& pins, const std::string& name) {
  for (const PinDescription& pin : pins) {
    if (pin.name == name) return &pin;
  }
  return nullptr;
}

}  // namespace se_host
