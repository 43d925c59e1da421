// `sehost validate`, run as a user runs it: every check fires on the fixture made to break it,
// our plug-ins pass everything, and the reports (text, JSON, JUnit) and exit statuses hold.
#include <cpuid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_runner.h"
#include "xml_reader.h"

namespace {

using se_test::RunSehost;

// A fixture by name: the lawful modules of the zoo have a folder of their own.
std::string Fixture(const std::string& name) {
  const std::string zoo = std::string(SE_VALIDATE_FIXTURE_DIR) + "/zoo/" + name + ".so";
  if (std::filesystem::exists(zoo)) return zoo;
  return std::string(SE_VALIDATE_FIXTURE_DIR) + "/" + name + ".so";
}

// An expected status below 0 accepts any.
nlohmann::json ValidateJson(std::vector<std::string> args, int expected_status) {
  args.insert(args.begin(), {"validate", "--json"});
  const se_test::CommandResult result = RunSehost(args);
  if (expected_status >= 0) {
    EXPECT_EQ(result.exit_status, expected_status) << result.out << result.err;
  }
  return nlohmann::json::parse(result.out, nullptr, false);
}

std::vector<std::string> CheckNames() {
  const se_test::CommandResult list = RunSehost({"validate", "--list"});
  EXPECT_EQ(list.exit_status, 0);
  std::vector<std::string> names;
  std::istringstream lines(list.out);
  std::string name, rest;
  while (lines >> name && std::getline(lines, rest)) names.push_back(name);
  return names;
}

struct FiringCase {
  const char* fixture;
  const char* check;
  const char* result;  // as the JSON names it
  const char* reason;  // part of the reason given
};

// One fixture per check, each breaking what its check looks at, and the result kind expected.
const FiringCase kFiringCases[] = {
    {"unresolved_symbol", "load/immediate-binding", "failed", "se_fixture_function_nobody_defines"},
    {"extra_export", "load/only-main-exported", "failed", "se_fixture_gain_table"},
    {"slow_describe", "load/timing", "warning", "creating and describing"},
    {"descriptor_written", "descriptor/words", "failed", "word 15 is not zero"},
    {"wrong_version", "descriptor/version", "failed", "answered 203"},
    {"shared_state", "main/independent-modules", "failed", "beside another"},
    {"unstable_description", "describe/stable", "failed", "changed when asked a second time"},
    {"unwritten_pin_name", "describe/fully-written", "failed",
     "pin 1: `name` word left as the host filled it"},
    // Every offending pin, each fault said once.
    {"misdescribed_pins", "describe/fully-written", "failed",
     "pins 2, 4, 6 to 9: no name; pin 3: direction neither DIR_IN nor DIR_OUT (7)"},
    {"misdescribed_pins", "describe/distinct-names", "warning",
     "pin 5: name taken by an earlier pin (\"Input\", as pin 0)"},
    {"zoo_mixer_repeats_not_last", "describe/repeats-last", "warning",
     "pin 1: PF_REPEATS set on a pin that is not the last one described"},
    {"zoo_mixer_shared_variable", "describe/separate-variables", "warning",
     "Mode (pin 2)'s variable overlaps Level (pin 1)'s"},
    {"zoo_panner_right_unwritten", "process/outputs-written", "warning",
     "Right (pin 2) left samples as the host gave them in"},
    {"writes_past_properties", "describe/untouched-words", "failed", "past the record's third"},
    {"negative_pin_index", "describe/untouched-words", "failed",
     "answers 1 for index -1, which names no pin (they are 0 to 1)"},
    {"allocating_block", "process/no-allocation", "failed", "allocations and"},
    {"reporting_block", "process/no-host-report", "failed", "status 2 on pin 1"},
    {"reports_past_block", "process/no-host-report", "failed", "stamped outside it"},
    {"block_local_ramp", "process/split-invariance", "failed", "Output (pin 1) sample"},
    {"single_sample_crash", "process/split-invariance", "crashed", "SIGSEGV while blocks of 1"},
    {"repeats_off_by_one", "open/pins-as-described", "failed",
     "asked for the buffer of pin 2, but the host has pins 0 to 1"},
    // Each of the two opens of a cycle leaks its table.
    {"leaks_on_open", "open/close-cycles-leak-nothing", "failed", "left 40 allocations unfreed"},
    {"clears_output_first", "process/in-place", "failed", "in place on no input's buffer"},
    {"writes_its_input", "process/in-place", "failed",
     "with separate buffers the block wrote Input (pin 0)'s buffer at sample 0"},
    {"writes_past_block", "process/guard-zones", "failed", "wrote position"},
    {"zoo_stereo_vca_reads_before_block", "process/reads-in-block", "failed",
     "read 1 sample before the block of In L (pin 0) (buffer_offset 16"},
    {"crash_on_nan", "process/special-values", "crashed", "SIGSEGV while NaN, infinities"},
    {"mute_stays_on", "process/special-values", "failed", "does not return to a fresh module's"},
    {"control_rate_events", "events/exact-clock", "failed",
     "at clock 48128 while it processed clock 48142: a report never names a clock before"},
    {"tremolo_static", "status/honesty", "failed", "a host may stop processing"},
    {"phase_runs_while_static", "status/sleep-equivalence", "failed",
     "blocks skipped while its inputs and outputs rested (and OP_RESUME before the next), Output "
     "(pin 1) sample"},
    {"private_opcode", "dispatcher/unknown-opcodes", "failed", "request 12 answered 1"},
    {"null_callback_crash", "main/null-callback", "warning", "SIGSEGV while opening it"},
    {"rounding_mode", "process/floating-point-modes", "failed", "in OP_OPEN: rounding mode"},
    {"close_answers_zero", "dispatcher/close-answers-one", "failed", "OP_CLOSE answered 0"},
    {"queue_always_empty", "events/queue-empty", "failed", "answered 1 with an event queued"},
};

TEST(SehostValidate, EachCheckFiresOnItsFixture) {
  std::set<std::string> covered;
  for (const FiringCase& c : kFiringCases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.check);
    // A warning alone leaves the exit status 0.
    const bool warning = std::string(c.result) == "warning";
    const nlohmann::json report =
        ValidateJson({"--include", c.check, Fixture(c.fixture)}, warning ? 0 : 1);
    ASSERT_TRUE(report.is_object());
    const nlohmann::json& checks = report["plugins"][0]["checks"];
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["name"], c.check);
    EXPECT_EQ(checks[0]["result"], c.result);
    EXPECT_NE(checks[0]["reason"].get<std::string>().find(c.reason), std::string::npos)
        << checks[0]["reason"];
    covered.insert(c.check);
  }
  // A new check comes with a fixture that shows it firing.
  for (const std::string& name : CheckNames()) EXPECT_TRUE(covered.count(name)) << name;
}

