// Runs a resolved patch block by block, as a modular host does: every module on the same block
// grid, in the patch's order; an output's reports become pin changes on the inputs wired to it
// before their module runs the block; a module whose inputs and outputs rest is let sleep. Inputs
// are read and outputs and reports handed on a block at a time, so that memory does not grow with
// the render's length.
#ifndef SE_HOST_PATCH_ENGINE_H
#define SE_HOST_PATCH_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patch_graph.h"
#include "render_engine.h"
#include "sample_stream.h"
#include "se_test_host.h"
#include "signal_generator.h"

namespace se_host {

// What an external input is fed, opened afresh by every run: a channel of a file, read as the
// run goes (past its end, silence), a generated signal, or samples held in memory (shorter
// continues as silence). `constant` makes its status static at clock 0.
struct PatchFeedSource {
  PatchPin pin;
  std::string file;  // the file read, empty for the others
  int channel = 1;   // of the file, from 1
  bool generated = false;
  SignalDescription wave;  // a generated signal's
  uint64_t seed = 0;       // of its noise
  std::vector<float> samples;
  bool constant = false;
};

// A reader of the feed's samples from the first, reading no more than `frames` of a file; held
// samples are read in place, so `feed` must outlive it. Answers null with the reason in `error`
// when its file cannot be opened.
std::unique_ptr<SampleSource> OpenPatchFeed(const PatchFeedSource& feed, int32_t sample_rate,
                                            uint32_t frames, std::string* error);

// A status the host tells an input at clock 0.
struct PatchToldStatus {
  PatchPin pin;
  int32_t status = PS_STATIC;
};

// What the run tells inputs at clock 0, as render does: each audio input fed from a file or a
// signal, or from nothing, gets static (for nothing or a constant) or streaming, unless the
// schedule sets that pin at clock 0; an input on a wire hears its output instead. In module
// order, then pin order.
std::vector<PatchToldStatus> PatchInitialStatuses(const ResolvedPatch& patch,
                                                  const std::vector<PatchFeedSource>& feeds);

struct PatchRequest {
  RenderSettings settings;
  // With sleep off every module runs every block: the reference that sleeping must match.
  bool sleep = true;
  // Time each module's calls (off for a benchmark of the patch host's own work).
  bool timed = true;
  std::vector<PatchFeedSource> feeds;
};

// Where a patch run's samples and reports go. None is owned.
struct PatchStreams {
  std::vector<std::vector<SampleSink*>> taps;     // by the patch's taps; any number each
  std::vector<std::vector<ReportSink*>> reports;  // by module; any number each
};

struct ModuleRunSummary {
  uint64_t report_count = 0;
  uint64_t blocks_run = 0;
  uint64_t blocks_slept = 0;
  double seconds = 0.0;  // in the module's calls
  // Stretches of samples [first, end) the module slept through, merged.
  std::vector<std::pair<uint32_t, uint32_t>> slept;
};

struct PatchSummary {
  std::vector<ModuleRunSummary> modules;  // by module
  uint64_t blocks = 0;
};

// Runs `patch` with one created, not opened module per entry of `hosts` (in the patch's module
// order), and closes them. Answers false with the reason in `error` when a feed or a sink fails;
// the run stops there.
bool RunPatch(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
              const PatchRequest& request, const PatchStreams& streams, PatchSummary* summary,
              std::string* error, const RenderProgress& progress = {});

// A run kept whole in memory, for tests and short patches.
struct ModuleRunResult : ModuleRunSummary {
  std::vector<PinReport> reports;  // in the order made
};

struct PatchResult {
  std::vector<std::vector<float>> tapped;  // by the patch's taps, every sample
  std::vector<ModuleRunResult> modules;    // by module
  std::vector<uint32_t> block_sizes;
  std::string error;  // why the run stopped early: a feed's file could not be read
};

PatchResult RunPatch(const std::vector<TestHost*>& hosts, const ResolvedPatch& patch,
                     const PatchRequest& request, const RenderProgress& progress = {});

}  // namespace se_host

#endif  // SE_HOST_PATCH_ENGINE_H
