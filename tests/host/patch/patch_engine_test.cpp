// The patch engine over real plug-ins and fixture modules: sleeping quiet modules gives the same
// bits and reports as running every module every block, on every block grid; statuses reach
// downstream inputs at their clocks; a patch of one module renders what render does.
#include "patch_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "patch_file.h"
#include "patch_graph.h"
#include "patch_modules.h"
#include "plugin_test_support.h"
#include "render_engine.h"
#include "signal_generator.h"

namespace {

using se_host::PatchResult;
using se_host::PinReport;
using se_test::BitsOf;

const std::string kTovrin = SE_TOVRIN_PATH;
const std::string kKettra = SE_KETTRA_PATH;
const std::string kLevel = std::string(SE_PATCH_FIXTURE_DIR) + "/level";
const std::string kSawLfo = std::string(SE_PATCH_FIXTURE_DIR) + "/saw_lfo";
const std::string kDrifting = std::string(SE_PATCH_FIXTURE_DIR) + "/drifting";
const std::string kScribbler = std::string(SE_PATCH_FIXTURE_DIR) + "/scribbler";
const std::string kReporting = SE_REPORTING_PLUGIN_PATH;

// One way to cut a run into blocks. The same four values go into the patch engine's settings and
// into render's, so that both cut alike and can be compared sample by sample.
struct Grid {
  int32_t block = 256;
  bool random = false;
  uint64_t seed = 1;
  int32_t offset = 0;
};

// Two grids of fixed blocks, then two whose sizes are drawn from the seed. Clock 7000 of the
// level's schedule falls inside a block of 256 but on the first sample of one of 100, so both
// cases are met.
const Grid kGrids[] = {
    {256, false, 1, 0}, {100, false, 1, 7}, {64, true, 3, 0}, {300, true, 9, 13}};

// What RunText hands back. When a step before the run fails, `result` stays as constructed, so a
// caller that first checks the number of taps stops there.
struct Outcome {
  se_host::ResolvedPatch patch;
  PatchResult result;
};

// Runs the patch `text` (rate 44100, `frames` long) on `grid`.
Outcome RunText(const std::string& text, const Grid& grid, bool sleep, uint32_t frames = 20000) {
  Outcome outcome;
  se_host::PatchFile file;
  se_host::PatchError error;
  if (!se_host::ParsePatchFile(text, &file, &error)) {
    // ASSERT macros need a function that returns void, so failures are recorded by hand here and
    // the unfinished outcome is returned.
    ADD_FAILURE() << error.place.Shown() << ": " << error.message;
    return outcome;
  }
  se_host::PatchModules modules;
  // Loading comes first because PinTables describes the loaded modules, and the `||` skips
  // resolving when loading fails. `error` then holds the fault of the step that stopped.
  if (!se_host::LoadPatchModules(file, "", {}, &modules, &error) ||
      !se_host::ResolvePatch(file, modules.PinTables(), &outcome.patch, &error)) {
    ADD_FAILURE() << error.place.Shown() << ": " << error.message;
    return outcome;
  }
  se_host::PatchRequest request;
  request.settings.frames = frames;
  request.settings.block_size = grid.block;
  request.settings.random_split = grid.random;
  request.settings.seed = grid.seed;
  request.settings.buffer_offset = grid.offset;
  request.sleep = sleep;
  request.timed = false;
  // The feeds come last: the call takes the resolved patch and a pointer to the settings, which
  // have to be filled in by then.
  if (!se_host::MakePatchFeeds(outcome.patch, "", &request.settings, &request.feeds, nullptr,
                               &error)) {
    ADD_FAILURE() << error.place.Shown() << ": " << error.message;
    return outcome;
  }
  outcome.result = se_host::RunPatch(modules.Hosts(), outcome.patch, request);
  return outcome;
}

// One entry of the "modules" list. Both texts go in without JSON escaping, so neither may hold a
// quote or a backslash.
std::string Module(const char* name, const std::string& plugin) {
  return std::string("{\"name\": \"") + name + "\", \"plugin\": \"" + plugin + "\"}";
}

// Reports as comparable text, one per line.
std::string Shown(const std::vector<PinReport>& reports) {
  std::string text;
  for (const PinReport& r : reports) {
    // A report that came without a clock shows its block's clock with a "~", as in "at 7168~". The
    // text thus compares that clock too, which PinReport's own equality passes over; two runs on
    // one grid must agree on it.
    text += std::to_string(r.opcode) + " pin " + std::to_string(r.index) + " = " +
            std::to_string(r.value) + " at " + std::to_string(r.clock) +
            (r.clock_given ? "" : "~") + "\n";
  }
  return text;
}

uint64_t Slept(const PatchResult& result) {
  uint64_t slept = 0;
  for (const auto& module : result.modules) slept += module.blocks_slept;
  return slept;
}

struct NamedPatch {
  const char* name;
  std::string text;
};

std::vector<NamedPatch> QuietingPatches() {
  std::vector<NamedPatch> patches = {
      // Gates in a chain along Input2, held open by a constant Input1; the first is shut by a
      // control at rest for stretches, and the rest sleep while it is.
      {"gate chain", "{\"modules\": [" + Module("g1", kTovrin) + ", " + Module("g2", kTovrin) +
                         ", " + Module("g3", kTovrin) + R"(],
        "wires": [{"from": "g1.Output", "to": "g2.Input2"}, {"from": "g2.Output", "to": "g3.Input2"}],
        "inputs": [{"pin": "g1.Input1", "source": "gen:gate:3000,5000"},
                   {"pin": "g1.Input2", "source": "gen:sine:440:0.5"},
                   {"pin": "g2.Input1", "source": "gen:const:1"},
                   {"pin": "g3.Input1", "source": "gen:const:1"}],
        "outputs": [{"pin": "g1.Output", "file": "1"}, {"pin": "g2.Output", "file": "2"},
                    {"pin": "g3.Output", "file": "3"}],
        "events": ["3000 g1.Input1 static", "8000 g1.Input1 streaming",
                   "11000 g1.Input1 static", "16000 g1.Input1 streaming"]})"},
      // Kettra passes its Input's status on; the gate after it is shut while that rests.
      {"kettra into a gate", "{\"modules\": [" + Module("k", kKettra) + ", " +
                                 Module("g", kTovrin) + ", " + Module("k2", kKettra) + R"(],
        "wires": [{"from": "k.Output", "to": "g.Input1"}, {"from": "g.Output", "to": "k2.Input"}],
        "inputs": [{"pin": "k.Input", "source": "gen:noise"},
                   {"pin": "g.Input2", "source": "gen:noise:0.5"}],
        "outputs": [{"pin": "g.Output", "file": "g"}, {"pin": "k.Input", "file": "k"}],
        "events": ["0 k.Input static", "5000 k.Input streaming", "9001 k.Input static",
                   "9001 k.Input changed_once"]})"},
      // A module without audio inputs, set by the schedule and asleep in between; a gate and a
      // value wire behind it.
      {"level into a gate", "{\"modules\": [" + Module("lv", kLevel) + ", " + Module("g", kTovrin) +
                                ", " + Module("r", kReporting) + R"(],
        "wires": [{"from": "lv.Out", "to": "g.Input2"}, {"from": "lv.Kept", "to": "r.Kept"},
                  {"from": "g.Output", "to": "r.Audio"}],
        "inputs": [{"pin": "g.Input1", "source": "gen:const:1"}],
        "outputs": [{"pin": "g.Output", "file": "g"}, {"pin": "r.Out", "file": "r"}],
        "events": ["0 lv.Level static 500", "7000 lv.Level static 250",
                   "12345 lv.Level changed_once -1000", "12346 lv.Level static 0"]})"},
      // An input-less module that streams, through a delayed wire, and a loop through one. The
      // loop's statuses go round it every block, keeping it awake; k, apart, sleeps.
      {"lfo and a loop", "{\"modules\": [" + Module("lfo", kSawLfo) + ", " + Module("g1", kTovrin) +
                             ", " + Module("g2", kTovrin) + ", " + Module("k", kKettra) + R"(],
        "wires": [{"from": "lfo.Out", "to": "g1.Input2", "delay": true},
                  {"from": "g1.Output", "to": "g2.Input2"},
                  {"from": "g2.Output", "to": "g1.Input1", "delay": true}],
        "inputs": [{"pin": "g2.Input1", "source": "gen:gate:700,900"},
                   {"pin": "k.Input", "source": "gen:const:0.25"}],
        "outputs": [{"pin": "g2.Output", "file": "g2"}, {"pin": "lfo.Out", "file": "lfo"}],
        "events": ["700 g2.Input1 static", "1600 g2.Input1 streaming", "2300 g2.Input1 static"]})"},
  };
