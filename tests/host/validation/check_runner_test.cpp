// The runner of `sehost validate`: which checks a run selects, what a child's ending and output
// make of a check, repeats over seeds, and the command line that runs a failure again. The
// children here are scripted; tests/sehost runs real ones.
#include "check_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell_quote.h"

namespace {

using se_host::ChildOutcome;
using se_validate::Check;
using se_validate::CheckRecord;
using se_validate::Outcome;

// Puts the seed into the reason, so a test can see which seed reached the check, and a line break,
// so it can see that a reason of several lines survives.
se_validate::CheckResult FailsOnTwoLines(const se_validate::CheckContext& context) {
  return se_validate::Failed("seed " + std::to_string(context.seed) + "\nsecond line");
}

constexpr auto kFailure = se_validate::Severity::kFailure;
constexpr auto kWarning = se_validate::Severity::kWarning;
constexpr auto kPractice = se_validate::Origin::kPractice;

// The tests pick rows by index, so their order matters. The boolean marks a check with random
// inputs: only such a check is repeated over seeds, which is why row 1 serves the repeat test and
// row 0 the single run.
const std::vector<Check> kTable = {
    {"load/timing", "", FailsOnTwoLines, nullptr, false, kFailure, kPractice},
    {"process/no-allocation", "", FailsOnTwoLines, nullptr, true, kFailure, kPractice},
    {"process/no-host-report", "", FailsOnTwoLines, nullptr, true, kFailure, kPractice},
    {"status/honesty", "", FailsOnTwoLines, nullptr, true, kWarning, kPractice},
};

std::vector<std::string> Names(const std::vector<const Check*>& checks) {
  std::vector<std::string> names;
  for (const Check* check : checks) names.push_back(check->name);
  return names;
}

TEST(CheckRunner, SelectsByIncludeAndExcludeGlobsInTableOrder) {
  using Names_ = std::vector<std::string>;
  const struct {
    Names_ include, exclude, expected;
  } kCases[] = {
      {{},
       {},
       {"load/timing", "process/no-allocation", "process/no-host-report", "status/honesty"}},
      {{"process/no-*"}, {}, {"process/no-allocation", "process/no-host-report"}},
      {{"status/*", "load/*"}, {}, {"load/timing", "status/honesty"}},
      {{}, {"*/no-*", "load/?iming"}, {"status/honesty"}},
      {{"process/*"}, {"*host*"}, {"process/no-allocation"}},
      {{"process"}, {}, {}},
      {{"*"}, {"*"}, {}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Names(se_validate::SelectChecks(kTable, c.include, c.exclude)), c.expected);
  }
  // `*` may stand for no characters at all, while `?` needs exactly one.
  EXPECT_TRUE(se_validate::GlobMatch("*", ""));
  EXPECT_FALSE(se_validate::GlobMatch("?", ""));
  // A match has to allow for a `b` that comes too early: the text has two, and the second `*` can
  // take `Yb` to reach the final `c`. In the next line the match fails because `/c` is left over
  // after the pattern ends.
  EXPECT_TRUE(se_validate::GlobMatch("a*b*c", "aXbYbc"));
  EXPECT_FALSE(se_validate::GlobMatch("a*b", "ab/c"));
}

ChildOutcome Exited(int status, std::string output) {
  ChildOutcome child;
  child.kind = ChildOutcome::Kind::kExited;
  child.exit_code = status;
  child.output = std::move(output);
  return child;
}

// A runner whose children end as scripted, in turn; it keeps the arguments each was given.
struct ScriptedChildren {
  // Used up one per start, in order, whichever check the child was started for.
  std::vector<ChildOutcome> endings;
  std::vector<std::vector<std::string>> started;
  // The starter holds a pointer to this object, so the object must outlive it and must not move
  // while it is in use.
  se_validate::ChildStarter Starter() {
    return [this](const std::vector<std::string>& argv, std::chrono::milliseconds) {
      started.push_back(argv);
      // The push comes first, so size() - 1 is the index of this very start. at() throws if the
      // runner starts more children than were scripted, so an extra start can't pass unnoticed.
      return endings.at(started.size() - 1);
    };
  }
};

// The two paths differ on purpose: `program` appears in the line shown for reproducing a failure,
// `executable` is what gets started. Tests that leave the seed alone rely on its default of 1.
se_validate::RunSettings Settings() {
  se_validate::RunSettings settings;
  settings.program = "./bin/sehost";
  settings.executable = "/abs/sehost";
  return settings;
}

TEST(CheckRunner, WhatTheChildPrintsAndHowItEndsMakeTheRecord) {
  // The child's own printing comes through: what RunCheckAndPrint writes is what the parent reads.
  std::ostringstream printed;
  // Ordinary output ahead of the markers must not end up in the reason, which the first case below
  // expects to be just the check's two lines.
  printed << "the module's own line\n";
  se_validate::RunCheckAndPrint(kTable[0], {"x.so", 7}, printed);

  ChildOutcome crashed;
  crashed.kind = ChildOutcome::Kind::kKilledBySignal;
  crashed.signal_name = "SIGSEGV";
  // Two steps are announced, and the reason must name the later one, where the child died. The
  // text between the markers is quoted as the child's own output, with the marker lines left out.
  crashed.output = "\n@@step opening\nassert failed: x\n\n@@step running blocks\n";
  ChildOutcome hung;
  hung.kind = ChildOutcome::Kind::kTimedOut;
  hung.output = "\n@@step running blocks\n";
  ChildOutcome not_started;
  // The kind keeps its default here; the error text alone becomes the reason.
  not_started.error = "cannot start /abs/sehost: no such file";

  // A result marker decides the outcome and the text after it is the reason, trimmed of trailing
  // newlines. Without a marker the ending decides, and even an exit by the child itself counts as
  // a failure. The newline before each marker puts it at the start of a line even when the module
  // left its own line unfinished.
  const struct {
    ChildOutcome child;
    Outcome outcome;
    std::string reason;
  } kCases[] = {
      {Exited(1, printed.str()), Outcome::kFailed, "seed 7\nsecond line"},
      {Exited(0, "\n@@step a\n\n@@result passed\nall fine\n\n"), Outcome::kPassed, "all fine"},
      {Exited(0, "\n@@result skipped\nno input\n"), Outcome::kSkipped, "no input"},
      {crashed, Outcome::kCrashed,
       "killed by SIGSEGV while running blocks; it printed: assert failed: x"},
      {hung, Outcome::kTimedOut, "no result after 250 ms while running blocks"},
      {Exited(3, "bye\n"), Outcome::kFailed,
       "the check process exited with status 3 before giving a result (does the module call "
       "exit?); it printed: bye"},
      {not_started, Outcome::kFailed, "cannot start /abs/sehost: no such file"},
  };
  se_validate::RunSettings settings = Settings();
  // Not the default, so the limit must show up both in the reason of the hung child and as
  // `--timeout-ms` in the reproducing line; the tests that keep the default expect no such option.
  settings.timeout_ms = 250;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reason);
    ScriptedChildren children{{c.child}, {}};
    const CheckRecord record =
        se_validate::RunInChildren(settings, kTable[0], "my plugin.so", children.Starter());
    EXPECT_EQ(record.outcome, c.outcome);
    EXPECT_EQ(record.reason, c.reason);
    EXPECT_EQ(record.signal, c.outcome == Outcome::kCrashed ? "SIGSEGV" : "");
    // The file name has a space, and its quoting depends on the platform's shell, so the expected
    // line is built with ShellQuoted. Passed and skipped checks get no line.
    EXPECT_EQ(record.reproduce, se_validate::IsBad(c.outcome)
                                    ? "./bin/sehost validate --include load/timing --seed 1 "
                                      "--timeout-ms 250 " +
                                          se_host::ShellQuoted("my plugin.so")
                                    : "");
    ASSERT_EQ(children.started.size(), 1u);
    // The child gets its arguments as a list, so the file name stays unquoted here. The time limit
    // is absent because the starter receives it as a separate parameter.
    EXPECT_EQ(children.started[0],
              (std::vector<std::string>{"/abs/sehost", "validate", "--run-check", "load/timing",
                                        "--seed", "1", "my plugin.so"}));
  }
}

