// What a module says about itself: its texts, its version answer and its pin table, read
// through the requests a host sends before opening it.
#ifndef SE_HOST_MODULE_DESCRIPTION_H
#define SE_HOST_MODULE_DESCRIPTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "se_test_host.h"

namespace se_host {

struct PinDescription {
  int32_t index = 0;
  std::string name;
  int32_t direction = 0;
  int32_t datatype = 0;
  bool has_default = false;  // a null default text is not the empty text
  std::string default_value;
  int32_t flags = 0;
  bool has_variable = false;
  bool repeats() const { return (flags & PF_REPEATS) != 0; }
};

struct ModuleDescription {
  std::string name;
  std::string id;
  std::string about;
  bool has_properties = false;  // OP_GET_MODULE_PROPERTIES answered non-zero
  intptr_t version = 0;
  std::vector<PinDescription> pins;
  // What makes the description unusable, each said in full: texts at garbage or unterminated
  // addresses (they read ""), a pin list that never ends.
  std::vector<std::string> faults;
  bool endless_pins = false;  // still answering 1 at the last index asked
};

// More pins than any real module describes: every command takes a module of up to this many, and
// one still answering 1 past them is taken for a pin list that never ends.
constexpr int32_t kMostPins = 65536;

// Asks a created, not yet opened module for its description. Pins are asked from index 0 until
// the module answers 0, as `OP_OPEN` asks them; a module answering 1 past kMostPins gets a fault.
ModuleDescription DescribeModule(TestHost& host);

// Lower-case names of the codes, as tools print them; unknown codes read "unknown(N)".
std::string DatatypeName(int32_t datatype);
std::string DirectionName(int32_t direction);  // "in", "out"

// A module's text as one short line for a message: control characters shown as \xNN and
// anything past `limit` bytes cut to "...". Whole texts still go to files and JSON.
std::string ShownText(const std::string& text, std::size_t limit = 64);

// The pin of that name among `pins`, or null.
const PinDescription* FindPin(const std::vector<PinDescription>& pins, const std::string& name);

}  // namespace se_host

#endif  // SE_HOST_MODULE_DESCRIPTION_H