#ifdef SE_ZOO_DELAY_PATH
  // A delay reports each status for the clock at which it reaches its output, 32 samples on:
  // asleep from that clock it would hold the sample before. Its change at 3040 reaches the output
  // at 3072, a boundary of 256-sample blocks.
  patches.push_back({"delay", "{\"modules\": [" + Module("d", SE_ZOO_DELAY_PATH) + ", " +
                                  Module("k", kKettra) + R"(],
        "wires": [{"from": "d.Output", "to": "k.Input"}],
        "inputs": [{"pin": "d.Input", "source": "gen:gate:3040,1960:0.5"}],
        "outputs": [{"pin": "d.Output", "file": "d"}],
        "events": ["0 d.Input changed_once", "3040 d.Input static", "5000 d.Input streaming",
                   "5001 d.Input changed_once", "8040 d.Input static", "10000 d.Input streaming",
                   "10001 d.Input changed_once", "13040 d.Input static",
                   "15000 d.Input changed_once", "18040 d.Input static"]})"});
#endif
#ifdef SE_REPEATING_MIXER_PATH
  // A mixer opened with two repeats of its Input, one fed by a level set by the schedule, one by
  // a constant; asleep between the level's changes.
  patches.push_back({"repeating mixer", "{\"modules\": [" + Module("lv", kLevel) +
                                            R"(, {"name": "mix", "plugin": ")" +
                                            SE_REPEATING_MIXER_PATH +
                                            R"(", "pins": 4}],
        "wires": [{"from": "lv.Out", "to": "mix.2"}],
        "inputs": [{"pin": "mix.1", "source": "gen:const:0.25"},
                   {"pin": "mix.3", "source": "gen:const:0.5"}],
        "outputs": [{"pin": "mix.0", "file": "mix"}],
        "events": ["0 lv.Level static 500", "7000 lv.Level static 250",
                   "12345 lv.Level changed_once -1000", "12346 lv.Level static 0"]})"});
