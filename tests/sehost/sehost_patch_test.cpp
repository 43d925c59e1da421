// sehost patch, run as a user runs it: the example patches render the same files and reports
// with quiet modules asleep as with every module run every block, on any block grid; a faulty
// patch is refused with its file, the place in it and what to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file_support.h"
#include "command_runner.h"

namespace {

using se_test::CommandResult;
using se_test::RunSehost;

// Runs sehost patch on the example patches and on small patches written into scratch folders, then
// checks exit status, messages, audio, reports, graph and picture. Two helpers cut the printed
// output into its report tables and its count of slept blocks, which lets a run with sleep be
// compared with one without. The later tests mostly write a patch or input file, run the command
// and read back what it left in the folder. The example, plug-in and broken plug-in folders come
// from macros that must expand to strings.
const std::string kExamples = SE_PATCH_EXAMPLE_DIR;
const std::string kPlugins = SE_PLUGIN_DIR;
const std::string kBroken = SE_BROKEN_PLUGIN_DIR;

// The printed reports of every module, without the timing that differs from run to run.
std::string ReportsOf(const std::string& out) {
  // Gives an empty string when either heading is missing. Two such results would compare equal, so
  // a caller must also check that the text is not empty.
  const std::size_t start = out.find("Reports of ");
  const std::size_t end = out.find("Modules, in the order they run");
  return start == std::string::npos || end == std::string::npos ? ""
                                                                : out.substr(start, end - start);
}

// Blocks slept in all, from the summary's third column.
unsigned long SleptBlocks(const std::string& out) {
  // The heading must be present: substr throws std::out_of_range when find gives npos. Call this
  // on the output of a run that succeeded.
  std::istringstream lines(out.substr(out.find("Modules, in the order they run")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);  // the header
  unsigned long slept = 0;
  // Module rows are indented by two spaces, so the first line without that indent, or the end of
  // the output, closes the table.
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    std::istringstream fields(line);
    std::string name;
    unsigned long run = 0, asleep = 0;
    // Extraction splits at white space, so this relies on module names without spaces. A row
    // starting "  level 1 63" adds 63 to the total.
    fields >> name >> run >> asleep;
    slept += asleep;
  }
  return slept;
}

TEST(SehostPatch, ExamplesRenderTheSameBitsAsleepAndAwakeOnEveryGrid) {
  // The empty entry passes no grid options and so leaves the patch on its own grid. The others
  // move the block edges by size, offset or a seeded random split; the fixed seeds keep a failure
  // repeatable.
  const std::vector<std::vector<std::string>> grids = {
      {},
      {"--block", "100", "--offset", "7"},
      {"--block", "64", "--split", "random", "--seed", "3"},
      {"--block", "300", "--split", "random", "--seed", "9", "--offset", "13"}};
  for (const char* example : {"gate_chain.json", "delay_loop.json"}) {
    for (const auto& grid : grids) {
      std::string shown = example;
      for (const std::string& arg : grid) shown += " " + arg;
      SCOPED_TRACE(shown);
      const std::string asleep_dir = se_test::ScratchFolder("patch_asleep");
      const std::string awake_dir = se_test::ScratchFolder("patch_awake");
      std::vector<std::string> args = {"patch", kExamples + "/" + example, "--plugins", kPlugins};
      args.insert(args.end(), grid.begin(), grid.end());
      // Both runs start from one argument list, so they differ only in the output folder and
      // --no-sleep, and any difference in the results comes from sleeping.
      std::vector<std::string> asleep_args = args, awake_args = args;
      asleep_args.insert(asleep_args.end(), {"--output-dir", asleep_dir});
      awake_args.insert(awake_args.end(), {"--output-dir", awake_dir, "--no-sleep"});
      const CommandResult asleep = RunSehost(asleep_args);
      const CommandResult awake = RunSehost(awake_args);
      ASSERT_EQ(asleep.exit_status, 0) << asleep.err;
      ASSERT_EQ(awake.exit_status, 0) << awake.err;
      EXPECT_EQ(ReportsOf(asleep.out), ReportsOf(awake.out));
      // Equal reports mean little if both are empty, which is what ReportsOf gives when it finds
      // no headings.
      EXPECT_FALSE(ReportsOf(asleep.out).empty());
      std::size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(awake_dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(se_test::ReadWholeFile(asleep_dir + "/" + name),
                  se_test::ReadWholeFile(awake_dir + "/" + name))
            << name;
        ++files;
      }
      // With an empty folder the loop above would compare nothing and still pass.
      EXPECT_GT(files, 0u);
      // Else the comparison proves nothing.
      EXPECT_GT(SleptBlocks(asleep.out), 0u) << asleep.out;
      // The reference run must really have kept each module awake, or both sides could share the
      // same sleeping error.
      EXPECT_EQ(SleptBlocks(awake.out), 0u);
    }
  }
}

// Each case is a whole patch text with one fault. Places are JSON pointers counted from 0, so
// /wires/0/to is the "to" of the first wire. Text that does not parse has no such place and gets a
// line and column instead: {"modules": [ is 13 characters long, so the fault lies at column 14,
// just past its end.
TEST(SehostPatch, RefusalsNameTheFileThePlaceAndWhatToDo) {
  const std::string folder = se_test::ScratchFolder("patch_refusals");
  // Only a fragment: the cases add the outer braces and whatever else they need. Both modules load
  // the same plug-in, so messages have to tell them apart by instance name.
  const std::string gates = R"("modules": [{"name": "a", "plugin": "Tovrin"},
                                          {"name": "b", "plugin": "Tovrin"}])";
  // Status 2 marks a fault in what the patch says, 1 a plug-in that cannot be found or started. In
  // the last case 1e-7 seconds at 44100 Hz is about 0.004 frames, which rounds to 0.
  const struct {
    std::string text;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"{\"modules\": [", 2, {"at line 1, column 14: not JSON"}},
      {"{" + gates + R"(, "wires": [{"from": "a.Output", "to": "b.Input3"}]})",
       2,
       {"at /wires/0/to:", "has no pin \"Input3\"", "its pins are 0 Input1 (in, audio)"}},
      {"{" + gates + R"(, "wires": [{"from": "a.Output", "to": "b.Input1"},
                                    {"from": "b.Output", "to": "a.Input1"}]})",
       2,
       {"at /wires/0/to:", "a -> b -> a feed each other in a loop", "\"delay\": true"}},
      {"{" + gates + R"(, "inputs": [{"pin": "a.Input1", "source": "gen:sine"}]})",
       2,
       {"at /inputs/0/source:", "Signals:"}},
      {R"({"modules": [{"name": "a", "plugin": "Missing"}]})", 1, {"at /modules/0/plugin: a: "}},
      {R"({"modules": [{"name": "a", "plugin": ")" + kBroken + R"(/null_main"}]})",
       1,
       {"at /modules/0/plugin: a: " + kBroken + "/null_main.so: `main` answered null"}},
      {R"({"modules": [{"name": "a", "plugin": "Tovrin", "pins": 2}]})",
       2,
       {"at /modules/0/pins: a: 2 pins: the module describes 3 pins"}},
      {"{" + gates + R"(, "seconds": 1e-7})", 2, {"at /seconds:", "rounds to no whole frame"}},
  };
  int serial = 0;
  for (const auto& c : cases) {
    // A file name of its own for each case ties the path expected in the message to the patch just
    // written.
    const std::string path = folder + "/patch" + std::to_string(serial++) + ".json";
    std::ofstream(path, std::ios::binary) << c.text;
    const CommandResult result = RunSehost({"patch", path, "--plugins", kPlugins});
    EXPECT_EQ(result.exit_status, c.status) << c.text << "\n" << result.err;
    EXPECT_NE(result.err.find("sehost patch: " + path + " at "), std::string::npos) << result.err;
    for (const std::string& said : c.said) {
      EXPECT_NE(result.err.find(said), std::string::npos) << c.text << "\n" << result.err;
    }
  }
  // The patch file is read before any plug-in is needed, so these two runs can leave out
  // --plugins.
  const CommandResult missing = RunSehost({"patch", folder + "/none.json"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("none.json: cannot read the patch file: no such file"),
            std::string::npos)
      << missing.err;
  const CommandResult folder_given = RunSehost({"patch", folder});
  EXPECT_EQ(folder_given.exit_status, 1);
  EXPECT_NE(folder_given.err.find(folder + ": cannot read the patch file: it is a folder"),
            std::string::npos)
      << folder_given.err;
}