TEST(CheckRunner, RepeatsRandomisedChecksOverSeedsAndReportsTheFirstBadRun) {
  se_validate::RunSettings settings = Settings();
  // Three repeats from seed 5 use the seeds 5, 6 and 7.
  settings.seed = 5;
  settings.repeat = 3;
  const ChildOutcome pass = Exited(0, "\n@@result passed\nfine\n");
  {
    // The third ending must stay unused: the run with seed 6 fails and ends the series.
    ScriptedChildren children{{pass, Exited(1, "\n@@result failed\nwrong\n"), pass}, {}};
    const CheckRecord record =
        se_validate::RunInChildren(settings, kTable[1], "a.so", children.Starter());
    EXPECT_EQ(children.started.size(), 2u) << "stops at the first bad seed";
    EXPECT_EQ(record.outcome, Outcome::kFailed);
    EXPECT_EQ(record.seed, 6u);
    EXPECT_EQ(record.runs, 2);
    // Names the failing seed 6 and leaves out any repeat count, so the line runs just the one
    // failing case again.
    EXPECT_EQ(record.reproduce,
              "./bin/sehost validate --include process/no-allocation --seed 6 a.so");
  }
  {
    ScriptedChildren children{{pass, pass, pass}, {}};
    const CheckRecord record =
        se_validate::RunInChildren(settings, kTable[1], "a.so", children.Starter());
    EXPECT_EQ(children.started.size(), 3u);
    // Index 5 is the value after `--seed`; the third run gets 5 + 2 = 7.
    EXPECT_EQ(children.started[2][5], "7");
    EXPECT_EQ(record.outcome, Outcome::kPassed);
    // When all runs pass there is no seed to single out, so the record keeps the first one.
    EXPECT_EQ(record.seed, 5u);
    EXPECT_EQ(record.reason, "fine (3 seeds)");
  }
  {
    // A check without random inputs runs once whatever --repeat says.
    ScriptedChildren children{{pass, pass, pass}, {}};
    se_validate::RunInChildren(settings, kTable[0], "a.so", children.Starter());
    EXPECT_EQ(children.started.size(), 1u);
  }
}

