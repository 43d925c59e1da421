// The patch host: a chain of eight gates whose control rests at zero for most of the render, run
// with quiet modules asleep against every module every block; and the patch host's own work per
// module and block against the block of Kettra, which does nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "output_clearing.h"
#include "paired_timing.h"
#include "patch_engine.h"
#include "patch_file.h"
#include "patch_graph.h"
#include "patch_modules.h"
#include "signal_generator.h"

namespace {

constexpr uint32_t kFrames = 441000;  // ten seconds at 44100 Hz
constexpr int kChain = 8;

std::string Module(const std::string& name, const char* plugin) {
  return "{\"name\": \"" + name + "\", \"plugin\": \"" + plugin + "\"}";
}

// Gate 1 is shut by a control at rest at zero but for 0.2 s of every two seconds; gates 2 to 8
// follow along Input2, held open by a constant.
std::string GateChain() {
  std::string modules, wires, inputs = R"({"pin": "g1.Input2", "source": "gen:sine:440:0.5"},
      {"pin": "g1.Input1", "source": "gen:gate:8820,79380"})";
  for (int g = 1; g <= kChain; ++g) {
    const std::string name = "g" + std::to_string(g);
    modules += (g > 1 ? ", " : "") + Module(name, SE_TOVRIN_PATH);
    if (g == 1) continue;
    wires += std::string(g > 2 ? ", " : "") + "{\"from\": \"g" + std::to_string(g - 1) +
             ".Output\", \"to\": \"" + name + ".Input2\"}";
    inputs += ", {\"pin\": \"" + name + ".Input1\", \"source\": \"gen:const:1\"}";
  }
  std::string events;
  for (uint32_t at = 8820; at < kFrames; at += 88200) {
    events += (events.empty() ? "\"" : ", \"") + std::to_string(at) + " g1.Input1 static\"";
    if (at + 79380 < kFrames) {
      events += ", \"" + std::to_string(at + 79380) + " g1.Input1 streaming\"";
    }
  }
  return "{\"modules\": [" + modules + "], \"wires\": [" + wires + "], \"inputs\": [" + inputs +
         "], \"events\": [" + events + "]}";
}

// Eight Kettras side by side on silence: the patch host feeds them nothing, so what the patch
// costs beyond their blocks is its own work.
std::string Kettras() {
  std::string modules;
  for (int k = 1; k <= kChain; ++k) {
    modules += (k > 1 ? ", " : "") + Module("k" + std::to_string(k), SE_KETTRA_PATH);
  }
  return "{\"modules\": [" + modules + "]}";
}

// A patch read, loaded and resolved once; every run creates its modules afresh.
class PatchRig {
 public:
  explicit PatchRig(const std::string& text) {
    se_host::PatchFile file;
    se_host::PatchError error;
    m_ok = se_host::ParsePatchFile(text, &file, &error) &&
           se_host::LoadPatchModules(file, "", {}, &m_modules, &error) &&
           se_host::ResolvePatch(file, m_modules.PinTables(), &m_patch, &error) && [this, &error] {
             m_request.settings.frames = kFrames;
             return se_host::MakePatchFeeds(m_patch, "", &m_request.settings, &m_request.feeds,
                                            nullptr, &error);
           }();
    // The signals that move made once, ahead, so that the runs time the patch and not the
    // generator (a sine costs more per sample than a gate's block); constants are made as the
    // command makes them.
    for (se_host::PatchFeedSource& feed : m_request.feeds) {
      if (!feed.generated || feed.constant) continue;
      feed.samples = se_host::GenerateSignal(feed.wave, m_request.settings.frames,
                                             m_request.settings.sample_rate, feed.seed);
      feed.generated = false;
    }
    m_error = error.message;
    m_request.timed = false;
  }
  bool Ok(benchmark::State& state) const {
    if (!m_ok) state.SkipWithError(m_error.c_str());
    return m_ok;
  }

  se_host::PatchSummary Run(bool sleep) {
    std::vector<std::unique_ptr<se_host::TestHost>> hosts;
    std::vector<se_host::TestHost*> pointers;
    for (const auto& library : m_modules.libraries) {
      hosts.push_back(std::make_unique<se_host::TestHost>());
      library->CreateModule(*hosts.back(), nullptr);
      hosts.back()->ReserveCalls(64);
      pointers.push_back(hosts.back().get());
    }
    m_request.sleep = sleep;
    se_host::PatchSummary summary;
    std::string error;  // signals do not fail and nothing is written
    se_host::RunPatch(pointers, m_patch, m_request, {}, &summary, &error);
    return summary;
  }