// A warning is a failure under --strict; and a file that does not load fails once.
TEST(SehostValidate, StrictFailsOnWarningsAndAnUnloadableFileFailsOnce) {
  const nlohmann::json strict =
      ValidateJson({"--strict", "--include", "load/timing", Fixture("slow_describe")}, 1);
  const nlohmann::json& timing = strict["plugins"][0]["checks"][0];
  EXPECT_EQ(timing["result"], "failed");
  EXPECT_EQ(timing["severity"], "warning");
  EXPECT_NE(timing["reproduce"].get<std::string>().find(" --strict "), std::string::npos)
      << timing["reproduce"];

  const se_test::CommandResult unloadable = RunSehost({"validate", Fixture("unresolved_symbol")});
  EXPECT_EQ(unloadable.exit_status, 1);
  EXPECT_NE(unloadable.out.find("Summary: 1 check: 0 passed, 1 failed, 0 crashed, 0 timed out, "
                                "0 skipped, " +
                                std::to_string(CheckNames().size() - 1) + " not run\n"),
            std::string::npos)
      << unloadable.out;
  EXPECT_NE(unloadable.out.find("FAILED     load/immediate-binding"), std::string::npos);
  EXPECT_EQ(unloadable.out.find("se_fixture_function_nobody_defines"),
            unloadable.out.rfind("se_fixture_function_nobody_defines"))
      << "the reason is given once";
}