TEST(SehostPatch, ALengthInSecondsOnTheCommandLineIsRefusedInWords) {
  // The standard number parsers read "inf" and "nan" as valid numbers, so a check that the text
  // parses would not stop them; the range has to be checked as well.
  for (const char* seconds : {"inf", "nan", "-1"}) {
    const CommandResult result = RunSehost(
        {"patch", kExamples + "/delay_loop.json", "--plugins", kPlugins, "--seconds", seconds});
    EXPECT_EQ(result.exit_status, 2) << seconds;
    EXPECT_NE(result.err.find("must be a number of seconds above 0"), std::string::npos)
        << result.err;
  }
}

TEST(SehostPatch, AFileFedInputReadsItsChannelAndSetsTheLength) {
  const std::string folder = se_test::ScratchFolder("patch_file_input");
  std::vector<float> stereo;
  // The left channel is constant and the right a ramp from -0.3 to about 0.466, so reading the
  // wrong channel shows at once. The ramp steps by 1/64 and does not land on 0, so no sample of it
  // can be taken for silence.
  for (int i = 0; i < 3000; ++i) {
    stereo.push_back(0.25f);
    stereo.push_back(static_cast<float>(i % 50) / 64.0f - 0.3f);
  }
  ASSERT_TRUE(se_test::WriteWav(folder + "/in.wav", stereo, 48000, 2));
  // The file is named relative to the patch file's folder, the output relative to --output-dir.
  std::ofstream(folder + "/file.json", std::ios::binary) << R"({
      "modules": [{"name": "g", "plugin": "Tovrin"}],
      "inputs": [{"pin": "g.Input1", "source": "gen:const:1"},
                 {"pin": "g.Input2", "source": "in.wav:2"}],
      "outputs": [{"pin": "g.Output", "file": "out.wav"}],
      "events": ["10 g.Input1 static", "3000 g.Input1 streaming", "3500 g.Input1 static"]})";
  const CommandResult result =
      RunSehost({"patch", folder + "/file.json", "--plugins", kPlugins, "--output-dir", folder});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The file's 3000 frames set the length, so the last clock is 2999. The event at 3000 is the
  // first one past it and the event at 3500 is the "1 more"; both are dropped with a warning and
  // the run still succeeds.
  EXPECT_NE(result.err.find("file.json at /events/1: clock 3000 lies past the patch's last "
                            "sample (2999); it and 1 more change past it are not sent"),
            std::string::npos)
      << result.err;
  // A differing sample rate is only a warning. The samples are used one for one without
  // resampling, which the exact comparison below depends on.
  EXPECT_NE(result.err.find("in.wav is at 48000 Hz and the patch at 44100 Hz"), std::string::npos)
      << result.err;
  const se_test::WavContents out = se_test::ReadWav(folder + "/out.wav");
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.samples.size(), 3000u);  // the file's length
  // With a constant 1 on Input1 the module passes Input2 unchanged. Channel 2 of the interleaved
  // data is at 2 * i + 1, so output sample 10 must match stereo[21].
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    ASSERT_EQ(se_test::Bits({out.samples[i]}), se_test::Bits({stereo[2 * i + 1]})) << i;
  }
  // The output folder has to exist already; the command reports a missing one and does not create
  // it.
  const CommandResult missing = RunSehost(
      {"patch", folder + "/file.json", "--plugins", kPlugins, "--output-dir", folder + "/none"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("/none: no such folder; create it first"), std::string::npos)
      << missing.err;
  // --frames overrides the length taken from the file. This run writes the same out.wav again, so
  // the checks of the first result have to come before it.
  const CommandResult longer = RunSehost({"patch", folder + "/file.json", "--plugins", kPlugins,
                                          "--output-dir", folder, "--frames", "4000"});
  ASSERT_EQ(longer.exit_status, 0) << longer.err;
  EXPECT_NE(longer.err.find("holds 3000 frames; the last 1000 of the patch's 4000 read silence"),
            std::string::npos)
      << longer.err;
  const se_test::WavContents padded = se_test::ReadWav(folder + "/out.wav");
  ASSERT_TRUE(padded.ok);
  ASSERT_EQ(padded.samples.size(), 4000u);
  // Sample 2999 is the last one from the file, at index 5999 of the interleaved data. Checking it
  // and then the 1000 zeros after it fixes the edge of the padding to the exact sample.
  EXPECT_EQ(se_test::Bits({padded.samples[2999]}), se_test::Bits({stereo[2 * 2999 + 1]}));
  EXPECT_EQ(padded.samples.back(), 0.0f);
  EXPECT_EQ(std::count(padded.samples.begin() + 3000, padded.samples.end(), 0.0f), 1000);
}