 private:
  bool m_ok = false;
  std::string m_error;
  se_host::PatchModules m_modules;
  se_host::ResolvedPatch m_patch;
  se_host::PatchRequest m_request;
};

uint64_t Slept(const se_host::PatchSummary& result) {
  uint64_t slept = 0;
  for (const auto& module : result.modules) slept += module.blocks_slept;
  return slept;
}

void BM_GateChainSleepAgainstNoSleep(benchmark::State& state) {
  PatchRig rig(GateChain());
  if (!rig.Ok(state)) return;
  const se_host::PatchSummary once = rig.Run(true);
  se_bench::RunPaired(
      state, 1, [&rig] { benchmark::DoNotOptimize(rig.Run(true)); },
      [&rig] { benchmark::DoNotOptimize(rig.Run(false)); });
  state.counters["blocks"] = static_cast<double>(once.blocks * kChain);
  state.counters["blocks_slept"] = static_cast<double>(Slept(once));
}
BENCHMARK(BM_GateChainSleepAgainstNoSleep)->Name("patch/pair/gate-chain-sleep-vs-no-sleep");

// A Kettra opened on its own, its blocks run straight through the test host's entry.
class BareKettra {
 public:
  BareKettra() {
    m_library = se_host::PluginLibrary::Load(SE_KETTRA_PATH, &m_error);
    if (!m_library || !m_library->CreateModule(m_host, &m_error)) return;
    m_host.pin_count = 2;
    m_host.AllocateBuffers(256);
    m_host.Open();
    m_host.BindBuffers();
    m_ok = true;
  }
  bool Ok(benchmark::State& state) const {
    if (!m_ok) state.SkipWithError(m_error.c_str());
    return m_ok;
  }
  void RunBlock() { m_host.RunBlock(256); }

 private:
  bool m_ok = false;
  std::string m_error;
  std::unique_ptr<se_host::PluginLibrary> m_library;
  se_host::TestHost m_host;
};

// The patch host's work per module and block: the patch's time less as many bare Kettra blocks
// through the same entry, against one such block. Taken from the median of the paired ratios,
// which a batch the scheduler interrupted does not move, as it moves the mean times.
void Bookkeeping(benchmark::State& state, bool sleep) {
  PatchRig rig(Kettras());
  if (!rig.Ok(state)) return;
  BareKettra bare;
  if (!bare.Ok(state)) return;
  const uint64_t module_blocks = uint64_t{kFrames} / 256 * kChain + kChain;
  se_bench::RunPaired(
      state, 1, [&rig, sleep] { benchmark::DoNotOptimize(rig.Run(sleep)); },
      [&bare, module_blocks] {
        for (uint64_t b = 0; b < module_blocks; ++b) bare.RunBlock();
      });
  const double kettra_ns = state.counters["second_ns"] / static_cast<double>(module_blocks);
  const double ratio = state.counters["ratio"];
  const double per_kettra_block = sleep ? ratio : ratio - 1.0;
  state.counters["kettra_block_ns"] = kettra_ns;
  state.counters["bookkeeping_ns"] = per_kettra_block * kettra_ns;
  state.counters["bookkeeping_per_kettra_block"] = per_kettra_block;
}
BENCHMARK_CAPTURE(Bookkeeping, awake, false)->Name("patch/pair/bookkeeping-awake-vs-kettra-block");
BENCHMARK_CAPTURE(Bookkeeping, asleep, true)->Name("patch/pair/bookkeeping-asleep-vs-kettra-block");

// The Kettras above leave their outputs clear, so clearing them before each block costs a read
// of the block; an output the module wrote sound to costs a write instead. That write, for one
// 256-sample output, against a bare Kettra block: what a module that makes sound pays per audio
// output in place of the read in the figure above.
void BM_ClearingSoundAgainstKettraBlock(benchmark::State& state) {
  BareKettra bare;
  if (!bare.Ok(state)) return;
  std::vector<float> output(256, 0.0f);
  se_bench::RunPaired(
      state, 16 * se_bench::CallsPerBatch(256),
      [&output] {
        output[0] = 0.5f;  // the module's sound, as clearing sees it first
        se_host::ClearOutputSamples(output.data(), output.size());
        benchmark::DoNotOptimize(output.data());
      },
      [&bare] { bare.RunBlock(); });
  state.counters["clearing_per_kettra_block"] = state.counters["ratio"];
}
BENCHMARK(BM_ClearingSoundAgainstKettraBlock)->Name("patch/pair/clearing-sound-vs-kettra-block");

}  // namespace
