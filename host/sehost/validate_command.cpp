// sehost validate PLUGIN...: runs every check on each plug-in, each in a child process of its
// own (this program started again with a hidden option), with a time limit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "atomic_output_file.h"
#include "check.h"
#include "check_runner.h"
#include "child_process.h"
#include "commands.h"
#include "plugin_files.h"
#include "validation_report.h"

namespace sehost {
namespace {

// The command-line parser writes straight into these fields through the references bound in
// AddValidateCommand. Two members of run are filled by code instead: program when the command is
// set up, and executable just before the checks start.
struct ValidateOptions {
  std::vector<std::string> plugins;
  se_validate::RunSettings run;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool json = false;
  std::string junit;
  bool list = false;
  std::string run_check;  // hidden: run this one check here and print its result
  bool in_process = false;
};

// The child's side: one check on one plug-in.
int RunCheckHere(const ValidateOptions& options) {
  // An unknown check name gives null, which is refused here together with any number of plug-ins
  // other than one.
  const se_validate::Check* check = se_validate::FindCheck(options.run_check);
  if (!check || options.plugins.size() != 1) {
    std::cerr << "sehost validate: --run-check needs a known check name and one plug-in\n";
    return kExitUsage;
  }
  const se_validate::CheckResult result =
      se_validate::RunCheckAndPrint(*check, {options.plugins.front(), options.run.seed}, std::cout);
  // A skipped check exits like a passed one. Severity plays no part here: a failed check of
  // warning severity also exits with kExitFailure.
  return result.verdict == se_validate::Verdict::kFailed ? kExitFailure : kExitOk;
}

// Each check's name, what it says when it does not pass, where its rule comes from, and what
// it checks.
// One check here, without a child, so that a debugger sees the module's faults where they are.
int RunInProcess(const std::vector<const se_validate::Check*>& checks,
                 const std::vector<std::string>& files, const ValidateOptions& options) {
  // Counts files after folders have been searched and checks after the globs have been applied, so
  // one folder holding two plug-ins is refused here.
  if (checks.size() != 1 || files.size() != 1) {
    std::cerr << "sehost validate: --in-process runs one check on one plug-in file; "
              << checks.size() << " checks and " << files.size()
              << " files are selected (narrow them with --include)\n";
    return kExitUsage;
  }
  const se_validate::Check& check = *checks.front();
  const se_validate::CheckResult result =
      se_validate::RunCheck(check, {files.front(), options.run.seed});
  se_validate::CheckRecord record;
  record.name = check.name;
  // Severity matters only once the verdict is neither passed nor skipped. A failed check of
  // warning severity is recorded as a warning, or as a failure with --strict.
  record.outcome = result.verdict == se_validate::Verdict::kPassed ? se_validate::Outcome::kPassed
                   : result.verdict == se_validate::Verdict::kSkipped
                       ? se_validate::Outcome::kSkipped
                   : check.severity == se_validate::Severity::kWarning && !options.run.strict
                       ? se_validate::Outcome::kWarning
                       : se_validate::Outcome::kFailed;
  record.reason = result.reason;
  se_validate::PrintCheckLine(std::cout, record);
  return se_validate::IsBad(record.outcome) ? kExitFailure : kExitOk;
}

void ListChecks() {
  for (const se_validate::Check& check : se_validate::AllChecks()) {
    // The padded columns take 30 + 1 + 7 + 1 + 9 = 48 characters and the terminator one more. A
    // longer name pushes the columns right, and snprintf cuts the line at 63 characters rather
    // than overrunning the array.
    char head[64];
    std::snprintf(head, sizeof head, "%-30s %-7s %-9s", check.name,
                  se_validate::SeverityWord(check.severity), se_validate::OriginWord(check.origin));
    std::cout << head << " " << check.description << "\n";
  }
}

// Shared by the two moments the report can fail: creating the output file before the checks, and
// writing or committing it after them.
int JunitUnwritable(const std::string& path) {
  std::cerr << "sehost validate: " << path
            << ": cannot be written. Check that its folder exists and is writable.\n";
  return kExitFailure;
}

// Settles the modes in a fixed order: --list needs no plug-in, the hidden single check comes next,
// then files and checks are selected, and only then does a run start, in this process or through
// RunPlugin. The returned value becomes the exit status.
int RunValidate(ValidateOptions& options) {
  if (options.list) {
    ListChecks();
    return kExitOk;
  }
  if (options.plugins.empty()) {
    std::cerr << "sehost validate: name at least one plug-in file (or --list the checks)\n";
    return kExitUsage;
  }
  // Handled before the folder search and the globs, so the child takes its one path exactly as
  // given.
  if (!options.run_check.empty()) return RunCheckHere(options);
  std::vector<std::string> files;
  std::string error;
  if (!se_validate::PluginFiles(options.plugins, &files, &error)) {
    std::cerr << "sehost validate: " << error << "\n";
    return kExitFailure;
  }

  const std::vector<const se_validate::Check*> checks =
      se_validate::SelectChecks(se_validate::AllChecks(), options.include, options.exclude);
  if (checks.empty()) {
    std::cerr << "sehost validate: --include and --exclude leave no check to run; "
                 "'sehost validate --list' names them all\n";
    return kExitUsage;
  }
  if (options.in_process) return RunInProcess(checks, files, options);
  // Made before the checks run, so that a path that cannot be written costs no time; the old
  // report stays until the new one is whole.
  std::unique_ptr<se_host::AtomicOutputFile> junit;
  if (!options.junit.empty()) {
    for (const std::string& plugin : files) {
      std::error_code ignored;
      // Compares the files themselves rather than their spelling, so a relative path or a link to
      // the plug-in is caught too. When the report does not exist yet the call sets the error code
      // and answers false, which is the ordinary case and lets the run go on.
      if (std::filesystem::equivalent(options.junit, plugin, ignored)) {
        std::cerr << "sehost validate: --junit " << options.junit << " would write over " << plugin
                  << ", a plug-in being validated; write the report to another file\n";
        return kExitUsage;
      }
    }
    junit = se_host::AtomicOutputFile::Create(options.junit, &error);
    if (!junit) return JunitUnwritable(options.junit);
  }
  // With --json standard output carries the JSON object alone; the progress lines below are
  // skipped in that mode.
  std::ostream& text = options.json ? std::cerr : std::cout;
  options.run.executable = se_host::CurrentExecutablePath();
  std::vector<se_validate::PluginRecord> plugins;
  for (const std::string& plugin : files) {
    if (!options.json) se_validate::PrintHeader(text, plugin, options.run.seed, options.run.repeat);
    // The callback prints a check's line when RunPlugin hands over its record; the returned record
    // holds the plug-in's results for the summary and the reports.
    se_validate::PluginRecord record = se_validate::RunPlugin(
        options.run, checks, plugin, [&](const se_validate::CheckRecord& check) {
          if (!options.json) se_validate::PrintCheckLine(text, check);
        });
    if (!options.json) se_validate::PrintPluginSummary(text, record);
    plugins.push_back(std::move(record));
    // The record is already counted, so the blank line separates plug-ins without trailing the
    // last one: with three files it follows the first and the second.
    if (!options.json && plugins.size() < files.size()) text << "\n";
  }
  if (options.json) {
    std::cout << se_validate::JsonReport(plugins, options.run.seed, options.run.repeat,
                                         options.run.timeout_ms);
  } else {
    se_validate::PrintTotal(text, plugins);
  }
  if (junit) {
    // The report goes to the temporary path and is closed before the stream is tested, because
    // buffered data may fail to reach the disk only at the close. Commit runs only if that
    // succeeded. A failure here ends with kExitFailure even when every check passed.
    std::ofstream report(junit->TemporaryPath(), std::ios::binary);
    report << se_validate::JunitReport(plugins);
    report.close();
    if (!report || !junit->Commit(&error)) return JunitUnwritable(options.junit);
  }
  // One plug-in whose tally is not all good decides the status for the whole run. The strict
  // setting is not consulted here, having gone to RunPlugin with options.run.
  bool good = true;
  for (const se_validate::PluginRecord& plugin : plugins) {
    good = good && se_validate::TallyOf(plugin).AllGood();
  }
  return good ? kExitOk : kExitFailure;
}

}  // namespace

// Parsing happens after this function has returned, so the options live in a shared_ptr that the
// callback holds by value; the option bindings refer into that same object. The status is captured
// by reference and must outlive the parse.
void AddValidateCommand(CLI::App& app, int& status, const std::string& program) {
  auto options = std::make_shared<ValidateOptions>();
  options->run.program = program;
  CLI::App* validate = app.add_subcommand(
      "validate",
      "Run a battery of checks on plug-ins, each check in a child process with a time limit.");
  validate->add_option("PLUGIN", options->plugins,
                       "Plug-in library files, or folders to search for them");
  validate
      ->add_option("--seed", options->run.seed,
                   "Seed of the random inputs, block splits and clocks (default 1)")
      ->check(SeedNumber());
  // The range refuses zero and negative counts while the command line is parsed, before any check
  // starts.
  validate
      ->add_option("--repeat", options->run.repeat,
                   "Run each randomised check with this many seeds, from --seed on")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  validate
      ->add_option("--timeout-ms", options->run.timeout_ms,
                   "Time limit of each check, in milliseconds (default 10000)")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  // One glob per occurrence, so that the plug-in files after it stay positional.
  validate
      ->add_option("--include", options->include,
                   "Run only the checks whose names match this glob (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Repeated globs add up: --exclude a --exclude b x.so stores a and b here and leaves x.so as a
  // plug-in.
  validate
      ->add_option("--exclude", options->exclude,
                   "Leave out the checks whose names match this glob (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  validate->add_flag("--strict", options->run.strict,
                     "Count warnings as failures: the exit status is 1 if any check warns");
  validate
      ->add_option("-j,--jobs", options->run.jobs,
                   "Run this many checks at once, each in its own child (results in table order)")
      ->check(CLI::PositiveNumber);
  validate->add_flag("--in-process", options->in_process,
                     "Run the one check selected here, without a child process, for a debugger");
  validate->add_flag("--json", options->json, "Print one JSON object instead of the text");
  validate->add_option("--junit", options->junit, "Also write the results as JUnit XML here");
  validate->add_flag("--list", options->list, "List the checks and what each one checks");
  // An empty group name hides an option from the help text in CLI11, though it is still parsed.
  validate->add_option(se_validate::kRunCheckOption, options->run_check)->group("");
  validate->footer(
      "Each check reports passed, warning, failed, crashed (with the signal), timed out or "
      "skipped.\n"
      "--list gives each check's severity (failure or warning) and where its rule comes from.\n"
      "Exit status: 0 when nothing failed, crashed or timed out (nor warned, with --strict); 1 "
      "otherwise; 2 usage error.");
  validate->callback([options, &status] { status = RunValidate(*options); });
}

}  // namespace sehost
