// Runs a resolved patch block by block, as a modular host does: every module on the same block
// grid, in the patch's order; an output's reports become pin changes on the inputs wired to it
// before their module runs the block; a module whose inputs and outputs rest is let sleep.
#ifndef SE_HOST_PATCH_ENGINE_H
#define SE_HOST_PATCH_ENGINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "patch_graph.h"
#include "render_engine.h"
#include "se_test_host.h"

namespace se_host {

// What an external input is fed: every sample of the render (shorter continues as silence),
// and whether it is one constant, which makes its status static at clock 0.
struct PatchFeedSamples {
  PatchPin pin;
  std::string file;  // the file read, empty for a generated signal
  std::vector<float> samples;
  bool constant = false;
};

struct PatchRequest {
  RenderSettings settings;
  // With sleep off every module runs every block: the reference that sleeping must match.
  bool sleep = true;
  // Time each module's calls (off for a benchmark of the patch host's own work).
  bool timed = true;
  std::vector<PatchFeedSamples> feeds;
};

struct ModuleRunSummary {
  std::vector<PinReport> reports;  // in the order made
  uint64_t blocks_run = 0;
  uint64_t blocks_slept = 0;
  double seconds = 0.0;  // in the module's calls
  // Stretches of samples [first, end) the module slept through, merged.
  std::vector<std::pair<uint32_t, uint32_t>> slept;
};

struct PatchResult {
  std::vector<std::vector<float>> tapped;  // by the patch's taps, every sample
  std::vector<ModuleRunSummary> modules;   // by module
  std::vector<uint32_t> block_sizes;
};

// Runs `patch` with one created, not opened module per entry of `hosts` (in the patch's module
// order), and closes them.
PatchResult RunPatch(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
                     const PatchRequest& request, const RenderProgress& progress = {});

}  // namespace se_host

#endif  // SE_HOST_PATCH_ENGINE_H