// An output over a file the patch reads, or over another output, would lose the user's file:
// refused before anything is written, and the file read stays as it was.
TEST(SehostPatch, AnOutputOverAFileItReadsIsRefusedAndTheFileKept) {
  const std::string folder = se_test::ScratchFolder("patch_output_over_input");
  const std::vector<float> samples(500, 0.5f);
  ASSERT_TRUE(se_test::WriteWav(folder + "/in.wav", samples, 44100, 1));
  // Writes a patch whose one output goes to the given file and returns the patch's path. The calls
  // sit in the table's initializer, so all four patches exist before the first run.
  const auto patch_writing = [&](const std::string& name, const std::string& file) {
    std::ofstream(folder + "/" + name, std::ios::binary) << R"({
      "modules": [{"name": "g", "plugin": "Tovrin"}],
      "inputs": [{"pin": "g.Input1", "source": "gen:const:1"},
                 {"pin": "g.Input2", "source": "in.wav"}],
      "outputs": [{"pin": "g.Output", "file": ")" + file + R"("}]})";
    return folder + "/" + name;
  };
  const std::string in = folder + "/in.wav";
  // The paths are compared as files and not as text: the second case reaches in.wav through "/./".
  // The third aims the output at the patch file itself, the fourth gives the output and the graph
  // one path.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      // The input as the patch names it: its file joined to the patch file's folder.
      {{patch_writing("over_input.json", in)},
       "would write over " + (std::filesystem::path(folder) / "in.wav").string()},
      {{patch_writing("over_input_dotted.json", folder + "/./in.wav")}, "would write over"},
      {{patch_writing("over_patch.json", folder + "/over_patch.json")}, "which the patch reads"},
      {{patch_writing("dot_over_output.json", folder + "/out.wav"), "--dot", folder + "/out.wav"},
       "name the same file"},
  };
  for (const auto& test : kCases) {
    std::vector<std::string> args = {"patch", "--plugins", kPlugins};
    args.insert(args.end(), test.args.begin(), test.args.end());
    SCOPED_TRACE(test.args.front());
    const CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
    // Read again after each run, so a case that damaged the input is the one that fails.
    const se_test::WavContents kept = se_test::ReadWav(in);
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.samples, samples);
  }
  // Only the last case names this file. Neither its audio nor its graph may have been started
  // before the refusal.
  EXPECT_FALSE(std::filesystem::exists(folder + "/out.wav"));
}

