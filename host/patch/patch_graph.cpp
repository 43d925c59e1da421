/*
 * Turns a PatchFile, whose pins are still names, into a ResolvedPatch that refers to pins by
 * module and pin index. ResolvePatch fills in the instances and pin tables, then a Resolver adds
 * wires, feeds, taps and pin changes and works out the order in which the modules run. Feeds are
 * checked against the wires and the order is drawn from them, so the wires must come first. The
 * first fault throws a GraphRefusal, which ResolvePatch turns into the caller's PatchError.
 */
#include "patch_graph.h"

#include <algorithm>
#include <optional>

#include "pin_lookup.h"

namespace se_host {
namespace {

// A pin as render's schedule reads it: in quotes when it holds what would end or split it, or
// when unquoted it would be a message or a resume.
std::string SchedulePinField(const std::string& pin) {
  // "Input1" goes through bare, while "In L" becomes "\"In L\"" with the quotes as part of the
  // text.
  if (pin.find_first_of(" \t#\"\\") == std::string::npos && pin != "message" && pin != "resume") {
    return pin;
  }
  std::string field = "\"";
  for (char c : pin) {
    // Inside the quotes these two would end the name or start an escape, so each gets a backslash:
    // a"b is written "a\"b".
    if (c == '"' || c == '\\') field += '\\';
    field += c;
  }
  return field + "\"";
}

struct GraphRefusal {
  PatchError error;
};

// [[noreturn]] lets Find go on to use the module index and the pin pointer after its checks.
[[noreturn]] void Refuse(const PatchPlace& place, const std::string& message) {
  throw GraphRefusal{PatchError{place, message}};
}

// Lists index, name, direction and datatype, so that a refusal over an unknown pin shows what
// could have been written instead.
std::string PinList(const std::vector<PinDescription>& pins) {
  std::string list;
  for (const PinDescription& pin : pins) {
    list += (list.empty() ? "" : ", ") + std::to_string(pin.index) + " " + pin.name + " (" +
            DirectionName(pin.direction) + ", " + DatatypeName(pin.datatype) + ")";
  }
  return list.empty() ? "it describes no pins" : "its pins are " + list;
}

class Resolver {
 public:
  // Keeps references to both, so they must outlive the Resolver. The patch must already hold its
  // instances and pin tables, in the order of the file's modules, since one index is used for all
  // three.
  Resolver(const PatchFile& file, ResolvedPatch* patch) : m_file(file), m_patch(*patch) {}

  // Finds the module by exact name, then the pin by name or index in that module's table. Throws
  // at the name's own place when either is not found, so callers always get indices that fit the
  // tables.
  PatchPin Find(const PatchPinName& name) const {
    // One past the last module stands for "not found".
    std::size_t module = m_patch.instances.size();
    std::string names;
    for (std::size_t i = 0; i < m_patch.instances.size(); ++i) {
      if (m_patch.instances[i] == name.instance) module = i;
      // The loop does not stop at a match, since the refusal below needs the names of all modules.
      names += (names.empty() ? "" : ", ") + m_patch.instances[i];
    }
    if (module == m_patch.instances.size()) {
      Refuse(name.place, "no module is named \"" + name.instance + "\"; the modules are " + names);
    }
    const std::vector<PinDescription>& pins = m_patch.pins[module];
    // Any pin of the module: whether it fits where it is named is said after.
    const PinLookup lookup = LookUpPin(pins, name.pin, PinsMeant{});
    const PinDescription* found = lookup.pin;
    // This goes by the wording of LookUpPin's error: one that contains "share" is passed on as it
    // is, and other failures get the list of pins. Changing that wording changes which message is
    // shown.
    if (!found && lookup.error.find("share") != std::string::npos) {
      Refuse(name.place, "module \"" + name.instance + "\": " + lookup.error);
    }
    if (!found) {
      Refuse(name.place, "module \"" + name.instance + "\" (" + m_file.modules[module].plugin +
                             ") has no pin \"" + name.pin + "\"; " + PinList(pins));
    }
    // The index equals the pin's position in the table, because ResolvePatch numbers the tables
    // before any lookup.
    return PatchPin{module, found->index};
  }