TEST(SehostValidate, ACheckThatHangsTimesOut) {
  const nlohmann::json report = ValidateJson({"--include", "process/split-invariance",
                                              "--timeout-ms", "300", Fixture("single_sample_hang")},
                                             1);
  const nlohmann::json& check = report["plugins"][0]["checks"][0];
  EXPECT_EQ(check["result"], "timed_out");
  EXPECT_NE(check["reason"].get<std::string>().find("no result after 300 ms while blocks of 1"),
            std::string::npos)
      << check["reason"];
}

// Our plug-ins, and the fixtures that break nothing (one of them repeats a pin), pass every
// check with several seeds.
TEST(SehostValidate, WellBehavedPluginsPassEveryCheck) {
  const std::vector<std::string> names = CheckNames();
  const std::vector<std::string> files = {SE_TOVRIN_PATH, SE_KETTRA_PATH, Fixture("pass_through"),
                                          Fixture("repeating_mixer")};
  std::vector<std::string> args = {"--repeat", "3"};
  args.insert(args.end(), files.begin(), files.end());
  const nlohmann::json report = ValidateJson(args, 0);
  ASSERT_EQ(report["plugins"].size(), files.size());
  for (const nlohmann::json& plugin : report["plugins"]) {
    SCOPED_TRACE(plugin["file"].get<std::string>());
    ASSERT_EQ(plugin["checks"].size(), names.size());
    for (const nlohmann::json& check : plugin["checks"]) {
      // Kettra leaves its Output as the host gave it, by design: lawful, and warned about.
      const bool kettra_unwritten =
          plugin["file"] == SE_KETTRA_PATH && check["name"] == "process/outputs-written";
      EXPECT_EQ(check["result"], kettra_unwritten ? "warning" : "passed")
          << check["name"] << ": " << check["reason"];
    }
  }
  EXPECT_EQ(report["summary"]["passed"], files.size() * names.size() - 1);
  EXPECT_EQ(report["summary"]["warnings"], 1);
  EXPECT_EQ(report["passed"], true);
}

// Modules unlike ours, each lawful: every check passes or has nothing to look at, but for the
// warnings listed, each where that module warns, and the checks that once failed such a module
// pass: a status reported while opening (the LFO), reports later than the change (the delay), an
// end reported from the block routine at its exact sample and blocks measured while the module's
// own queue rests (the envelopes).
TEST(SehostValidate, LawfulModulesUnlikeOursPass) {
  const struct {
    const char* fixture;
    std::vector<std::string> must_pass;
    // Checks that warn, lawfully: a real host always gives a callback, and the LFO's Open
    // reports through it. Every other check passes or is skipped.
    std::set<std::string> warn = {};
  } kModules[] = {
      {"zoo_lfo", {"status/honesty"}, {"main/null-callback"}},
      {"zoo_delay", {"events/exact-clock", "status/honesty"}},
      {"zoo_envelope", {"process/no-allocation", "process/no-host-report", "status/honesty"}},
      {"zoo_envelope_ends_in_block",
       {"process/no-host-report", "events/exact-clock", "status/honesty"}},
      {"zoo_stereo_vca", {"process/in-place", "status/honesty"}},
      {"zoo_mixer", {"open/pins-as-described", "process/in-place"}},
      {"zoo_panner", {"process/in-place"}},
      {"zoo_follower", {"process/split-invariance", "status/sleep-equivalence"}},
      {"zoo_wide_mixer", {"process/in-place"}},
  };
  for (const auto& module : kModules) {
    SCOPED_TRACE(module.fixture);
    const nlohmann::json report = ValidateJson({"--repeat", "2", Fixture(module.fixture)}, 0);
    std::map<std::string, std::string> results;
    for (const nlohmann::json& check : report["plugins"][0]["checks"]) {
      const std::string name = check["name"];
      results[name] = check["result"];
      if (module.warn.count(name)) {
        EXPECT_EQ(check["result"], "warning") << name << ": " << check["reason"];
      } else {
        EXPECT_TRUE(check["result"] == "passed" || check["result"] == "skipped")
            << name << ": " << check["result"] << ": " << check["reason"];
      }
    }
    for (const std::string& name : module.must_pass) EXPECT_EQ(results[name], "passed") << name;
    for (const std::string& name : module.warn) EXPECT_EQ(results.count(name), 1u) << name;
  }
}

