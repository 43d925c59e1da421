/*
 * Reads the text of a JSON patch into a PatchFile, or gives one PatchError holding the place and
 * the reason. The text is parsed first, with RepeatedFieldCheck following the parser's events;
 * then the top object's keys are checked and one reader per section copies values from the JSON
 * tree into plain entries. Small helpers check the kind and range of a single value and carry its
 * JSON pointer along, so that a refusal can say where it arose. The first fault ends the work:
 * Refuse throws and ParsePatchFile catches. Pins are split into instance and pin here but not
 * looked up.
 */
#include "patch_file.h"

#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace se_host {
namespace {

using Json = nlohmann::json;

// Thrown inside the reader only; ParsePatchFile turns it into its answer.
struct FileRefusal {
  PatchError error;
};

// Marked [[noreturn]] so that callers may lean on it: Whole ends in a call to it without a return,
// and Member uses its iterator straight after the check.
[[noreturn]] void Refuse(const std::string& pointer, const std::string& message) {
  throw FileRefusal{PatchError{PatchPlace{pointer}, message}};
}

// Gives the JSON kind, such as "string" or "array". Whole and fractional numbers are both
// "number", which is why Whole shows a fraction's value instead.
std::string TypeName(const Json& value) { return value.type_name(); }

// A key as one step of a JSON pointer: '~' and '/' escaped.
std::string PointerStep(const std::string& key) {
  // Built character by character, so the '~' of an escape is not escaped again: "a/b~c" becomes
  // "a~1b~0c".
  std::string step;
  for (char c : key)
    step += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
  return step;
}

// Refuses any key outside `known`, a misspelt field being the likely cause.
void CheckKeys(const Json& object, const std::string& pointer,
               std::initializer_list<const char*> known) {
  // The caller has already made sure that `object` is an object, so item.key() is a field name and
  // not a list index.
  for (const auto& item : object.items()) {
    bool found = false;
    std::string list;
    for (const char* key : known) {
      // The scan goes on after a match, because `list` must hold all the known names by the time a
      // refusal quotes it.
      found |= item.key() == key;
      list += std::string(list.empty() ? "" : ", ") + "\"" + key + "\"";
    }
    if (!found) {
      // The place is that of the unknown field itself, for example "/wires/2/dleay".
      Refuse(pointer + "/" + PointerStep(item.key()),
             "unknown field \"" + item.key() + "\"; the fields here are " + list);
    }
  }
}

// The reference points into `object`, so it lasts as long as the parsed tree does. A missing field
// has no place of its own, so the refusal names the object that lacks it.
const Json& Member(const Json& object, const std::string& pointer, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) {
    Refuse(pointer, std::string("missing the field \"") + key + "\"");
  }
  return *found;
}

// `what` is put into the refusal as a phrase, "expected the split as a string, found number". An
// empty string passes; callers that need text check for that themselves.
std::string Text(const Json& value, const std::string& pointer, const char* what) {
  if (!value.is_string()) {
    Refuse(pointer, std::string("expected ") + what + " as a string, found " + TypeName(value));
  }
  return value.get<std::string>();
}

template <class Integer>
Integer Whole(const Json& value, const std::string& pointer, Integer least, Integer most,
              const char* what) {
  // The bounds are inclusive and are shown in both refusals below.
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  // The parser stores a whole number without a minus sign as unsigned. This test comes first
  // because is_number_integer() is true for those as well. Comparing as uint64_t lets a seed use
  // the full range up to UINT64_MAX, and the narrowing cast happens after the check.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number >= static_cast<uint64_t>(std::max<Integer>(least, 0)) &&
        number <= static_cast<uint64_t>(most)) {
      return static_cast<Integer>(number);
    }
  } else if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    // What reaches here from the parser is negative, so the upper bound needs no test. With
    // `least` at 0 or above it falls through: a rate of -5 is refused as outside 1 to 10000000.
    if (least < 0 && number >= static_cast<int64_t>(least)) return static_cast<Integer>(number);
  }
  // Fractions are refused even when their value is whole: 44100.0 is a float to the parser, and
  // the refusal shows it as written out by dump().
  if (!value.is_number() || value.is_number_float()) {
    Refuse(pointer, std::string("expected ") + what + " as a whole number from " + range +
                        ", found " + (value.is_number_float() ? value.dump() : TypeName(value)));
  }
  Refuse(pointer, std::string(what) + " " + value.dump() + " lies outside " + range);
}