TEST(SehostPatch, WritesEveryModulesReportsAsCsvAndJson) {
  const std::string folder = se_test::ScratchFolder("patch_status");
  // Each module's reports pass through a file of its own: the joined file holds as many of each
  // as the tables count, and no temporary is left behind.
  const CommandResult tables = RunSehost(
      {"patch", kExamples + "/delay_loop.json", "--plugins", kPlugins, "--output-dir", folder});
  ASSERT_EQ(tables.exit_status, 0) << tables.err;
  std::map<std::string, std::size_t> expected;
  for (const std::string name : {"a", "b", "level"}) {
    // The count follows the bracket directly. std::stoul reads the digits and stops at the first
    // other character, and throws if there are none.
    const std::string head = "Reports of " + name + " (";
    const std::size_t at = tables.out.find(head);
    ASSERT_NE(at, std::string::npos) << tables.out;
    expected[name] = std::stoul(tables.out.substr(at + head.size()));
  }
  // The totals are a useful check only if some module sent more than one report.
  EXPECT_GT(expected["b"], 1u);
  for (const char* type : {"csv", "json"}) {
    const std::string path = folder + "/reports." + type;
    const CommandResult result = RunSehost({"patch", kExamples + "/delay_loop.json", "--plugins",
                                            kPlugins, "--output-dir", folder, "--status", path});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out.find("Reports of "), std::string::npos) << "the file stands instead";
    EXPECT_NE(result.out.find("Wrote every module's reports to " + path), std::string::npos);
    const std::string text = se_test::ReadWholeFile(path);
    if (std::string(type) == "csv") {
      // A search from the end limited to position 0 matches only at the start, so the header must
      // be the very first text.
      EXPECT_EQ(text.rfind("module,clock,seconds,pin,name,report,value,status\n", 0), 0u);
      EXPECT_NE(text.find("\n\"level\",0,0.0,1,Output,status,0,static\n"), std::string::npos)
          << text;
      std::map<std::string, std::size_t> rows;
      std::istringstream lines(text);
      std::string line;
      // Drops the header so that it is not counted as a module. Each other row starts with a
      // quoted name: in "level",0 the second quote is at index 6, so five characters from index 1
      // give level.
      std::getline(lines, line);
      while (std::getline(lines, line)) ++rows[line.substr(1, line.find('"', 1) - 1)];
      // Comparing whole maps also catches a module that is missing or one that should not be
      // there.
      EXPECT_EQ(rows, expected);
    } else {
      const nlohmann::json document = nlohmann::json::parse(text);
      ASSERT_EQ(document["modules"].size(), 3u);
      EXPECT_EQ(document["modules"][2]["name"], "level");
      // 4096 frames in blocks of 64 make 64 blocks. This module runs in the first and sleeps
      // through the other 63.
      EXPECT_EQ(document["modules"][2]["blocks_slept"], 63);
      EXPECT_EQ(document["modules"][2]["reports"][0]["status"], "static");
      EXPECT_EQ(document["frames"], 4096);
      std::map<std::string, std::size_t> reports;
      for (const auto& module : document["modules"]) {
        reports[module["name"].get<std::string>()] = module["reports"].size();
      }
      EXPECT_EQ(reports, expected);
    }
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order, so the names are sorted before they are
  // compared. All three runs shared this folder and rewrote loop.wav, which is why it is listed
  // once.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"loop.wav", "reports.csv", "reports.json"}));
  // The type of the report file is taken from the end of its name, so any other ending is refused
  // as a bad argument.
  const CommandResult wrong = RunSehost(
      {"patch", kExamples + "/delay_loop.json", "--plugins", kPlugins, "--status", "reports.txt"});
  EXPECT_EQ(wrong.exit_status, 2);
  EXPECT_NE(wrong.err.find("end the name in .csv or .json"), std::string::npos);
}