// Whether this CPU has AVX and says, through XGETBV with ECX = 1, which register state is in use.
bool UpperVectorStateSeen() {
  unsigned eax, ebx, ecx, edx;
  if (!__builtin_cpu_supports("avx") || __get_cpuid_max(0, nullptr) < 0xd) return false;
  __cpuid_count(0xd, 1, eax, ebx, ecx, edx);
  return (eax & (1u << 2)) != 0;
}

// A fault that once passed, planted in a lawful module: the broken one fails, its twin passes.
TEST(SehostValidate, EachFalsePassFailsAndItsGoodTwinPasses) {
  const struct {
    const char* broken;
    const char* twin;
    const char* check;
    const char* reason;
  } kPairs[] = {
      // Events of its own, yet an empty queue at rest: the blocks there are measured.
      {"zoo_envelope_allocating", "zoo_envelope", "process/no-allocation",
       "allocations and 13 frees in 13 blocks without events"},
      // Left is right on the Input's buffer, and spoils Right, which reads the Input after it.
      {"zoo_panner_loop_per_output", "zoo_panner", "process/in-place",
       "Left (pin 1) on Input (pin 0): Right (pin 2) sample 0"},
      // Buffers at new addresses before each block: the one that kept the first ones lags.
      {"zoo_stereo_vca_keeps_first_buffers", "zoo_stereo_vca", "process/split-invariance",
       "with seeded random blocks, each in buffers at new addresses"},
      // The clock wraps at 2^32 just after a pin change: one comparing clocks stops falling.
      {"zoo_envelope_naive_clock", "zoo_envelope", "process/split-invariance",
       "with the host's clock passing 2^32 at sample"},
      // Register state left dirty for the host: MMX without EMMS, AVX without VZEROUPPER.
      {"zoo_stereo_vca_mmx_without_emms", "zoo_stereo_vca", "process/floating-point-modes",
       "left the x87 register stack in use in a block (tag byte 0xff)"},
      {"zoo_stereo_vca_avx_without_vzeroupper", "zoo_stereo_vca", "process/floating-point-modes",
       "left the upper halves of the vector registers in use in a block"},
      // Two modules entered from two threads at once share the static scratch memory.
      {"zoo_stereo_vca_static_scratch", "zoo_stereo_vca", "main/independent-modules",
       "run at once on two threads did not do what it did alone"},
      // A second OP_OPEN, as hosts send: the line made by the first is lost.
      {"zoo_delay_leaks_on_reopen", "zoo_delay", "open/close-cycles-leak-nothing",
       "a second open and close left 20 allocations unfreed"},
      // Woken at a later clock with the change that came while it slept: one that takes such a
      // change for missed loses it.
      {"zoo_follower_drops_stale_on_resume", "zoo_follower", "process/split-invariance",
       "resuming it at a clock up to 2^20 samples on"},
      // Ten inputs, added one by one into the output: in place it works on In 1 only, the
      // input farthest from Output, so every input is tried before the check may fail.
      {"zoo_wide_mixer_clears_first", "zoo_wide_mixer", "process/in-place",
       "in place on no input's buffer does Output (pin 10) give what it gives"},
      // A read one past the block: named as such, not as a crash.
      {"zoo_stereo_vca_reads_past_block", "zoo_stereo_vca", "process/reads-in-block",
       "read 1 sample past the end of the block of In R (pin 1)"},
  };
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.broken);
    if (std::string(pair.broken).find("avx") != std::string::npos && !UpperVectorStateSeen()) {
      continue;  // the fixture needs AVX, the check a CPU that reports the state in use
    }
    const nlohmann::json broken = ValidateJson({"--include", pair.check, Fixture(pair.broken)}, -1);
    const nlohmann::json& failed = broken["plugins"][0]["checks"][0];
    // A loaded machine may never run the two module threads at once; the check says so, and
    // then cannot see state shared between modules.
    if (failed["result"] == "passed" && failed["reason"].get<std::string>().find(
                                            "never ran at the same time") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(failed["result"], "failed");
    EXPECT_NE(failed["reason"].get<std::string>().find(pair.reason), std::string::npos)
        << failed["reason"];
    const nlohmann::json twin = ValidateJson({"--include", pair.check, Fixture(pair.twin)}, 0);
    EXPECT_EQ(twin["plugins"][0]["checks"][0]["result"], "passed")
        << twin["plugins"][0]["checks"][0]["reason"];
  }
}

