// The modules of a patch, loaded and created as the host does, and the files and signals that
// feed its inputs: what RunPatch needs besides the resolved patch.
#ifndef SE_HOST_PATCH_MODULES_H
#define SE_HOST_PATCH_MODULES_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "module_description.h"
#include "output_over_input.h"
#include "patch_engine.h"
#include "patch_file.h"
#include "patch_graph.h"
#include "plugin_library.h"
#include "se_test_host.h"

namespace se_host {

struct PatchModules {
  std::vector<std::unique_ptr<PluginLibrary>> libraries;  // by module; one library may repeat
  std::vector<std::unique_ptr<TestHost>> hosts;           // by module, created, not opened
  std::vector<ModuleDescription> descriptions;
  // By module, "module NAME (PLUGIN FILE)": what a crash or a hang names it by (ModuleInCall).
  std::deque<std::string> names;
  std::vector<TestHost*> Hosts() const;
  std::vector<std::vector<PinDescription>> PinTables() const;
};

// Where a module's plug-in file is: a relative path is looked for in `folder` (the patch file's),
// then in each of `search`; a name without an extension gets this system's (.so or .dll).
std::string FindPluginFile(const std::string& plugin, const std::string& folder,
                           const std::vector<std::string>& search);

// Loads and creates every module of `file`. Answers false with the module's place and the
// loader's message in `error` (a file fault), or the fault of its "pins" (the patch's).
bool LoadPatchModules(const PatchFile& file, const std::string& folder,
                      const std::vector<std::string>& search, PatchModules* modules,
                      PatchError* error);

// What feeds every external input, generated or read from files (FILE[:N], relative to
// `folder`, opened here to be checked and read as the patch runs), at `settings`' rate and
// length. Without a length (frames 0) the patch is as long
// as its longest input file, else one second. Each input's noise is its own: seeded by the
// seed, the pin and the module, so that a patch of one module makes render's noise. What was
// assumed (a file at another rate, a file shorter than the patch, changes at or past its end,
// which are not sent) goes to `notes`. Answers
// false with the input's place and the fault in `error`.
bool MakePatchFeeds(const ResolvedPatch& patch, const std::string& folder, RenderSettings* settings,
                    std::vector<PatchFeedSource>* feeds, std::vector<std::string>* notes,
                    PatchError* error);

// The first file the patch would write over a file it reads (the patch, a plug-in, an input
// file) or over another of its outputs (its taps, then `written`, as named on the command line),
// as a message saying what to do; empty when none does.
std::string PatchOutputOverInput(const std::string& patch_file, const PatchModules& modules,
                                 const ResolvedPatch& patch,
                                 const std::vector<PatchFeedSource>& feeds,
                                 std::vector<NamedFile> written);

// The render's settings: each of `chosen` (a command line's) stands instead of the file's, and
// what neither gives is 44100 Hz, blocks of 256, a fixed split, seed 1, offset 0, and frames 0
// for a length MakePatchFeeds decides.
// Answers false with the fault in `error` for a length in seconds of no whole frame or too many.
bool PatchRenderSettings(const PatchSettingsEntry& file, const PatchSettingsEntry& chosen,
                         RenderSettings* settings, std::string* error);

}  // namespace se_host

#endif  // SE_HOST_PATCH_MODULES_H