// "INSTANCE.PIN": the instance name holds no '.', so the first one ends it.
PatchPinName PinName(const Json& value, const std::string& pointer) {
  // A pin name may itself hold dots: "gate.In.L" gives the instance "gate" and the pin "In.L".
  // Both ".In" and "gate." are refused, since one half would be empty.
  const std::string text = Text(value, pointer, "a pin \"INSTANCE.PIN\"");
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) {
    Refuse(pointer, "\"" + text +
                        "\" names no pin: write INSTANCE.PIN, PIN being the pin's name or index "
                        "(\"gate.Input1\" or \"gate.0\")");
  }
  // The pointer is kept with the name, so that a pin the module turns out not to have can still be
  // reported at its place in the file.
  return PatchPinName{text.substr(0, dot), text.substr(dot + 1), PatchPlace{pointer}};
}

const Json& ListOf(const Json& top, const char* key) {
  // Static because a reference is returned: a section left out reads as an empty list. A section
  // that is present but null is not a list and is refused below.
  static const Json kEmpty = Json::array();
  auto found = top.find(key);
  if (found == top.end()) return kEmpty;
  if (!found->is_array()) {
    Refuse(std::string("/") + key,
           std::string("expected \"") + key + "\" as a list [...], found " + TypeName(*found));
  }
  return *found;
}

// The JSON pointer of a list entry, counted from 0: the third wire is "/wires/2".
std::string Item(const char* list, std::size_t index) {
  return std::string("/") + list + "/" + std::to_string(index);
}

// Fields left out stay unset in their optionals, so a later stage can tell "not given" from any
// value. The contains() tests are needed before top[...], since indexing a const object by an
// absent key is undefined in nlohmann::json.
void ReadSettings(const Json& top, PatchSettingsEntry* settings) {
  if (top.contains("rate"))
    settings->rate = Whole<int32_t>(top["rate"], "/rate", 1, 10000000, "the rate in Hz");
  if (top.contains("frames")) {
    settings->frames =
        Whole<uint32_t>(top["frames"], "/frames", 1, UINT32_MAX, "the number of frames");
  }
  if (top.contains("seconds")) {
    // Relies on "frames" having been read above; moving this block ahead of that one would let
    // both lengths through.
    if (settings->frames) Refuse("/seconds", "give \"frames\" or \"seconds\", not both");
    const Json& seconds = top["seconds"];
    // Written as !(x > 0.0) so that a value that does not compare, as NaN, would be refused too.
    // Whole numbers are accepted as well as fractions.
    if (!seconds.is_number() || !(seconds.get<double>() > 0.0) ||
        !std::isfinite(seconds.get<double>())) {
      Refuse("/seconds",
             "expected the length in seconds as a number above 0, found " + seconds.dump());
    }
    settings->seconds = seconds.get<double>();
  }
  if (top.contains("block")) {
    settings->block =
        Whole<int32_t>(top["block"], "/block", 1, kLargestPatchBlock, "the block size");
  }
  if (top.contains("split")) {
    const std::string split = Text(top["split"], "/split", "the split");
    if (split != "fixed" && split != "random") {
      Refuse("/split", "the split \"" + split + "\" is neither \"fixed\" nor \"random\"");
    }
    // Set in both cases, so "fixed" gives an explicit false and not an unset value.
    settings->random_split = split == "random";
  }
  if (top.contains("seed"))
    settings->seed = Whole<uint64_t>(top["seed"], "/seed", 0, UINT64_MAX, "the seed");
  if (top.contains("offset")) {
    // Unlike the block size, an offset of 0 is allowed.
    settings->offset =
        Whole<int32_t>(top["offset"], "/offset", 0, kLargestPatchBlock, "the buffer offset");
  }
}

