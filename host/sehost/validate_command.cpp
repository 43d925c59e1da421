// sehost validate PLUGIN...: runs every check on each plug-in, each in a child process of its
// own (this program started again with a hidden option), with a time limit.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "child_process.h"
#include "commands.h"
#include "validate_report.h"

namespace sehost {
namespace {

constexpr int kDefaultTimeoutMs = 10000;
constexpr const char* kResultMarker = "\n@@result ";
constexpr const char* kStepMarker = "\n@@step ";

struct ValidateOptions {
  std::vector<std::string> plugins;
  uint64_t seed = 1;
  int repeat = 1;
  int timeout_ms = kDefaultTimeoutMs;
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool json = false;
  std::string junit;
  bool list = false;
  std::string run_check;  // hidden: run this one check here and print its result
  std::string program;    // how the user started sehost, for the reproducing command lines
};

// Shell globbing of check names: `*` any run of characters, `?` one character.
bool GlobMatch(const char* glob, const char* name) {
  if (*glob == '\0') return *name == '\0';
  if (*glob == '*') return GlobMatch(glob + 1, name) || (*name && GlobMatch(glob, name + 1));
  if (*name == '\0') return false;
  return (*glob == '?' || *glob == *name) && GlobMatch(glob + 1, name + 1);
}

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name) {
  return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
    return GlobMatch(glob.c_str(), name.c_str());
  });
}

std::vector<const se_validate::Check*> Selected(const ValidateOptions& options) {
  std::vector<const se_validate::Check*> checks;
  for (const se_validate::Check& check : se_validate::AllChecks()) {
    if (!options.include.empty() && !MatchesAny(options.include, check.name)) continue;
    if (MatchesAny(options.exclude, check.name)) continue;
    checks.push_back(&check);
  }
  return checks;
}

std::string Quoted(const std::string& word) {
#if defined(_WIN32)
  // For cmd.exe and PowerShell alike; Windows paths hold backslashes, and never a double quote.
  const std::string plain_marks = "/\\._-+=:,@";
#else
  const std::string plain_marks = "/._-+=:,@";
#endif
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || plain_marks.find(c) != std::string::npos;
  });
  if (plain) return word;
#if defined(_WIN32)
  return "\"" + word + "\"";
#else
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string ReproduceLine(const ValidateOptions& options, const std::string& check, uint64_t seed,
                          const std::string& plugin) {
  std::string line = Quoted(options.program) + " validate --include " + Quoted(check) + " --seed " +
                     std::to_string(seed);
  if (options.timeout_ms != kDefaultTimeoutMs) {
    line += " --timeout-ms " + std::to_string(options.timeout_ms);
  }
  return line + " " + Quoted(plugin);
}

// The text after the last `marker` line in `output`, up to the end of that line.
std::string LastMarked(const std::string& output, const char* marker) {
  const std::size_t at = output.rfind(marker);
  if (at == std::string::npos) return "";
  const std::size_t start = at + std::char_traits<char>::length(marker);
  return output.substr(start, output.find('\n', start) - start);
}

// The last line the child printed itself (a plug-in's or the C library's message, such as a
// failed assertion), shortened, or "".
std::string LastOwnLine(const std::string& output) {
  std::istringstream lines(output);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.rfind("@@", 0) != 0) last = line;
  }
  constexpr std::size_t kLongest = 160;
  if (last.size() > kLongest) last = last.substr(0, kLongest) + "...";
  return last.empty() ? "" : "; it printed: " + last;
}