// A module with events of its own (the example schedules its captures) reports at their clocks
// too: that is no mistimed pin change. Blocks without host events are then not known to be
// free of events, so the checks of such blocks say they cannot tell.
TEST(SehostValidate, OwnEventsAreNoMistimedChanges) {
  const nlohmann::json report = ValidateJson(
      {"--include", "events/exact-clock", "--include", "process/no-*", SE_SAMPLE_HOLD_PATH}, 0);
  const std::map<std::string, std::string> expected = {{"events/exact-clock", "passed"},
                                                       {"process/no-allocation", "skipped"},
                                                       {"process/no-host-report", "skipped"}};
  std::map<std::string, std::string> got;
  for (const nlohmann::json& check : report["plugins"][0]["checks"]) {
    got[check["name"]] = check["result"];
  }
  EXPECT_EQ(got, expected);
}

TEST(SehostValidate, IncludeAndExcludeSelectByGlob) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> names;
  } cases[] = {
      {{"--include", "describe/*", "--exclude", "describe/s*"},
       {"describe/fully-written", "describe/untouched-words", "describe/distinct-names",
        "describe/repeats-last"}},
      {{"--include", "load/only-main-exported", "--include", "descriptor/v?rsion"},
       {"load/only-main-exported", "descriptor/version"}},
      {{"--include", "*/no-*"}, {"process/no-allocation", "process/no-host-report"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(SE_TOVRIN_PATH);
    const nlohmann::json report = ValidateJson(args, 0);
    std::vector<std::string> names;
    for (const nlohmann::json& check : report["plugins"][0]["checks"])
      names.push_back(check["name"]);
    EXPECT_EQ(names, c.names) << c.args[1];
  }
}

// A folder stands for every plug-in file under it, in name order; one that holds none is said.
TEST(SehostValidate, AFolderValidatesEveryPluginFileUnderIt) {
  namespace fs = std::filesystem;
  const std::string dir = se_test::ScratchFolder("validate_dir");
  fs::create_directories(dir + "/deeper/still");
  fs::copy_file(SE_TOVRIN_PATH, dir + "/deeper/still/b.so", fs::copy_options::overwrite_existing);
  fs::copy_file(SE_KETTRA_PATH, dir + "/a.so", fs::copy_options::overwrite_existing);
  std::ofstream(dir + "/deeper/notes.txt") << "not a plug-in\n";
  const nlohmann::json report = ValidateJson({"--include", "load/only-main-exported", dir}, 0);
  ASSERT_EQ(report["plugins"].size(), 2u);
  EXPECT_EQ(report["plugins"][0]["file"], dir + "/a.so");
  EXPECT_EQ(report["plugins"][1]["file"], dir + "/deeper/still/b.so");

  fs::create_directories(dir + "/empty");
  const se_test::CommandResult empty = RunSehost({"validate", dir + "/empty"});
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_NE(empty.err.find(dir + "/empty holds no plug-in file (*.so)"), std::string::npos)
      << empty.err;
}

// Checks run at once give the records of one after another, in table order.
TEST(SehostValidate, JobsRunChecksAtOnceWithTheSameResultsInOrder) {
  const std::vector<std::string> files = {SE_TOVRIN_PATH, Fixture("zoo_panner_loop_per_output"),
                                          Fixture("unresolved_symbol"),
                                          Fixture("single_sample_crash")};
  std::vector<std::string> args = {"--exclude", "load/timing"};
  args.insert(args.end(), files.begin(), files.end());
  const nlohmann::json one = ValidateJson(args, 1);
  args.insert(args.begin(), {"-j", "4"});
  const nlohmann::json four = ValidateJson(args, 1);
  ASSERT_EQ(one["plugins"].size(), four["plugins"].size());
  for (std::size_t p = 0; p < one["plugins"].size(); ++p) {
    const nlohmann::json& a = one["plugins"][p]["checks"];
    const nlohmann::json& b = four["plugins"][p]["checks"];
    ASSERT_EQ(a.size(), b.size()) << one["plugins"][p]["file"];
    for (std::size_t c = 0; c < a.size(); ++c) {
      EXPECT_EQ(a[c]["name"], b[c]["name"]);
      EXPECT_EQ(a[c]["result"], b[c]["result"]) << a[c]["name"];
      EXPECT_EQ(a[c]["reason"], b[c]["reason"]) << a[c]["name"];
    }
    EXPECT_EQ(one["plugins"][p]["summary"], four["plugins"][p]["summary"]);
  }
}

// One check without a child, as under a debugger: the same verdict, no protocol lines.
TEST(SehostValidate, InProcessRunsOneCheckHere) {
  const se_test::CommandResult failed =
      RunSehost({"validate", "--in-process", "--include", "process/no-allocation",
                 Fixture("allocating_block")});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.out.rfind("  FAILED     process/no-allocation          15 allocations", 0), 0u)
      << failed.out;
  EXPECT_EQ(failed.out.find("@@"), std::string::npos) << failed.out;
  const se_test::CommandResult passed =
      RunSehost({"validate", "--in-process", "--include", "process/no-allocation", SE_TOVRIN_PATH});
  EXPECT_EQ(passed.exit_status, 0) << passed.out;
  const se_test::CommandResult two =
      RunSehost({"validate", "--in-process", "--include", "process/no-*", SE_TOVRIN_PATH});
  EXPECT_EQ(two.exit_status, 2);
  EXPECT_NE(two.err.find("--in-process runs one check on one plug-in file"), std::string::npos);
}