void ReadModules(const Json& top, PatchFile* patch) {
  const Json& modules = ListOf(top, "modules");
  // A missing list and an empty one both end here, since ListOf gives an empty list for the first.
  if (modules.empty()) {
    Refuse("/modules",
           "the patch has no modules: list them as \"modules\": [{\"name\": "
           "\"gate\", \"plugin\": \"Tovrin.so\"}]");
  }
  // Holds the instance names taken so far; names differing in letter case count as different.
  std::set<std::string> names;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::string at = Item("modules", i);
    const Json& entry = modules[i];
    if (!entry.is_object()) {
      Refuse(at, "expected a module as {\"name\": ..., \"plugin\": ...}, found " + TypeName(entry));
    }
    CheckKeys(entry, at, {"name", "plugin", "pins"});
    PatchModuleEntry module;
    module.instance = Text(Member(entry, at, "name"), at + "/name", "the instance name");
    module.plugin = Text(Member(entry, at, "plugin"), at + "/plugin", "the plug-in file");
    if (entry.contains("pins")) {
      // The least is 1, because 0 in the entry stands for "as many as described" and is had by
      // leaving the field out.
      module.pins = Whole<int32_t>(entry["pins"], at + "/pins", 1, kLargestPatchPins,
                                   "the number of host pins");
    }
    module.place.pointer = at;
    // PinName cuts at the first '.', so an instance named "a.b" could not be reached: "a.b.Out"
    // would be read as pin "b.Out" of "a".
    if (module.instance.empty() || module.instance.find('.') != std::string::npos) {
      Refuse(at + "/name", "the instance name \"" + module.instance +
                               "\" must be non-empty and hold no '.' (pins are named "
                               "INSTANCE.PIN)");
    }
    if (module.plugin.empty()) Refuse(at + "/plugin", "the plug-in file is empty");
    // insert() reports false in `second` when the name is there already. Pins find their module by
    // this name, so it must point to one module.
    if (!names.insert(module.instance).second) {
      Refuse(at + "/name", "a module earlier in the list is already named \"" + module.instance +
                               "\"; give each instance its own name");
    }
    // Moved last, once the checks above have finished reading the entry.
    patch->modules.push_back(std::move(module));
  }
}

void ReadWires(const Json& top, PatchFile* patch) {
  const Json& wires = ListOf(top, "wires");
  for (std::size_t i = 0; i < wires.size(); ++i) {
    const std::string at = Item("wires", i);
    const Json& entry = wires[i];
    if (!entry.is_object()) {
      Refuse(at, "expected a wire as {\"from\": \"a.Output\", \"to\": [\"b.Input\"]}, found " +
                     TypeName(entry));
    }
    CheckKeys(entry, at, {"from", "to", "delay"});
    PatchWireEntry wire;
    wire.place.pointer = at;
    wire.from = PinName(Member(entry, at, "from"), at + "/from");
    const Json& to = Member(entry, at, "to");
    // "to" may be one pin or a list of them. The pointer follows the form used: "/wires/0/to" for
    // a single pin, "/wires/0/to/1" for the second of a list.
    if (to.is_array()) {
      if (to.empty()) Refuse(at + "/to", "the wire goes nowhere: name at least one input");
      for (std::size_t j = 0; j < to.size(); ++j) {
        wire.to.push_back(PinName(to[j], at + "/to/" + std::to_string(j)));
      }
    } else {
      wire.to.push_back(PinName(to, at + "/to"));
    }
    if (entry.contains("delay")) {
      // 0, 1 and "true" are refused; the field takes a JSON boolean. Left out, it keeps the
      // entry's default of false.
      if (!entry["delay"].is_boolean()) {
        Refuse(at + "/delay", "expected true or false, found " + entry["delay"].dump());
      }
      wire.delay = entry["delay"].get<bool>();
    }
    patch->wires.push_back(std::move(wire));
  }
}