#endif
  return patches;
}

// Runs each patch twice on each grid, with `sleep` as the sole difference. The run that keeps
// every module awake is the measure for the other.
TEST(PatchEngine, SleepingChangesNoBitAndNoReport) {
  for (const NamedPatch& patch : QuietingPatches()) {
    for (const Grid& grid : kGrids) {
      SCOPED_TRACE(std::string(patch.name) + ", block " + std::to_string(grid.block) +
                   (grid.random ? " random" : " fixed") + ", offset " +
                   std::to_string(grid.offset));
      const Outcome asleep = RunText(patch.text, grid, true);
      const Outcome awake = RunText(patch.text, grid, false);
      ASSERT_EQ(asleep.result.tapped.size(), awake.result.tapped.size());
      // Two runs that both failed would have equal, empty taps and pass the loops below; this
      // stops them.
      ASSERT_FALSE(asleep.result.tapped.empty());
      for (std::size_t t = 0; t < awake.result.tapped.size(); ++t) {
        // Bits are compared because, as floats, 0.0 would pass for -0.0 and a NaN would fail
        // against itself.
        const auto a = BitsOf(asleep.result.tapped[t]), b = BitsOf(awake.result.tapped[t]);
        const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        // The sample's index is counted back from the end: a difference at 7000 in a tap of 20000
        // gives -13000 + 20000.
        EXPECT_TRUE(differ.first == a.end())
            << "tap " << t << " differs first at sample " << differ.first - a.end() + a.size();
      }
      ASSERT_EQ(asleep.result.modules.size(), awake.result.modules.size());
      for (std::size_t m = 0; m < awake.result.modules.size(); ++m) {
        EXPECT_EQ(Shown(asleep.result.modules[m].reports), Shown(awake.result.modules[m].reports))
            << "module " << m;
        EXPECT_EQ(awake.result.modules[m].blocks_slept, 0u);
      }
      // Else the comparison proves nothing.
      EXPECT_GT(Slept(asleep.result), 0u);
    }
  }
}

