// The results of `sehost validate` and the three ways it writes them: text for a terminal,
// one JSON object, and a JUnit XML file for CI systems.
#ifndef SE_HOST_VALIDATION_REPORT_H
#define SE_HOST_VALIDATION_REPORT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace se_validate {

// kWarning: a check of warning severity that did not pass; failed, crashed or timed out are
// rules broken.
enum class Outcome { kPassed, kWarning, kFailed, kCrashed, kTimedOut, kSkipped };

const char* OutcomeWord(Outcome outcome);  // "passed", "warning", "failed", "timed out", ...
inline bool IsBad(Outcome outcome) {
  return outcome == Outcome::kFailed || outcome == Outcome::kCrashed ||
         outcome == Outcome::kTimedOut;
}

struct CheckRecord {
  std::string name;
  std::string description;
  std::string severity = "failure";  // what the check says when it does not pass
  std::string origin;                // where its rule comes from
  Outcome outcome = Outcome::kFailed;
  std::string reason;
  std::string signal;  // crashed: the signal's name
  uint64_t seed = 0;   // the seed of the run reported
  int runs = 1;        // how many seeds ran
  double milliseconds = 0;
  std::string reproduce;  // warnings and bad outcomes: a command line that runs this check alone
};

struct PluginRecord {
  std::string file;
  std::vector<CheckRecord> checks;
  // A file that does not load fails once; the checks after that are not run.
  int not_run = 0;
};

struct Tally {
  int checks = 0, passed = 0, warnings = 0, failed = 0, crashed = 0, timed_out = 0, skipped = 0;
  int not_run = 0;
  void Add(Outcome outcome);
  void Add(const Tally& other);
  bool AllGood() const { return failed + crashed + timed_out == 0; }
};
Tally TallyOf(const PluginRecord& plugin);

// One line per check as it finishes, then a summary and the reproducing command lines.
void PrintHeader(std::ostream& out, const std::string& file, uint64_t seed, int repeat);
void PrintCheckLine(std::ostream& out, const CheckRecord& check);
void PrintPluginSummary(std::ostream& out, const PluginRecord& plugin);
void PrintTotal(std::ostream& out, const std::vector<PluginRecord>& plugins);

std::string JsonReport(const std::vector<PluginRecord>& plugins, uint64_t seed, int repeat,
                       int timeout_ms);
std::string JunitReport(const std::vector<PluginRecord>& plugins);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_REPORT_H