TEST(CheckRunner, AWarningCheckThatFailsWarnsUnlessStrict) {
  const ChildOutcome failed = Exited(1, "\n@@result failed\nslow\n");
  se_validate::RunSettings settings = Settings();
  // Both runs below share this script: the lenient one takes the first ending, the strict one the
  // second.
  ScriptedChildren children{{failed, failed}, {}};
  const CheckRecord warned =
      se_validate::RunInChildren(settings, kTable[3], "a.so", children.Starter());
  EXPECT_EQ(warned.outcome, Outcome::kWarning);
  EXPECT_EQ(warned.severity, "warning");
  settings.strict = true;
  const CheckRecord strict =
      se_validate::RunInChildren(settings, kTable[3], "a.so", children.Starter());
  EXPECT_EQ(strict.outcome, Outcome::kFailed);
  EXPECT_EQ(strict.reason, "slow (a warning, made a failure by --strict)");
  // `--strict` has to be in the line, or running it again would give only a warning.
  EXPECT_EQ(strict.reproduce,
            "./bin/sehost validate --include status/honesty --seed 1 --strict a.so");
}

// A file that does not load fails once, said as the first check of a module or of warning
// severity; a failing check of the file itself does not stop the others, a failing loading
// check does.
TEST(CheckRunner, AFileThatDoesNotLoadFailsOnceAndTheRestIsNotRun) {
  // These come from the program's real table, not kTable, because RunPlugin treats checks of the
  // file and checks of a loaded module differently.
  const std::vector<const Check*> checks = {se_validate::FindCheck("load/only-main-exported"),
                                            se_validate::FindCheck("describe/stable"),
                                            se_validate::FindCheck("status/honesty")};
  const ChildOutcome pass = Exited(0, "\n@@result passed\nfine\n");
  const ChildOutcome no_load = Exited(1, "\n@@result failed\nx.so: pin list never ends\n");
  std::vector<std::string> printed;
  // Collects names through all the RunPlugin calls that share it, so its contents are compared
  // before the second call adds more.
  auto done = [&](const CheckRecord& record) { printed.push_back(record.name); };

  // The first ending goes to load/only-main-exported, which looks at the file itself and so
  // doesn't stop the run. The second goes to the probe that comes before the first check needing a
  // loaded module.
  ScriptedChildren broken{{no_load, no_load}, {}};
  const se_validate::PluginRecord failed =
      se_validate::RunPlugin(Settings(), checks, "x.so", done, broken.Starter());
  ASSERT_EQ(failed.checks.size(), 2u);
  EXPECT_EQ(broken.started[1][3], "load/probe");
  // The probe's failure is recorded under the check it was run for, so the report and the
  // reproducing line name a check the user selected and not the internal probe.
  EXPECT_EQ(failed.checks[1].name, "describe/stable");
  EXPECT_EQ(failed.checks[1].reason, "x.so: pin list never ends");
  EXPECT_EQ(failed.checks[1].reproduce,
            "./bin/sehost validate --include describe/stable --seed 1 x.so");
  // Only status/honesty is left over; describe/stable counts as run because it carries the probe's
  // failure.
  EXPECT_EQ(failed.not_run, 1);
  EXPECT_EQ(se_validate::TallyOf(failed).not_run, 1);
  EXPECT_EQ(printed, (std::vector<std::string>{"load/only-main-exported", "describe/stable"}));

  // Three checks need four endings, because the probe takes one. A probe that passes leaves no
  // record, hence three records below.
  ScriptedChildren loads{{pass, pass, pass, pass}, {}};
  const se_validate::PluginRecord passed =
      se_validate::RunPlugin(Settings(), checks, "x.so", done, loads.Starter());
  EXPECT_EQ(loads.started.size(), 4u) << "the probe once, then each check";
  EXPECT_EQ(passed.checks.size(), 3u);
  EXPECT_EQ(passed.not_run, 0);

  const std::vector<const Check*> from_loading = {se_validate::FindCheck("load/immediate-binding"),
                                                  se_validate::FindCheck("load/timing")};
  // With a single ending scripted, any further start would throw, so this also shows that no probe
  // follows a failed loading check.
  ScriptedChildren unloadable{{no_load}, {}};
  EXPECT_EQ(
      se_validate::RunPlugin(Settings(), from_loading, "x.so", done, unloadable.Starter()).not_run,
      1);

  // A check of warning severity alone still fails a file that does not load.
  ScriptedChildren timing_alone{{no_load}, {}};
  const se_validate::PluginRecord timed = se_validate::RunPlugin(
      Settings(), {se_validate::FindCheck("load/timing")}, "x.so", done, timing_alone.Starter());
  // The probe runs first even for a lone check. Its failure is reported as load/timing but as a
  // real failure, not softened to a warning.
  EXPECT_EQ(timing_alone.started[0][3], "load/probe");
  ASSERT_EQ(timed.checks.size(), 1u);
  EXPECT_EQ(timed.checks[0].outcome, Outcome::kFailed);
  EXPECT_EQ(timed.checks[0].name, "load/timing");
}

TEST(CheckRunner, ACheckOfAModuleFailsWithTheReasonWhenThePluginCannotLoad) {
  // Only the function that takes a loaded module is set. It would pass if called, so a failed
  // verdict shows that the load was tried first and stopped the check.
  const Check of_module = {"x/y",
                           "",
                           nullptr,
                           [](const se_validate::Subject&, const se_validate::CheckContext&) {
                             return se_validate::Passed("never reached");
                           },
                           false,
                           kFailure,
                           kPractice};
  const se_validate::CheckResult result =
      se_validate::RunCheck(of_module, {"/no/such/plugin.so", 1});
  EXPECT_EQ(result.verdict, se_validate::Verdict::kFailed);
  // The reason must name the file; the rest of the message is left open, as the loader's wording
  // varies by platform.
  EXPECT_NE(result.reason.find("/no/such/plugin.so"), std::string::npos) << result.reason;
}

}  // namespace