TEST(SehostValidate, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"validate"},
      {"validate", "--repeat", "0", SE_TOVRIN_PATH},
      {"validate", "--seed", "-1", SE_TOVRIN_PATH},
      {"validate", "--timeout-ms", "-5", SE_TOVRIN_PATH},
      {"validate", "--include", "no-such-check/*", SE_TOVRIN_PATH},
      {"validate", "--no-such-option", SE_TOVRIN_PATH},
  };
  for (const auto& args : cases) {
    const se_test::CommandResult result = RunSehost(args);
    EXPECT_EQ(result.exit_status, 2) << args.back();
    EXPECT_NE(result.err, "") << args.back();
    // The range as whole numbers, not as a double's 309 digits.
    EXPECT_FALSE(std::regex_search(result.err, std::regex("[0-9]{40}"))) << result.err;
  }
  const se_test::CommandResult help = RunSehost({"validate", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const char* text : {"--seed", "--repeat", "--timeout-ms", "--junit", "Exit status"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

// Said before any check runs, so that a long run is not lost for a mistyped path.
TEST(SehostValidate, AJunitFileThatCannotBeWrittenIsAFailureThatSaysWhere) {
  const std::string junit = std::string(SE_VALIDATE_FIXTURE_DIR) + "/no-such-folder/report.xml";
  const se_test::CommandResult result =
      RunSehost({"validate", "--include", "load/*", "--junit", junit, SE_TOVRIN_PATH});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(junit + ": cannot be written"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

// The report never costs the user the plug-in it names, and leaves no temporary behind.
TEST(SehostValidate, AJunitReportReplacesNoPluginAndNoReportUntilItIsWhole) {
  const std::string folder = se_test::ScratchFolder("junit_files");
  const std::string plugin = folder + "/copy.so";
  std::filesystem::copy_file(SE_TOVRIN_PATH, plugin);
  const std::string bytes = se_test::ReadWholeFile(plugin);
  const se_test::CommandResult over =
      RunSehost({"validate", "--include", "load/*", "--junit", folder + "/./copy.so", plugin});
  EXPECT_EQ(over.exit_status, 2);
  EXPECT_NE(over.err.find("would write over " + plugin + ", a plug-in being validated"),
            std::string::npos)
      << over.err;
  EXPECT_EQ(se_test::ReadWholeFile(plugin), bytes);

  // A run that ends, even failing, replaces the old report.
  const std::string report = folder + "/report.xml";
  std::ofstream(report) << "the old report";
  const se_test::CommandResult failed =
      RunSehost({"validate", "--include", "load/*", "--junit", report, folder + "/missing.so"});
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(se_test::ReadWholeFile(report).find("<testsuites"), std::string::npos);
  EXPECT_EQ(se_test::FileNamesIn(folder), (std::vector<std::string>{"copy.so", "report.xml"}));
  std::filesystem::remove_all(folder);
}

// A file that does not load gives one failure, in the first check, with the loader's reason,
// and every other check counted as not run; nothing crashes.
TEST(SehostValidate, AFileThatDoesNotLoadFailsOnceWithTheReason) {
  const std::string missing = std::string(SE_VALIDATE_FIXTURE_DIR) + "/missing.so";
  const nlohmann::json report = ValidateJson({missing}, 1);
  ASSERT_FALSE(report.is_discarded());
  const nlohmann::json& checks = report["plugins"][0]["checks"];
  const std::vector<std::string> names = CheckNames();
  ASSERT_EQ(checks.size(), 1u) << checks;
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(checks[0]["name"], names.front());
  EXPECT_EQ(checks[0]["result"], "failed");
  EXPECT_EQ(checks[0]["reason"],
            missing + ": no such file. Check the path, or build the plug-in first.");
  const nlohmann::json& summary = report["plugins"][0]["summary"];
  EXPECT_EQ(summary["checks"], 1);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["not_run"], names.size() - 1);
  EXPECT_EQ(summary["passed"].get<int>() + summary["warnings"].get<int>() +
                summary["crashed"].get<int>() + summary["timed_out"].get<int>() +
                summary["skipped"].get<int>(),
            0);
}

TEST(SehostValidate, TextReportEndsWithSummaryAndReproducingLines) {
  const se_test::CommandResult result = RunSehost(
      {"validate", "--seed", "7", "--include", "process/no-*", Fixture("allocating_block")});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("seed 7"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("FAILED     process/no-allocation"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("passed     process/no-host-report"), std::string::npos);
  EXPECT_NE(result.out.find("Summary: 2 checks: 1 passed, 1 failed, 0 crashed, 0 timed out, 0 "
                            "skipped"),
            std::string::npos)
      << result.out;

  // The one reproducing line runs that check alone, with the same seed, and fails the same way.
  const std::size_t heading = result.out.find("Reproduce each failure alone:\n");
  ASSERT_NE(heading, std::string::npos) << result.out;
  std::istringstream rest(result.out.substr(heading));
  std::string line, reproduce;
  std::getline(rest, line);
  std::getline(rest, reproduce);
  EXPECT_NE(reproduce.find("--include process/no-allocation --seed 7"), std::string::npos)
      << reproduce;
  const se_test::CommandResult again = se_test::RunProgram("/bin/sh", {"-c", reproduce});
  EXPECT_EQ(again.exit_status, 1) << again.err;
  EXPECT_NE(again.out.find("FAILED     process/no-allocation"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Summary: 1 check: 0 passed, 1 failed"), std::string::npos) << again.out;
}

int Attribute(const se_test::XmlElement& element, const char* name) {
  auto found = element.attributes.find(name);
  return found == element.attributes.end() ? -1 : std::stoi(found->second);
}

// The JUnit file parses as XML and counts, suite by suite and case by case, what the JSON
// report of the same run says.
TEST(SehostValidate, JunitFileAgreesWithTheJsonReport) {
  const std::string folder = se_test::ScratchFolder("junit");
  const std::string junit = folder + "/validate.xml";
  const nlohmann::json report =
      ValidateJson({"--include", "process/*", "--junit", junit, Fixture("pass_through"),
                    Fixture("allocating_block"), Fixture("single_sample_crash")},
                   1);
  const auto root = se_test::XmlReader::Parse(se_test::ReadWholeFile(junit));
  ASSERT_TRUE(root) << se_test::ReadWholeFile(junit);
  EXPECT_EQ(root->name, "testsuites");
  const nlohmann::json& total = report["summary"];
  EXPECT_EQ(Attribute(*root, "tests"), total["checks"]);
  EXPECT_EQ(Attribute(*root, "failures"), total["failed"]);
  EXPECT_EQ(Attribute(*root, "errors"),
            total["crashed"].get<int>() + total["timed_out"].get<int>());
  EXPECT_GT(total["failed"].get<int>(), 0);
  EXPECT_GT(total["crashed"].get<int>(), 0);

  const auto suites = root->Children("testsuite");
  ASSERT_EQ(suites.size(), report["plugins"].size());
  const std::map<std::string, std::string> kElementOf = {
      {"failed", "failure"}, {"crashed", "error"}, {"timed_out", "error"}, {"skipped", "skipped"}};
  for (std::size_t s = 0; s < suites.size(); ++s) {
    const nlohmann::json& plugin = report["plugins"][s];
    EXPECT_EQ(suites[s]->attributes.at("name"), plugin["file"]);
    EXPECT_EQ(Attribute(*suites[s], "tests"), plugin["summary"]["checks"]);
    const auto cases = suites[s]->Children("testcase");
    ASSERT_EQ(cases.size(), plugin["checks"].size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const nlohmann::json& check = plugin["checks"][c];
      EXPECT_EQ(cases[c]->attributes.at("name"), check["name"]);
      auto element = kElementOf.find(check["result"]);
      if (check["result"] == "warning") {
        // A warning is no failure: the test case passes and says it in its output.
        ASSERT_EQ(cases[c]->children.size(), 1u) << check["name"];
        EXPECT_EQ(cases[c]->children[0]->name, "system-out") << check["name"];
      } else if (element == kElementOf.end()) {
        EXPECT_TRUE(cases[c]->children.empty()) << check["name"];
      } else {
        ASSERT_EQ(cases[c]->children.size(), 1u) << check["name"];
        EXPECT_EQ(cases[c]->children[0]->name, element->second) << check["name"];
      }
    }
  }
}

}  // namespace