// The counterpart of the test before: a module that is put to sleep although sleeping alters its
// output. The taps must differ, which shows that the comparison can fail. Clock 6000 lies in the
// block from 5888 to 6143, so most of the 20000 samples are still ahead when the input comes to
// rest.
TEST(PatchEngine, AModuleThatSleepsWronglyIsCaught) {
  const std::string text = "{\"modules\": [" + Module("d", kDrifting) + R"(],
      "inputs": [{"pin": "d.In", "source": "gen:const:1"}],
      "outputs": [{"pin": "d.Out", "file": "d"}],
      "events": ["6000 d.In static"]})";
  const Outcome asleep = RunText(text, kGrids[0], true);
  const Outcome awake = RunText(text, kGrids[0], false);
  ASSERT_EQ(asleep.result.tapped.size(), 1u);
  EXPECT_GT(Slept(asleep.result), 0u);
  EXPECT_NE(BitsOf(asleep.result.tapped[0]), BitsOf(awake.result.tapped[0]));
}

// The same module, signals and changes go through both engines, the render side being set up by
// hand. The patch run has sleeping switched on and must match all the same.
TEST(PatchEngine, OneModuleRendersWhatRenderDoes) {
  const std::string text = "{\"modules\": [" + Module("g", kTovrin) + R"(],
      "inputs": [{"pin": "g.Input1", "source": "gen:gate:1500,1000"},
                 {"pin": "g.Input2", "source": "gen:noise:0.5"}],
      "outputs": [{"pin": "g.Output", "file": "g"}],
      "events": ["1500 g.Input1 static", "2500 g.Input1 streaming", "4000 g.Input1 static"]})";
  for (const Grid& grid : kGrids) {
    const Outcome patch = RunText(text, grid, true, 5000);
    ASSERT_EQ(patch.result.tapped.size(), 1u);

    std::string error;
    const se_host::PluginLibrary* library = se_test::LoadedPlugin(kTovrin, &error);
    ASSERT_NE(library, nullptr) << error;
    se_host::TestHost host;
    ASSERT_TRUE(library->CreateModule(host, &error)) << error;
    const se_host::ModuleDescription module = se_host::DescribeModule(host);
    se_host::RenderSettings settings;
    settings.frames = 5000;
    settings.block_size = grid.block;
    settings.random_split = grid.random;
    settings.seed = grid.seed;
    settings.buffer_offset = grid.offset;
    se_host::SignalDescription gate, noise;
    ASSERT_TRUE(se_host::ParseSignalDescription("gate:1500,1000", &gate, &error));
    ASSERT_TRUE(se_host::ParseSignalDescription("noise:0.5", &noise, &error));
    // Render's seeds: one stream per pin.
    se_host::SampleVectorSource input1(se_host::GenerateSignal(gate, 5000, 44100, grid.seed + 1));
    // On the grid with seed 9, pin 0 draws from 10 and pin 1 from 11. Any other seed here would
    // give other noise than the patch run gets, and other bits.
    se_host::SampleVectorSource input2(se_host::GenerateSignal(noise, 5000, 44100, grid.seed + 2));
    se_host::SampleVectorSink output;
    se_host::ReportList reports;
    se_host::RenderStreams streams;
    // The keys are Tovrin's pin indexes: 0 is Input1, 1 is Input2, 2 is Output. The streams hold
    // pointers to the locals above, which must outlive the Render call.
    streams.sources = {{0, &input1}, {1, &input2}};
    streams.sinks.insert({2, &output});
    streams.reports.push_back(&reports);
    // The first two changes set both inputs streaming at clock 0. The patch text has no such
    // events, yet its reports must equal render's, so the patch engine has to start fed audio
    // inputs that way by itself.
    std::vector<se_host::ScheduledChange> changes(5);
    const uint32_t clocks[] = {0, 0, 1500, 2500, 4000};
    const int32_t change_pins[] = {0, 1, 0, 0, 0};
    const int32_t statuses[] = {PS_STREAMING, PS_STREAMING, PS_STATIC, PS_STREAMING, PS_STATIC};
    for (std::size_t i = 0; i < changes.size(); ++i) {
      changes[i].clock = clocks[i];
      changes[i].pin = change_pins[i];
      changes[i].status = statuses[i];
    }
    se_host::RenderSummary summary;
    ASSERT_TRUE(se_host::Render(host, module.pins, settings, changes, streams, &summary, &error))
        << error;
    EXPECT_EQ(BitsOf(patch.result.tapped[0]), BitsOf(output.samples));
    EXPECT_EQ(Shown(patch.result.modules[0].reports), Shown(reports.reports));
  }
}