  // For a pin named unquoted by the start of a name with spaces: how to name it.
  std::string SpacedNameHint(const PatchPinName& name) const {
    // In "0 gate.In L 5" without quotes the pin ends at the space and is looked up as "In". If the
    // module has a pin "In L", the hint shows that name in quotes, or its index.
    for (std::size_t m = 0; m < m_patch.instances.size(); ++m) {
      if (m_patch.instances[m] != name.instance) continue;
      for (const PinDescription& pin : m_patch.pins[m]) {
        // rfind from position 0 tests only the start of the name. The added space keeps "In" from
        // matching "Input1".
        if (pin.name.rfind(name.pin + " ", 0) != 0) continue;
        // The backslashes are part of the message: the change is a JSON string, in which a quote
        // must be escaped.
        return "; in a change a name with spaces goes in quotes: \\\"" + name.instance + "." +
               pin.name + "\\\" in the JSON string, or give its index, " + name.instance + "." +
               std::to_string(pin.index);
      }
    }
    return "";
  }

  // Takes a PatchPin made by Find, whose indices need no further check.
  const PinDescription& Pin(const PatchPin& pin) const {
    return m_patch.pins[pin.module][static_cast<std::size_t>(pin.pin)];
  }

  // Makes one PatchWire per input, so an entry with two pins in "to" gives two wires from the same
  // output, both with the entry's delay.
  void AddWires() {
    for (const PatchWireEntry& entry : m_file.wires) {
      const PatchPin from = Find(entry.from);
      if (Pin(from).direction != DIR_OUT) {
        Refuse(entry.from.place,
               PatchPinText(m_patch, from) + " is an input; a wire starts at an output (\"from\")");
      }
      for (const PatchPinName& name : entry.to) {
        const PatchPin to = Find(name);
        if (Pin(to).direction != DIR_IN) {
          Refuse(name.place,
                 PatchPinText(m_patch, to) + " is an output; a wire ends at inputs (\"to\")");
        }
        if (Pin(to).datatype != Pin(from).datatype) {
          Refuse(name.place, "the wire joins " + PatchPinText(m_patch, from) + " to " +
                                 PatchPinText(m_patch, to) + ": a wire joins pins of one datatype");
        }
        // Compares resolved pins, so an input written once by name and once by index is still
        // caught. Wires added earlier from this same entry count too, which refuses a pin listed
        // twice in one "to".
        for (const PatchWire& earlier : m_patch.wires) {
          if (earlier.to == to) {
            Refuse(name.place, PatchPinText(m_patch, to) + " is already fed by " +
                                   PatchPinText(m_patch, earlier.from) + " (" +
                                   earlier.place.Shown() +
                                   "): an input takes one output; remove one of the wires");
          }
        }
        // The place is that of the input end, which tells the wires of one entry apart in later
        // messages.
        m_patch.wires.push_back(PatchWire{from, to, entry.delay, name.place});
      }
    }
  }

  void AddFeeds() {
    for (const PatchInputEntry& entry : m_file.inputs) {
      const PatchPin pin = Find(entry.pin);
      if (Pin(pin).direction != DIR_IN || Pin(pin).datatype != DT_AUDIO) {
        Refuse(entry.pin.place,
               PatchPinText(m_patch, pin) + " is not an audio input; \"inputs\" feed audio inputs");
      }
      // Needs AddWires to have run: an input takes its samples from one wire or one source, not
      // from both.
      for (const PatchWire& wire : m_patch.wires) {
        if (wire.to == pin) {
          Refuse(entry.pin.place, PatchPinText(m_patch, pin) + " is already fed by the wire from " +
                                      PatchPinText(m_patch, wire.from) + " (" + wire.place.Shown() +
                                      "); feed it from one place");
        }
      }
      // Two sources for one input are refused in the same way, quoting the earlier one.
      for (const PatchFeed& earlier : m_patch.feeds) {
        if (earlier.pin == pin) {
          Refuse(entry.pin.place, PatchPinText(m_patch, pin) + " is already fed " + earlier.source +
                                      " (" + earlier.place.Shown() + ")");
        }
      }
      m_patch.feeds.push_back(PatchFeed{pin, entry.source, entry.place});
    }
  }

  void AddTaps() {
    for (const PatchOutputEntry& entry : m_file.outputs) {
      const PatchPin pin = Find(entry.pin);
      // The direction is not tested, so the samples of an audio input can be written as well as
      // those of an output. A pin may also appear in several taps.
      if (Pin(pin).datatype != DT_AUDIO) {
        Refuse(entry.pin.place, PatchPinText(m_patch, pin) +
                                    " is not an audio pin; only audio pins have samples to write");
      }
      m_patch.taps.push_back(PatchTap{pin, entry.file, entry.place});
    }
  }

