// A patch checked against its modules' pin tables: every pin found, every wire between an output
// and inputs of one datatype, each input fed once, the schedule read, and the order the modules
// run in (each after every module feeding it, ties by the order in the file).
#ifndef SE_HOST_PATCH_GRAPH_H
#define SE_HOST_PATCH_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "event_schedule.h"
#include "module_description.h"
#include "patch_file.h"

namespace se_host {

// One pin of one module: the module's place in the file and the pin's index.
struct PatchPin {
  std::size_t module = 0;
  int32_t pin = 0;
  bool operator==(const PatchPin& other) const {
    return module == other.module && pin == other.pin;
  }
};

// One output to one input; a wire of the file to several inputs becomes several.
struct PatchWire {
  PatchPin from;
  PatchPin to;
  bool delay = false;
  PatchPlace place;
};

struct PatchFeed {
  PatchPin pin;
  std::string source;  // FILE[:N] or gen:SIGNAL, as written
  PatchPlace place;
};

struct PatchTap {
  PatchPin pin;
  std::string file;
  PatchPlace place;
};

struct ResolvedPatch {
  std::vector<std::string> instances;             // by module
  std::vector<std::vector<PinDescription>> pins;  // by module
  std::vector<PatchWire> wires;                   // in the file's order
  std::vector<PatchFeed> feeds;
  std::vector<PatchTap> taps;
  std::vector<std::vector<ScheduledChange>> changes;  // by module, in clock order; line: the
                                                      // entry in "events", from 1
  std::vector<std::size_t> order;                     // modules in the order they run
};

// Checks `file` against `pins` (one table per module, in the file's order). Answers false with
// the place and the fault in `error`.
bool ResolvePatch(const PatchFile& file, std::vector<std::vector<PinDescription>> pins,
                  ResolvedPatch* patch, PatchError* error);

// "gate.Input1 (in, audio)", for messages.
std::string PatchPinText(const ResolvedPatch& patch, const PatchPin& pin);

}  // namespace se_host

#endif  // SE_HOST_PATCH_GRAPH_H