// A module that writes over its input, which shares the buffer of the output wired to it, spoils
// no file: the output's shows what its module made, the input's what the module was fed.
TEST(PatchEngine, AModuleWritingOverItsInputSpoilsNoOtherTap) {
  const std::string alone = "{\"modules\": [" + Module("lfo", kSawLfo) + R"(],
      "outputs": [{"pin": "lfo.Out", "file": "lfo"}]})";
  const std::string text =
      "{\"modules\": [" + Module("lfo", kSawLfo) + ", " + Module("s", kScribbler) + R"(],
      "wires": [{"from": "lfo.Out", "to": "s.In"}],
      "outputs": [{"pin": "lfo.Out", "file": "lfo"}, {"pin": "s.In", "file": "in"},
                  {"pin": "s.Out", "file": "out"}]})";
  for (const Grid& grid : kGrids) {
    const Outcome reference = RunText(alone, grid, true, 5000);
    const Outcome patch = RunText(text, grid, true, 5000);
    ASSERT_EQ(reference.result.tapped.size(), 1u);
    ASSERT_EQ(patch.result.tapped.size(), 3u);
    const std::vector<float>& lfo = reference.result.tapped[0];
    std::vector<float> half;
    for (float sample : lfo) half.push_back(0.5f * sample);
    EXPECT_EQ(BitsOf(patch.result.tapped[0]), BitsOf(lfo)) << "block " << grid.block;
    EXPECT_EQ(BitsOf(patch.result.tapped[1]), BitsOf(lfo)) << "block " << grid.block;
    EXPECT_EQ(BitsOf(patch.result.tapped[2]), BitsOf(half)) << "block " << grid.block;
  }
}

TEST(PatchEngine, StatusesReachDownstreamAtTheirClockAndValuesAtTheNextBlock) {
  const std::string text = QuietingPatches()[2].text;
  for (const Grid& grid : kGrids) {
    const Outcome outcome = RunText(text, grid, true);
    const std::vector<uint32_t>& sizes = outcome.result.block_sizes;
    // The gate reports its Output at every clock the level reported its Out.
    std::vector<uint32_t> level, gate;
    for (const PinReport& r : outcome.result.modules[0].reports) {
      if (r.opcode == HC_PIN_STATUS) level.push_back(r.clock);
    }
    for (const PinReport& r : outcome.result.modules[1].reports) {
      if (r.opcode == HC_PIN_STATUS && r.clock > 0) gate.push_back(r.clock);
    }
    EXPECT_EQ(level, (std::vector<uint32_t>{0, 7000, 12345, 12346}));
    EXPECT_EQ(gate, (std::vector<uint32_t>{7000, 12345, 12346}));
    // The level's Out holds each level from its clock on, asleep or not in between.
    const std::vector<float>& out = outcome.result.tapped[0];
    EXPECT_EQ(out[6999], 0.5f);
    EXPECT_EQ(out[7000], 0.25f);
    EXPECT_EQ(out[12344], 0.25f);
    EXPECT_EQ(out[12345], -1.0f);
    EXPECT_EQ(out[12346], 0.0f);
    // The value Kept sent at 7000 reaches the fixture behind it at the next block's start.
    uint32_t next = 0;
    for (uint32_t size : sizes) {
      next += size;
      if (next > 7000) break;
    }
    bool seen = false;
    for (const PinReport& r : outcome.result.modules[2].reports) {
      if (r.opcode == HC_PIN_VALUE && r.value == 250) {
        seen = true;
        EXPECT_EQ(r.clock, next);
      }
    }
    EXPECT_TRUE(seen);
  }
}

