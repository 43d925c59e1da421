// A patch file: several plug-in modules, each under an instance name, wired output to inputs,
// fed from files or generated signals, with pins written to files and a schedule of pin changes.
// The file is JSON; docs/sehost-patch.md describes every field. Reading it checks only its shape;
// the pins it names are checked against the modules by ResolvePatch (patch_graph.h).
#ifndef SE_HOST_PATCH_FILE_H
#define SE_HOST_PATCH_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module_description.h"

namespace se_host {

// Where in the file something is: a JSON pointer ("/wires/2/to/0"), or "line L, column C" for
// text that is not JSON.
struct PatchPlace {
  std::string pointer;
  std::string Shown() const { return pointer.empty() ? "the top level" : pointer; }
};

// "INSTANCE.PIN" as written: PIN is a pin's name or index.
struct PatchPinName {
  std::string instance;
  std::string pin;
  PatchPlace place;
  std::string Text() const { return instance + "." + pin; }
};

struct PatchModuleEntry {
  std::string instance;
  std::string plugin;  // as written; relative to the patch file's folder
  // The host's pins: 0 for those described; more repeat the last described pin, which must
  // repeat, so that its repeats can be wired, fed and written by index.
  int32_t pins = 0;
  PatchPlace place;
};

struct PatchWireEntry {
  PatchPinName from;
  std::vector<PatchPinName> to;
  // The wire carries what its output made one block earlier: a loop through it is lawful.
  bool delay = false;
  PatchPlace place;
};

struct PatchInputEntry {
  PatchPinName pin;
  std::string source;  // FILE[:N] (relative to the patch file's folder) or gen:SIGNAL
  PatchPlace place;
};

struct PatchOutputEntry {
  PatchPinName pin;
  std::string file;  // relative to the working directory, as sehost render's -o
  PatchPlace place;
};

// One line of the schedule, "CLOCK INSTANCE.PIN STATUS [VALUE]", read against the module's pins
// when the patch is resolved.
struct PatchEventEntry {
  std::string line;
  PatchPlace place;
};

struct PatchSettingsEntry {
  std::optional<int32_t> rate;
  std::optional<uint32_t> frames;
  std::optional<double> seconds;
  std::optional<int32_t> block;
  std::optional<bool> random_split;
  std::optional<uint64_t> seed;
  std::optional<int32_t> offset;
};

struct PatchFile {
  PatchSettingsEntry settings;
  std::vector<PatchModuleEntry> modules;
  std::vector<PatchWireEntry> wires;
  std::vector<PatchInputEntry> inputs;
  std::vector<PatchOutputEntry> outputs;
  std::vector<PatchEventEntry> events;
};

// A refusal: where, and what is wrong with what to do about it.
struct PatchError {
  PatchPlace place;
  std::string message;
  bool file_fault = false;  // a file that cannot be read or written, not a fault of the patch
};

// The largest block and buffer offset a patch may ask for.
constexpr int32_t kLargestPatchBlock = 1 << 20;
// The most host pins a module may be opened with, as render's --pins.
constexpr int32_t kLargestPatchPins = kMostPins;

// Reads the patch from `text`. Total: any bytes give a patch or an error; nothing is thrown.
bool ParsePatchFile(std::string_view text, PatchFile* patch, PatchError* error) noexcept;

}  // namespace se_host

#endif  // SE_HOST_PATCH_FILE_H