  // "CLOCK INSTANCE.PIN STATUS [VALUE]": the line without the instance is one of render's
  // schedule, read against that module's pins. A pin whose name holds spaces goes in double
  // quotes, whole ("gate.In L") or after the dot (gate."In L"), with \" a quote and \\ a
  // backslash, as render's schedule quotes it.
  void AddChanges() {
    // One list per module, empty for a module without changes, so that it can be indexed like the
    // instances.
    m_patch.changes.assign(m_patch.instances.size(), {});
    for (std::size_t e = 0; e < m_file.events.size(); ++e) {
      const PatchEventEntry& entry = m_file.events[e];
      const std::string& line = entry.line;
      // An entry stands for one line of the schedule; a line break inside it would hand the
      // schedule parser several.
      if (line.find_first_of("\r\n") != std::string::npos) {
        Refuse(entry.place, "\"" + line.substr(0, line.find_first_of("\r\n")) +
                                "...\" holds more than one line: give each change an entry of its "
                                "own");
      }
      // For a blank line `start` is npos, and so are `gap` and `pin_start`, which leads to the "is
      // not a change" refusal below.
      const std::size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos && line[start] == '#') continue;  // a comment, as render's
      // In "22050 gate.Input1 static" the clock ends at 5, the pin starts at 6 and the loop below
      // stops at 17, with "gate.Input1" as the pin text.
      const std::size_t gap = line.find_first_of(" \t", start);
      const std::size_t pin_start =
          gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
      if (pin_start == std::string::npos) {
        Refuse(entry.place, "\"" + line +
                                "\" is not a change: write \"CLOCK INSTANCE.PIN "
                                "STATUS [VALUE]\", as \"22050 gate.Input1 static\"");
      }
      std::string pin_text;
      std::size_t pin_end = pin_start;
      bool quoted = false;
      // Quotes are dropped as they are met, wherever they stand in the field, so "gate.In L"
      // quoted whole or only after the dot gives the same text. Spaces end the field only outside
      // quotes, and a backslash before any other character is kept.
      for (; pin_end < line.size(); ++pin_end) {
        const char c = line[pin_end];
        if (!quoted && (c == ' ' || c == '\t')) break;
        if (c == '"') {
          quoted = !quoted;
        } else if (quoted && c == '\\' && pin_end + 1 < line.size() &&
                   (line[pin_end + 1] == '"' || line[pin_end + 1] == '\\')) {
          pin_text += line[++pin_end];
        } else {
          pin_text += c;
        }
      }
      if (quoted) {
        Refuse(entry.place, "the quote in \"" + line.substr(pin_start) +
                                "\" is not closed; a pin name in quotes ends with another \"");
      }
      // Searched after unquoting, and the first dot decides, because an instance name holds none.
      const std::size_t dot = pin_text.find('.');
      if (dot == std::string::npos || dot == 0) {
        Refuse(entry.place,
               "the pin \"" + pin_text + "\" names no module: write INSTANCE.PIN, as gate.Input1");
      }
      PatchPinName name{pin_text.substr(0, dot), pin_text.substr(dot + 1), entry.place};
      PatchPin pin;
      try {
        pin = Find(name);
      } catch (GraphRefusal& refusal) {
        // Caught by reference and thrown on with a bare throw, so the hint is added to the same
        // refusal and its place is kept.
        refusal.error.message += SpacedNameHint(name);
        throw;
      }
      // Takes the instance out and leaves clock, status and value as written: "22050 gate.Input1
      // static" becomes "22050 Input1 static". The pin was unquoted above, so it is quoted again
      // where the schedule needs it.
      const std::string module_line = line.substr(0, pin_start) + SchedulePinField(name.pin) +
                                      (pin_end == std::string::npos ? "" : line.substr(pin_end));
      const EventSchedule schedule = ParseEventSchedule(module_line, m_patch.pins[pin.module]);
      // The parser's message is kept, but the place is the entry in the patch file.
      if (!schedule.ok) Refuse(entry.place, schedule.error);
      for (ScheduledChange change : schedule.changes) {
        // Counted from 1 over all entries, comments included. The parser saw a text of one line,
        // so its own number would not tell the entries apart.
        change.line = e + 1;  // the entry, for a change past the end to be named by
        m_patch.changes[pin.module].push_back(change);
      }
    }
    // Entries may stand in any order in the file. The sort is stable, so changes of one module at
    // the same clock keep their file order.
    for (auto& changes : m_patch.changes) {
      std::stable_sort(
          changes.begin(), changes.end(),
          [](const ScheduledChange& a, const ScheduledChange& b) { return a.clock < b.clock; });
    }
  }