TEST(SehostPatch, WritesTheGraphAndThePicture) {
  const std::string folder = se_test::ScratchFolder("patch_dot");
  const CommandResult result =
      RunSehost({"patch", kExamples + "/delay_loop.json", "--plugins", kPlugins, "--output-dir",
                 folder, "--dot", folder + "/loop.dot", "--plot", folder + "/loop.svg"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string dot = se_test::ReadWholeFile(folder + "/loop.dot");
  EXPECT_EQ(dot.rfind("digraph patch {", 0), 0u);
  // Nodes are numbered in module order from 0, so m0 is a and m1 is b. The wire back to a has the
  // delay that makes the loop legal and is drawn dashed.
  EXPECT_NE(dot.find("m0 -> m1 [label=\"Output -> Input2\"]"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m1 -> m0 [label=\"Output -> Input1\", style=dashed]"), std::string::npos)
      << dot;
  // A lane for the written pin, a status row per output on no wire and one per wire (a delayed
  // one's statuses a block late), and the sleep of `level` (every block after its first, at 64
  // samples each) marked on its row.
  const std::string svg = se_test::ReadWholeFile(folder + "/loop.svg");
  EXPECT_NE(svg.find(">b.Output</text>"), std::string::npos);
  EXPECT_NE(svg.find(">level.Output</text>"), std::string::npos);
  // The arrow's ">" is escaped because SVG is XML. The direct wire delivers in the first block,
  // samples 0 to 63; the delayed one delivers the same status a block later, 64 to 127.
  EXPECT_NE(svg.find("<title>a.Output -&gt; b.Input2 carried changed_once from sample 0 to 63"),
            std::string::npos);
  EXPECT_NE(svg.find("<title>b.Output -&gt; a.Input1 (delay) carried changed_once from sample 64 "
                     "to 127"),
            std::string::npos);
  EXPECT_NE(svg.find(">Asleep</text>"), std::string::npos);
  // Samples 64 to 4095 are 4032 samples, the same 63 blocks of 64 that the JSON report counts as
  // slept.
  EXPECT_NE(svg.find("<title>level: samples 64 to 4095</title>"), std::string::npos) << svg;
  // Every file under its own name, none left under a temporary one.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"loop.dot", "loop.svg", "loop.wav"}));
  // A refusal before the run writes nothing.
  const std::string refused = se_test::ScratchFolder("patch_refused_plot");
  // The ending of the picture's name is checked before the run, so not even the audio file may
  // appear in the output folder.
  const CommandResult wrong = RunSehost({"patch", kExamples + "/delay_loop.json", "--plugins",
                                         kPlugins, "--output-dir", refused, "--plot", "x.png"});
  EXPECT_EQ(wrong.exit_status, 2);
  EXPECT_NE(wrong.err.find("end the name in .svg"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(refused));
}

// Each wire gets its row, so an output wired to two inputs shows twice, each row what that
// input was told; the inputs fed from signals have rows of what the host told them.
TEST(SehostPatch, ThePictureHasARowPerWireAndTheStatusesTold) {
  const std::string folder = se_test::ScratchFolder("patch_wires");
  const CommandResult result =
      RunSehost({"patch", kExamples + "/gate_chain.json", "--plugins", kPlugins, "--output-dir",
                 folder, "--plot", folder + "/chain.svg"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string svg = se_test::ReadWholeFile(folder + "/chain.svg");
  for (const char* row :
       {">shut.Output -&gt; gate2.Input2</text>", ">gate2.Output -&gt; gate3.Input2</text>",
        ">gate3.Output -&gt; gate4.Input2</text>", ">gate3.Output -&gt; status.Input</text>",
        ">Wires</text>"}) {
    EXPECT_NE(svg.find(row), std::string::npos) << row;
  }
  // One output feeds both inputs, so each of the two rows must show the same statuses over the
  // same samples. The change at 11025 ends the first bar at 11024.
  for (const char* to : {"gate4.Input2", "status.Input"}) {
    for (const std::string& bar :
         {std::string(" carried streaming from sample 0 to 11024"),
          std::string(" carried changed_once from sample 11025 to 22049")}) {
      const std::string title = std::string("<title>gate3.Output -&gt; ") + to + bar;
      EXPECT_NE(svg.find(title), std::string::npos) << title;
    }
  }
  // A wired output's statuses are on its wires' rows, not on a row of their own.
  EXPECT_EQ(svg.find("<title>gate3.Output: "), std::string::npos);
  // This output is on no wire, so it keeps a row of its own, titled with the pin and a colon
  // instead of an arrow.
  EXPECT_NE(svg.find("<title>gate4.Output: streaming from sample 0 to 11024"), std::string::npos);
  // What each fed input was told at clock 0 heads its told row, before the schedule's changes:
  // a moving signal streaming, a constant static; an input on a wire is told nothing.
  for (const char* told : {"shut.Input1 told streaming from sample 0 to 11024",
                           "shut.Input1 told static from sample 11025 to 22049",
                           "shut.Input2 told streaming from sample 0 to 44099",
                           "gate2.Input1 told static from sample 0 to 44099",
                           "gate4.Input1 told static from sample 0 to 44099"}) {
    // Titles are matched from their opening tag, so the pin, status and sample range must follow
    // it exactly.
    EXPECT_NE(svg.find(std::string("<title>") + told), std::string::npos) << told;
  }
  for (const char* wired : {">gate2.Input2 (told)<", ">status.Input (told)<"}) {
    EXPECT_EQ(svg.find(wired), std::string::npos) << wired;
  }
}

// Value pins get step lanes as in render's picture: the schedule's values on each instance's
// pins, and the values a module sent, among them those a value wire brought (a value report
// reaches the input behind it at the next block).
TEST(SehostPatch, ThePictureDrawsValuePinsAsStepLanes) {
  const std::string folder = se_test::ScratchFolder("patch_values");
  // The macros stand between raw strings and are joined to them by the compiler, so they must
  // expand to string literals. The patch then names each plug-in by path, and the run needs no
  // --plugins.
  std::ofstream(folder + "/values.json") << R"({"frames": 2000, "block": 256,
             "modules": [{"name": "lv", "plugin": ")" SE_LEVEL_PLUGIN_PATH R"("},
                         {"name": "r", "plugin": ")" SE_REPORTING_PLUGIN_PATH R"("}],
             "wires": [{"from": "lv.Kept", "to": "r.Kept"}],
             "events": ["0 lv.Level static 500", "700 lv.Level static 250",
                        "900 r.Level static 0.5"]})";
  const CommandResult result = RunSehost(
      {"patch", folder + "/values.json", "--output-dir", folder, "--plot", folder + "/v.svg"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string svg = se_test::ReadWholeFile(folder + "/v.svg");
  // Blocks start at 0, 256, 512 and 768. The change at 700 falls in the block from 512, so lv.Kept
  // shows 500 only up to 511, and the wire brings 250 to r in the next block, at 768. The told
  // values change at the exact clock instead. The bits of 0.5 read as an integer are 1056964608,
  // and r.Out sends twice that, 2113929216.
  for (const char* step :
       {"lv.Level told 500 from sample 0 to 699", "lv.Level told 250 from sample 700 to 1999",
        "lv.Kept reported 500 in the block from sample 0 to 511",
        "r.Kept reported 250 in the block from sample 768 to 1999",
        "r.Level told 0.5 (the float of the integer 1056964608, 0x3f000000) from sample 900",
        "r.Out transmitted 2113929216 from sample 900 to 1999",
        "lv.Level told static from sample 0 to 699"}) {
    EXPECT_NE(svg.find(std::string("<title>") + step), std::string::npos) << step;
  }
  // A wire between value pins gets a row among the wires just as an audio wire does.
  EXPECT_NE(svg.find(">lv.Kept -&gt; r.Kept</text>"), std::string::npos);
}

}  // namespace
