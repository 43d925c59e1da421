// Runs the checks of `sehost validate`, each in a child process of its own: which checks a
// run selects, the child's side (one check, its steps and its result printed after marker
// lines), the parent's side (starting the child with a time limit and reading what it printed,
// once per seed), and the command line that runs one check again alone.
#ifndef SE_HOST_VALIDATION_CHECK_RUNNER_H
#define SE_HOST_VALIDATION_CHECK_RUNNER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "check.h"
#include "child_process.h"
#include "validation_report.h"

namespace se_validate {

constexpr int kDefaultTimeoutMs = 10000;

// The hidden option that makes sehost run one check as a child: `sehost validate --run-check
// NAME --seed S PLUGIN`.
constexpr const char* kRunCheckOption = "--run-check";

// Shell globbing of check names: `*` any run of characters, `?` one character.
bool GlobMatch(const std::string& glob, const std::string& name);

// The checks whose names match one of `include` (all when it is empty) and none of `exclude`,
// in table order.
std::vector<const Check*> SelectChecks(const std::vector<Check>& checks,
                                       const std::vector<std::string>& include,
                                       const std::vector<std::string>& exclude);

// Runs one check in this process: a check of a module gets the plug-in loaded first, and fails
// with the reason when it cannot be. An exception that reaches here is a failure that says so.
CheckResult RunCheck(const Check& check, const CheckContext& context);

// The child's side: runs `check` and prints its result to `out` after the result marker.
CheckResult RunCheckAndPrint(const Check& check, const CheckContext& context, std::ostream& out);

struct RunSettings {
  uint64_t seed = 1;
  int repeat = 1;  // seeds from `seed` on, for randomised checks
  int timeout_ms = kDefaultTimeoutMs;
  std::string program;     // how the user started sehost, for the reproducing command lines
  std::string executable;  // what the children run: this program's path
  bool strict = false;     // warnings count as failures
  int jobs = 1;            // checks run at once, each in its own child
};

// Starts a child with these arguments and time limit; se_host::RunChildProcess but in tests.
using ChildStarter = std::function<se_host::ChildOutcome(const std::vector<std::string>& argv,
                                                         std::chrono::milliseconds time_limit)>;

// The parent's side: runs `check` on `plugin` in a child, once per seed for a randomised check.
// Answers the first run that did not pass, else the first run, with the time of all of them.
CheckRecord RunInChildren(const RunSettings& settings, const Check& check,
                          const std::string& plugin,
                          const ChildStarter& start = se_host::RunChildProcess);

// The check that loads the file as a host does; when it fails, nothing else can be checked.
constexpr const char* kLoadingCheck = "load/immediate-binding";

// Runs `checks` on one plug-in in table order, calling `done` with each record as it comes. A
// file that does not load gives one failure and the checks after it are counted as not run:
// the failure of the loading check, or, before the first check of a module, the loading
// probe's, said as that check's.
PluginRecord RunPlugin(const RunSettings& settings, const std::vector<const Check*>& checks,
                       const std::string& plugin,
                       const std::function<void(const CheckRecord&)>& done,
                       const ChildStarter& start = se_host::RunChildProcess);

// The command line that runs `check` alone with `seed`, quoted for this platform's shell.
std::string ReproduceLine(const RunSettings& settings, const std::string& check, uint64_t seed,
                          const std::string& plugin);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_CHECK_RUNNER_H