void ReadInputs(const Json& top, PatchFile* patch) {
  const Json& inputs = ListOf(top, "inputs");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string at = Item("inputs", i);
    const Json& entry = inputs[i];
    if (!entry.is_object()) {
      Refuse(at,
             "expected an input as {\"pin\": \"gate.Input1\", \"source\": "
             "\"gen:sine:440\"}, found " +
                 TypeName(entry));
    }
    CheckKeys(entry, at, {"pin", "source"});
    PatchInputEntry input;
    input.place.pointer = at;
    input.pin = PinName(Member(entry, at, "pin"), at + "/pin");
    // The source is kept as text; its form is not examined here beyond being non-empty.
    input.source =
        Text(Member(entry, at, "source"), at + "/source", "the source FILE[:N] or gen:SIGNAL");
    // A pin fed twice is not noticed here, as it may be written once by name and once by index;
    // Resolver::AddFeeds compares the resolved pins.
    if (input.source.empty()) Refuse(at + "/source", "the source is empty");
    patch->inputs.push_back(std::move(input));
  }
}

void ReadOutputs(const Json& top, PatchFile* patch) {
  const Json& outputs = ListOf(top, "outputs");
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string at = Item("outputs", i);
    const Json& entry = outputs[i];
    if (!entry.is_object()) {
      Refuse(at,
             "expected an output as {\"pin\": \"gate.Output\", \"file\": \"out.wav\"}, "
             "found " +
                 TypeName(entry));
    }
    CheckKeys(entry, at, {"pin", "file"});
    PatchOutputEntry output;
    output.place.pointer = at;
    output.pin = PinName(Member(entry, at, "pin"), at + "/pin");
    output.file = Text(Member(entry, at, "file"), at + "/file", "the file");
    if (output.file.empty()) Refuse(at + "/file", "the file name is empty");
    // Two pins may not share a file, but one pin may be written to several files. The earlier
    // entry's pin and pointer are quoted so that both ends of the clash can be found.
    for (const PatchOutputEntry& earlier : patch->outputs) {
      if (earlier.file == output.file) {
        Refuse(at + "/file", "the file " + output.file + " is already written for " +
                                 earlier.pin.Text() + " (" + earlier.place.pointer + ")");
      }
    }
    patch->outputs.push_back(std::move(output));
  }
}

void ReadEvents(const Json& top, PatchFile* patch) {
  const Json& events = ListOf(top, "events");
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string at = Item("events", i);
    // The line is taken as it stands; splitting it needs the module's pins, so
    // Resolver::AddChanges does that.
    patch->events.push_back(PatchEventEntry{
        Text(events[i], at, "a change \"CLOCK INSTANCE.PIN STATUS [VALUE]\""), PatchPlace{at}});
  }
}

