// A whole render as `sehost render` runs it: the -i and -o arguments read against the module's
// pins, input files opened, the schedule read, the plan made, every output written under a
// temporary name, the module run block by block, and the outputs renamed into place only when
// everything succeeded.
#ifndef SE_HOST_RENDER_JOB_H
#define SE_HOST_RENDER_JOB_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio_file.h"
#include "module_description.h"
#include "render_engine.h"
#include "render_plan.h"
#include "se_test_host.h"

namespace se_host {

struct RenderJobOptions {
  std::string plugin;                // for messages and the output-is-input check
  std::vector<std::string> inputs;   // -i PIN=FILE[:N] or PIN=gen:SIGNAL
  std::vector<std::string> outputs;  // -o PIN=FILE, or PIN=- for standard output
  RenderLength length;
  std::string events;  // the schedule's file, or empty
  std::string status;  // FILE.csv, FILE.json, - for CSV on `out`, or empty for the table
  std::string plot;    // FILE.svg, or empty
  std::string format = "float";
  // The host's pins: 0 for the pins described; more repeat the last described pin, which must
  // repeat (PF_REPEATS), so that repeats can be fed and written by index.
  int32_t pins = 0;
};

// The `-o PIN=-` that sends audio to standard output, or null; read before the pins are known.
const std::string* AudioToStandardOutput(const RenderJobOptions& options);
// Whether an option names standard output (`-o PIN=-`, `--status -`): standard output then
// needs to be made ready for bytes as they are.
bool NamesStandardOutput(const RenderJobOptions& options);

// The largest events file read: a schedule is text a person writes or a script makes.
constexpr uint64_t kLargestEventsFile = 256ull << 20;

// Runs the render with the module created in `host` and described by `module`. What was done
// goes to `out`, standard output, and what was assumed to `notes`; when an `-o PIN=-` or
// `--status -` gives `out` a result to carry, what was done goes to `notes` too. Throws
// RenderError; the output files are then left as they were.
void RunRenderJob(TestHost& host, const ModuleDescription& module, const RenderJobOptions& options,
                  std::ostream& out, std::ostream& notes, const RenderProgress& progress = {});

}  // namespace se_host

#endif  // SE_HOST_RENDER_JOB_H