#ifdef SE_REPEATING_MIXER_PATH
TEST(PatchEngine, AModuleOpenedWithRepeatedPinsIsWiredAndFedByIndex) {
  const std::string mixer = "repeating mixer";
  for (const NamedPatch& patch : QuietingPatches()) {
    if (patch.name != mixer) continue;
    const Outcome outcome = RunText(patch.text, kGrids[2], true);
    ASSERT_EQ(outcome.patch.pins[1].size(), 4u);
    const std::vector<float>& mix = outcome.result.tapped.at(0);
    // Input, then the repeats in order: the level's Out and the constant.
    EXPECT_EQ(mix[6999], 0.25f + 0.5f + 0.5f);
    EXPECT_EQ(mix[7000], 0.25f + 0.25f + 0.5f);
    EXPECT_EQ(mix[12345], 0.25f - 1.0f + 0.5f);
    EXPECT_EQ(mix[12346], 0.25f + 0.0f + 0.5f);
  }
  // Repeats of a last pin that does not repeat, and fewer pins than described, are refused.
  for (const auto& [plugin, pins, fault] :
       {std::tuple{kTovrin, 5, "does not repeat (PF_REPEATS)"},
        std::tuple{std::string(SE_REPEATING_MIXER_PATH), 1, "describes 2 pins; give 2 or more"}}) {
    se_host::PatchFile file;
    se_host::PatchError error;
    ASSERT_TRUE(se_host::ParsePatchFile(R"({"modules": [{"name": "m", "plugin": ")" + plugin +
                                            R"(", "pins": )" + std::to_string(pins) + "}]}",
                                        &file, &error))
        << error.message;
    se_host::PatchModules modules;
    EXPECT_FALSE(se_host::LoadPatchModules(file, "", {}, &modules, &error));
    EXPECT_EQ(error.place.Shown(), "/modules/0/pins");
    EXPECT_NE(error.message.find(fault), std::string::npos) << error.message;
  }
}
#endif

// The signal is tapped at lfo.Out and again behind the delayed wire and an open gate, so the
// second tap must be the first, moved back by the delay.
TEST(PatchEngine, ADelayedWireCarriesItsOutputOneBlockLate) {
  const std::string text =
      "{\"modules\": [" + Module("lfo", kSawLfo) + ", " + Module("g", kTovrin) + R"(],
      "wires": [{"from": "lfo.Out", "to": "g.Input2", "delay": true}],
      "inputs": [{"pin": "g.Input1", "source": "gen:const:1"}],
      "outputs": [{"pin": "lfo.Out", "file": "lfo"}, {"pin": "g.Output", "file": "g"}]})";
  for (const Grid& grid : kGrids) {
    const Outcome outcome = RunText(text, grid, true, 3000);
    const std::vector<float>& lfo = outcome.result.tapped[0];
    const std::vector<float>& gated = outcome.result.tapped[1];
    // The delay is the grid's nominal block size on the random grids too, whatever lengths were
    // drawn. With 300, samples 0 to 299 are zero and sample 300 is lfo[0].
    const std::size_t delay = static_cast<std::size_t>(grid.block);
    for (std::size_t t = 0; t < gated.size(); ++t) {
      ASSERT_EQ(gated[t], t < delay ? 0.0f : lfo[t - delay]) << "sample " << t;
    }
  }
}

}  // namespace
