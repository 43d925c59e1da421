// One check of `sehost validate`: a name usable in globs, a one-line description and the
// function that runs it on one plug-in file, inside a child process of its own.
#ifndef SE_HOST_VALIDATION_CHECK_H
#define SE_HOST_VALIDATION_CHECK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace se_validate {

class Subject;

enum class Verdict { kPassed, kFailed, kSkipped };

struct CheckResult {
  Verdict verdict = Verdict::kFailed;
  std::string reason;  // short, one line: what was seen
};

inline CheckResult Passed(std::string reason) { return {Verdict::kPassed, std::move(reason)}; }
inline CheckResult Failed(std::string reason) { return {Verdict::kFailed, std::move(reason)}; }
inline CheckResult Skipped(std::string reason) { return {Verdict::kSkipped, std::move(reason)}; }

struct CheckContext {
  std::string plugin;
  uint64_t seed = 1;
};

// A check of the file itself, which loads it (or reads it) in its own way.
using FileCheck = CheckResult (*)(const CheckContext&);
// A check of a module, given the plug-in loaded and a first module described; the runner
// fails the check with the reason when the plug-in cannot be loaded.
using ModuleCheck = CheckResult (*)(const Subject&, const CheckContext&);

// What a check that does not pass says: a rule broken, or something the boundary allows but
// that is almost always a mistake, or that the real host never asks of a module.
enum class Severity { kFailure, kWarning };
const char* SeverityWord(Severity severity);  // "failure", "warning"

// Where the rule a check holds a module to comes from.
enum class Origin {
  kBoundary,  // the boundary's records and requests
  kRealTime,  // what a host's audio thread needs
  kPractice,  // good practice
};
const char* OriginWord(Origin origin);  // "boundary", "real-time", "practice"

struct Check {
  const char* name;         // "family/what", stable kebab-case words
  const char* description;  // one line, for listings and reports
  FileCheck of_file;        // exactly one of the two is set
  ModuleCheck of_module;
  bool uses_seed;  // random inputs: worth repeating with other seeds
  Severity severity;
  Origin origin;
};

// Every check, in the order they run.
const std::vector<Check>& AllChecks();
// A check of the table, or the loading probe.
const Check* FindCheck(const std::string& name);

// Not a check of its own: loads the file and describes a first module, as every check of a
// module begins, so that a file that does not load fails once, before them.
const Check& LoadingProbe();

// Tells the parent process what the check is doing, so that a crash or a hang can be placed.
// Writes straight to the output without allocating.
void Step(const char* what);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_CHECK_H