// A field given twice in one object, which the parser would keep the last of without a word:
// refused, with the object's place, while the text is read.
class RepeatedFieldCheck {
 public:
  // Called by the parser at each step of the text, with the key in `parsed` on a key event.
  // Returning true keeps the value in the tree. m_levels has one entry per object or list still
  // open, the innermost last.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        m_levels.push_back(Level{event == Json::parse_event_t::object_start, {}, {}, 0});
        break;
      case Json::parse_event_t::key: {
        // A key comes only inside an open object, so the last level exists and is that object.
        Level& object = m_levels.back();
        const std::string key = parsed.get<std::string>();
        if (!object.keys.insert(key).second) {
          // The place is the object holding the field. For "to" given twice in the third wire the
          // open levels are the top object at key "wires", the list at index 2 and the wire, which
          // makes "/wires/2".
          Refuse(Pointer(m_levels.size() - 1), "the field \"" + key +
                                                   "\" is given twice here; the reader would "
                                                   "keep the last without a word: give it once");
        }
        // Remembered as the step to whatever is nested under this key, for Pointer to use.
        object.key = key;
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        // The level is closed before counting, so that the finished object or list counts as one
        // value of the list around it.
        m_levels.pop_back();
        Counted();
        break;
      case Json::parse_event_t::value:
        Counted();
        break;
    }
    return true;
  }

 private:
  // One open object or list. `keys` and `key` serve objects, `index` serves lists.
  struct Level {
    bool object;
    std::set<std::string> keys;
    std::string key;    // of the value being read, in an object
    std::size_t index;  // of the value being read, in a list
  };
  // A value of a list is done: the next is read.
  void Counted() {
    // No level is left once the outermost value closes, hence the test. In an object the next key
    // event moves the place on instead.
    if (!m_levels.empty() && !m_levels.back().object) ++m_levels.back().index;
  }
  // The place of the value at `level`: the steps of the levels around it.
  std::string Pointer(std::size_t level) const {
    // Level 0 has no step of its own, so the outermost object gives the empty pointer, shown as
    // "the top level".
    std::string pointer;
    for (std::size_t i = 0; i < level; ++i) {
      pointer += "/" + (m_levels[i].object ? PointerStep(m_levels[i].key)
                                           : std::to_string(m_levels[i].index));
    }
    return pointer;
  }
  std::vector<Level> m_levels;
};

// nlohmann's messages begin "[json.exception.parse_error.101] parse error at line 3, column 5:";
// the place is said once, by the caller.
std::string ParseErrorText(const std::string& what) {
  // The first ": " ends the parser's own place; later ones belong to the message and are kept.
  // Text without one is passed on whole.
  const std::size_t colon = what.find(": ");
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

std::string LineAndColumn(std::string_view text, std::size_t byte) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

// On false, `*error` is set and `*patch` may be untouched or partly filled, so it is to be used
// only on true.
bool ParsePatchFile(std::string_view text, PatchFile* patch, PatchError* error) noexcept {
  try {
    Json top;
    try {
      // A refusal thrown by RepeatedFieldCheck is no parse_error, so it passes the inner catch and
      // reaches the FileRefusal handler with its pointer intact.
      top = Json::parse(text.begin(), text.end(), RepeatedFieldCheck());
    } catch (const Json::parse_error& parse) {
      // The byte the parser stopped at is one past the fault.
      const std::size_t byte = parse.byte > 0 ? parse.byte - 1 : 0;
      *error = PatchError{PatchPlace{LineAndColumn(text, byte)},
                          "not JSON: " + ParseErrorText(parse.what())};
      return false;
    }
    // Checked before the keys, since the readers below index `top` by field name.
    if (!top.is_object()) {
      Refuse("",
             "expected the patch as one object {\"modules\": [...], ...}, found " + TypeName(top));
    }
    CheckKeys(top, "",
              {"rate", "frames", "seconds", "block", "split", "seed", "offset", "modules", "wires",
               "inputs", "outputs", "events"});
    *patch = PatchFile{};
    // The patch was emptied just above because the readers append to its lists; a reused PatchFile
    // would otherwise keep old entries.
    ReadSettings(top, &patch->settings);
    ReadModules(top, patch);
    ReadWires(top, patch);
    ReadInputs(top, patch);
    ReadOutputs(top, patch);
    ReadEvents(top, patch);
    return true;
  } catch (const FileRefusal& refusal) {
    *error = refusal.error;
  } catch (const std::bad_alloc&) {
    *error = PatchError{PatchPlace{}, "not enough memory to read the patch"};
  } catch (const std::exception& other) {
    *error = PatchError{PatchPlace{}, other.what()};
  }
  return false;
}

}  // namespace se_host