CheckRecord RunOne(const ValidateOptions& options, const se_validate::Check& check,
                   const std::string& plugin, uint64_t seed) {
  CheckRecord record;
  record.name = check.name;
  record.description = check.description;
  record.seed = seed;
  const std::vector<std::string> argv = {se_host::CurrentExecutablePath(),
                                         "validate",
                                         "--run-check",
                                         check.name,
                                         "--seed",
                                         std::to_string(seed),
                                         plugin};
  const se_host::ChildOutcome child =
      se_host::RunChildProcess(argv, std::chrono::milliseconds(options.timeout_ms));
  record.milliseconds = static_cast<double>(child.elapsed.count());
  const std::string step = LastMarked(child.output, kStepMarker);
  const std::string where = step.empty() ? "" : " while " + step;
  const std::size_t marked = child.output.rfind(kResultMarker);

  switch (child.kind) {
    case se_host::ChildOutcome::Kind::kNotStarted:
      record.outcome = Outcome::kFailed;
      record.reason = child.error;
      break;
    case se_host::ChildOutcome::Kind::kTimedOut:
      record.outcome = Outcome::kTimedOut;
      record.reason = "no result after " + std::to_string(options.timeout_ms) + " ms" + where +
                      LastOwnLine(child.output);
      break;
    case se_host::ChildOutcome::Kind::kKilledBySignal:
      record.outcome = Outcome::kCrashed;
      record.signal = child.signal_name;
      record.reason = "killed by " + child.signal_name + where + LastOwnLine(child.output);
      break;
    case se_host::ChildOutcome::Kind::kExited:
      if (marked == std::string::npos) {
        record.outcome = Outcome::kFailed;
        record.reason = "the check process exited with status " + std::to_string(child.exit_code) +
                        " before giving a result" + where + " (does the module call exit?)" +
                        LastOwnLine(child.output);
        break;
      }
      const std::string verdict = LastMarked(child.output, kResultMarker);
      const std::size_t reason_start = child.output.find('\n', marked + 1 + 1);
      std::string reason =
          reason_start == std::string::npos ? std::string() : child.output.substr(reason_start + 1);
      while (!reason.empty() && reason.back() == '\n') reason.pop_back();
      record.reason = reason;
      record.outcome = verdict == "passed"    ? Outcome::kPassed
                       : verdict == "skipped" ? Outcome::kSkipped
                                              : Outcome::kFailed;
      break;
  }
  if (IsBad(record.outcome)) record.reproduce = ReproduceLine(options, check.name, seed, plugin);
  return record;
}

// Runs a check once per seed; reports the first run that did not pass, else the first run.
CheckRecord RunRepeated(const ValidateOptions& options, const se_validate::Check& check,
                        const std::string& plugin) {
  const int runs = check.uses_seed ? options.repeat : 1;
  CheckRecord first;
  double total_ms = 0;
  for (int run = 0; run < runs; ++run) {
    CheckRecord record = RunOne(options, check, plugin, options.seed + static_cast<uint64_t>(run));
    total_ms += record.milliseconds;
    record.runs = run + 1;
    if (run == 0) first = record;
    if (IsBad(record.outcome)) {
      record.milliseconds = total_ms;
      return record;
    }
  }
  first.runs = runs;
  first.milliseconds = total_ms;
  if (runs > 1 && first.outcome == Outcome::kPassed) {
    first.reason += " (" + std::to_string(runs) + " seeds)";
  }
  return first;
}

// The child's side: one check on one plug-in, the result after a marker line.
int RunCheckHere(const ValidateOptions& options) {
  const se_validate::Check* check = se_validate::FindCheck(options.run_check);
  if (!check || options.plugins.size() != 1) {
    std::cerr << "sehost validate: --run-check needs a known check name and one plug-in\n";
    return kExitUsage;
  }
  se_validate::CheckResult result;
  try {
    result = check->run({options.plugins.front(), options.seed});
  } catch (const std::exception& exception) {
    // Not the module's crash: either it let a C++ exception out through the boundary, or
    // sehost itself met a case it does not handle. Either way, say it rather than abort.
    result.verdict = se_validate::Verdict::kFailed;
    result.reason = std::string("an exception reached sehost (") + exception.what() +
                    "): a module must let no exception out of its entries; if it does not, "
                    "this is a fault of sehost's";
  }
  const char* verdict = result.verdict == se_validate::Verdict::kPassed    ? "passed"
                        : result.verdict == se_validate::Verdict::kSkipped ? "skipped"
                                                                           : "failed";
  std::cout << std::flush;
  std::cout << kResultMarker << verdict << "\n" << result.reason << "\n" << std::flush;
  return result.verdict == se_validate::Verdict::kFailed ? kExitFailure : kExitOk;
}