  // Each module runs once every module feeding it without a delay has run; among those ready,
  // the one first in the file.
  void Order() {
    const std::size_t count = m_patch.instances.size();
    // Counts undelayed wires still to be satisfied, not modules: two wires from one module count
    // twice and are taken off together when it runs.
    std::vector<std::size_t> waiting(count, 0);
    for (const PatchWire& wire : m_patch.wires) {
      if (!wire.delay) ++waiting[wire.to.module];
    }
    std::vector<bool> done(count, false);
    while (m_patch.order.size() < count) {
      std::size_t next = count;
      // The search starts from the first module in each round. If module 0 is fed by module 1
      // without a delay, the counts are 1 and 0, so the order is 1, 0.
      for (std::size_t i = 0; i < count && next == count; ++i) {
        if (!done[i] && waiting[i] == 0) next = i;
      }
      // Modules are left but none is ready, so undelayed wires form a loop. Delayed wires were not
      // counted and cannot cause this.
      if (next == count) RefuseLoop(done);
      done[next] = true;
      m_patch.order.push_back(next);
      for (const PatchWire& wire : m_patch.wires) {
        if (!wire.delay && wire.from.module == next) --waiting[wire.to.module];
      }
    }
  }

 private:
  // Every module left waits on another left: walking back along undelayed wires from any of
  // them must come round to a module already seen.
  [[noreturn]] void RefuseLoop(const std::vector<bool>& done) {
    // One is left for certain, since this is called while the order is still short of modules.
    std::size_t module = 0;
    while (done[module]) ++module;
    std::vector<std::size_t> path;
    std::vector<const PatchWire*> through;
    // Each module left has at least one undelayed wire from another left, or from itself, so a
    // step is always found, and with finitely many modules one must come round again.
    while (std::find(path.begin(), path.end(), module) == path.end()) {
      path.push_back(module);
      for (const PatchWire& wire : m_patch.wires) {
        if (!wire.delay && wire.to.module == module && !done[wire.from.module]) {
          through.push_back(&wire);
          module = wire.from.module;
          break;
        }
      }
    }
    // The loop is the path from the module met twice; shown in the direction the signal runs,
    // from its module first in the file.
    const auto first = std::find(path.begin(), path.end(), module);
    // The walk may start outside the loop. If 1 feeds 0, and 1 and 2 feed each other, the path is
    // 0, 1, 2 and then 1 again, so 0 is cut off.
    std::vector<std::size_t> loop(first, path.end());
    // The walk went against the signal. For wires 0 to 1, 1 to 2 and 2 to 0 the path is 0, 2, 1;
    // reversed it is 1, 2, 0, and rotated to its least module 0, 1, 2.
    std::reverse(loop.begin(), loop.end());
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    std::string text;
    for (std::size_t m : loop) text += m_patch.instances[m] + " -> ";
    text += m_patch.instances[loop.front()];
    // The last wire followed closes the loop and so belongs to it; the first one may lie on the
    // way in.
    Refuse(through.back()->place,
           "the modules " + text +
               " feed each other in a loop, so none can run first; mark one wire of the loop "
               "\"delay\": true to let it carry what its output made one block earlier");
  }

  const PatchFile& m_file;
  ResolvedPatch& m_patch;
};

}  // namespace

// Shows the name from the table even when the patch gave an index. The pin must have been resolved
// against this patch, as its indices are used unchecked.
std::string PatchPinText(const ResolvedPatch& patch, const PatchPin& pin) {
  const PinDescription& description = patch.pins[pin.module][static_cast<std::size_t>(pin.pin)];
  return patch.instances[pin.module] + "." + description.name + " (" +
         DirectionName(description.direction) + ", " + DatatypeName(description.datatype) + ")";
}

// `pins` needs one table per module, in the order of the file. On false, `*patch` may be partly
// filled and is not to be used.
bool ResolvePatch(const PatchFile& file, std::vector<std::vector<PinDescription>> pins,
                  ResolvedPatch* patch, PatchError* error) {
  *patch = ResolvedPatch{};
  // Filled before any lookup, since Find searches these names.
  for (const PatchModuleEntry& module : file.modules) patch->instances.push_back(module.instance);
  patch->pins = std::move(pins);
  // Pins are looked up by index into each table.
  for (auto& table : patch->pins) {
    // Overwrites whatever index a pin came with, so that index and position agree; Find returns
    // the one and Pin uses it as the other.
    for (std::size_t i = 0; i < table.size(); ++i) table[i].index = static_cast<int32_t>(i);
  }
  try {
    Resolver resolver(file, patch);
    resolver.AddWires();
    resolver.AddFeeds();
    resolver.AddTaps();
    resolver.AddChanges();
    resolver.Order();
    return true;
  } catch (const GraphRefusal& refusal) {
    *error = refusal.error;
    return false;
  }
}

}  // namespace se_host