void ListChecks() {
  for (const se_validate::Check& check : se_validate::AllChecks()) {
    char name[40];
    std::snprintf(name, sizeof name, "%-30s", check.name);
    std::cout << name << " " << check.description << "\n";
  }
}

int JunitUnwritable(const std::string& path) {
  std::cerr << "sehost validate: " << path
            << ": cannot be written. Check that its folder exists and is writable.\n";
  return kExitFailure;
}

int RunValidate(ValidateOptions& options) {
  if (options.list) {
    ListChecks();
    return kExitOk;
  }
  if (options.plugins.empty()) {
    std::cerr << "sehost validate: name at least one plug-in file (or --list the checks)\n";
    return kExitUsage;
  }
  if (!options.run_check.empty()) return RunCheckHere(options);

  const std::vector<const se_validate::Check*> checks = Selected(options);
  if (checks.empty()) {
    std::cerr << "sehost validate: --include and --exclude leave no check to run; "
                 "'sehost validate --list' names them all\n";
    return kExitUsage;
  }
  // Opened before the checks run, so that a path that cannot be written costs no time.
  std::ofstream junit;
  if (!options.junit.empty()) {
    junit.open(options.junit, std::ios::binary);
    if (!junit) return JunitUnwritable(options.junit);
  }
  std::ostream& text = options.json ? std::cerr : std::cout;
  std::vector<PluginRecord> plugins;
  for (const std::string& plugin : options.plugins) {
    if (!options.json) PrintHeader(text, plugin, options.seed, options.repeat);
    PluginRecord record{plugin, {}};
    for (const se_validate::Check* check : checks) {
      record.checks.push_back(RunRepeated(options, *check, plugin));
      if (!options.json) PrintCheckLine(text, record.checks.back());
    }
    if (!options.json) PrintPluginSummary(text, record);
    plugins.push_back(std::move(record));
    if (!options.json && plugins.size() < options.plugins.size()) text << "\n";
  }
  if (options.json) {
    std::cout << JsonReport(plugins, options.seed, options.repeat, options.timeout_ms);
  } else {
    PrintTotal(text, plugins);
  }
  if (!options.junit.empty()) {
    junit << JunitReport(plugins);
    junit.close();
    if (!junit) return JunitUnwritable(options.junit);
  }
  bool good = true;
  for (const PluginRecord& plugin : plugins) good = good && TallyOf(plugin).AllGood();
  return good ? kExitOk : kExitFailure;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int& status, const std::string& program) {
  auto options = std::make_shared<ValidateOptions>();
  options->program = program;
  CLI::App* validate = app.add_subcommand(
      "validate",
      "Run a battery of checks on plug-ins, each check in a child process with a time limit.");
  validate->add_option("PLUGIN", options->plugins, "Plug-in library files");
  validate
      ->add_option("--seed", options->seed,
                   "Seed of the random inputs, block splits and clocks (default 1)")
      ->check(SeedNumber());
  validate
      ->add_option("--repeat", options->repeat,
                   "Run each randomised check with this many seeds, from --seed on")
      ->check(CLI::PositiveNumber);
  validate
      ->add_option("--timeout-ms", options->timeout_ms,
                   "Time limit of each check, in milliseconds (default 10000)")
      ->check(CLI::PositiveNumber);
  // One glob per occurrence, so that the plug-in files after it stay positional.
  validate
      ->add_option("--include", options->include,
                   "Run only the checks whose names match this glob (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  validate
      ->add_option("--exclude", options->exclude,
                   "Leave out the checks whose names match this glob (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  validate->add_flag("--json", options->json, "Print one JSON object instead of the text");
  validate->add_option("--junit", options->junit, "Also write the results as JUnit XML here");
  validate->add_flag("--list", options->list, "List the checks and what each one checks");
  validate->add_option("--run-check", options->run_check)->group("");
  validate->footer(
      "Each check reports passed, failed, crashed (with the signal), timed out or skipped.\n"
      "Exit status: 0 when nothing failed, crashed or timed out; 1 otherwise; 2 usage error.");
  validate->callback([options, &status] { status = RunValidate(*options); });
}

}  // namespace sehost
