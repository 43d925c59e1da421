/*
 * Turns finished check records into terminal lines, a JSON object or JUnit XML. Each form counts
 * outcomes by passing a plug-in's records through TallyOf and adds those tallies into a grand
 * total, so the three agree on the numbers. The Print functions write to the caller's stream piece
 * by piece, while the two report builders return one complete string. Nothing is kept between
 * calls; the records are only read.
 */
#include "validation_report.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "check_support.h"
#include "xml_text.h"

namespace se_validate {
namespace {

// Fixed three decimals, so 1500 ms gives "1.500" and anything under half a millisecond gives
// "0.000".
std::string Seconds(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
  return text;
}

// Warnings and not-run counts appear only when they are not zero; the other counts are printed
// even at zero. The leading number is `checks`, which leaves out the checks that were not run.
std::string TallyText(const Tally& tally) {
  return Counted(tally.checks, "check") + ": " + std::to_string(tally.passed) + " passed, " +
         (tally.warnings ? Counted(tally.warnings, "warning") + ", " : std::string()) +
         std::to_string(tally.failed) + " failed, " + std::to_string(tally.crashed) + " crashed, " +
         std::to_string(tally.timed_out) + " timed out, " + std::to_string(tally.skipped) +
         " skipped" +
         (tally.not_run ? ", " + std::to_string(tally.not_run) + " not run" : std::string());
}

// Writes every counter, zeros included, so a reader of the JSON can rely on each key being there.
nlohmann::json TallyJson(const Tally& tally) {
  return {{"checks", tally.checks},   {"passed", tally.passed},   {"warnings", tally.warnings},
          {"failed", tally.failed},   {"crashed", tally.crashed}, {"timed_out", tally.timed_out},
          {"skipped", tally.skipped}, {"not_run", tally.not_run}};
}

}  // namespace

const char* OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kPassed:
      return "passed";
    case Outcome::kWarning:
      return "warning";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kCrashed:
      return "crashed";
    case Outcome::kTimedOut:
      return "timed out";
    case Outcome::kSkipped:
      return "skipped";
  }
  // Reached only by a value outside the enumerators. With no default case above, compilers that
  // check switches can point out an enumerator added later.
  return "?";
}

// Raises `checks` and exactly one outcome counter, so `checks` stays the sum of the six outcomes.
// `not_run` is not part of that sum.
void Tally::Add(Outcome outcome) {
  ++checks;
  switch (outcome) {
    case Outcome::kPassed:
      ++passed;
      break;
    case Outcome::kWarning:
      ++warnings;
      break;
    case Outcome::kFailed:
      ++failed;
      break;
    case Outcome::kCrashed:
      ++crashed;
      break;
    case Outcome::kTimedOut:
      ++timed_out;
      break;
    case Outcome::kSkipped:
      ++skipped;
      break;
  }
}

// Sums field by field: a counter added to Tally must be added here too, or the totals over several
// plug-ins lose it.
void Tally::Add(const Tally& other) {
  checks += other.checks;
  passed += other.passed;
  warnings += other.warnings;
  not_run += other.not_run;
  failed += other.failed;
  crashed += other.crashed;
  timed_out += other.timed_out;
  skipped += other.skipped;
}

Tally TallyOf(const PluginRecord& plugin) {
  Tally tally;
  for (const CheckRecord& check : plugin.checks) tally.Add(check.outcome);
  // Checks that were not run have no record to count, so their number is copied from the plug-in.
  tally.not_run = plugin.not_run;
  return tally;
}

void PrintHeader(std::ostream& out, const std::string& file, uint64_t seed, int repeat) {
  out << "Validating " << file << " (seed " << seed;
  if (repeat > 1) out << ", " << repeat << " seeds from it";
  out << ")\n";
}

void PrintCheckLine(std::ostream& out, const CheckRecord& check) {
  std::string word = OutcomeWord(check.outcome);
  if (IsBad(check.outcome) || check.outcome == Outcome::kWarning) {
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // The padded columns take 44 characters. A name longer than 30 pushes the reason to the right,
  // and snprintf cuts the head at 95 characters; the reason is streamed separately and keeps its
  // full length.
  char head[96];
  std::snprintf(head, sizeof head, "  %-10s %-30s ", word.c_str(), check.name.c_str());
  // Flushed per line, so progress shows while later checks are still running.
  out << head << check.reason << "\n" << std::flush;
}

void PrintPluginSummary(std::ostream& out, const PluginRecord& plugin) {
  out << "Summary: " << TallyText(TallyOf(plugin)) << "\n";
  if (plugin.not_run) {
    out << "The file does not load as a host loads it, so the other "
        << (plugin.not_run == 1 ? "check was" : Counted(plugin.not_run, "check") + " were")
        << " not run.\n";
  }
  bool first = true;
  for (const CheckRecord& check : plugin.checks) {
    // Warnings may carry a command line as well, but only failed, crashed and timed-out checks are
    // listed here.
    if (!IsBad(check.outcome)) continue;
    if (first) out << "Reproduce each failure alone:\n";
    first = false;
    out << "  " << check.reproduce << "\n";
  }
}

void PrintTotal(std::ostream& out, const std::vector<PluginRecord>& plugins) {
  // With a single plug-in the total would only repeat its own summary.
  if (plugins.size() < 2) return;
  Tally total;
  for (const PluginRecord& plugin : plugins) total.Add(TallyOf(plugin));
  out << "\nAll " << plugins.size() << " plug-ins: " << TallyText(total) << "\n";
}

std::string JsonReport(const std::vector<PluginRecord>& plugins, uint64_t seed, int repeat,
                       int timeout_ms) {
  // An explicit array, so that an empty list is written as [] and not as null.
  nlohmann::json files = nlohmann::json::array();
  Tally total;
  for (const PluginRecord& plugin : plugins) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckRecord& check : plugin.checks) {
      std::string result = OutcomeWord(check.outcome);
      // The terminal word has a space; JSON uses the same spelling as the summary's "timed_out"
      // key.
      if (check.outcome == Outcome::kTimedOut) result = "timed_out";
      nlohmann::json entry = {{"name", check.name},
                              {"description", check.description},
                              {"severity", check.severity},
                              {"rule", check.origin},
                              {"result", result},
                              {"reason", check.reason},
                              {"seed", check.seed},
                              {"runs", check.runs},
                              {"milliseconds", check.milliseconds}};
      // "signal" and "reproduce" are left out when they do not apply, so readers must treat both
      // keys as optional.
      if (check.outcome == Outcome::kCrashed) entry["signal"] = check.signal;
      if (!check.reproduce.empty()) entry["reproduce"] = check.reproduce;
      checks.push_back(entry);
    }
    const Tally tally = TallyOf(plugin);
    total.Add(tally);
    files.push_back({{"file", plugin.file}, {"checks", checks}, {"summary", TallyJson(tally)}});
  }
  // The top-level "passed" is a boolean, unlike the count of that name inside each summary.
  // Warnings, skipped checks and checks not run leave it true.
  const nlohmann::json report = {{"seed", seed},
                                 {"repeat", repeat},
                                 {"timeout_ms", timeout_ms},
                                 {"plugins", files},
                                 {"summary", TallyJson(total)},
                                 {"passed", total.AllGood()}};
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
  // throw and lose the whole report.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string JunitReport(const std::vector<PluginRecord>& plugins) {
  Tally total;
  double total_ms = 0;
  std::string suites;
  for (const PluginRecord& plugin : plugins) {
    const Tally tally = TallyOf(plugin);
    total.Add(tally);
    double suite_ms = 0;
    // Collected apart from the suite's opening tag, because that tag carries the summed time,
    // known only after the last check.
    std::string cases;
    for (const CheckRecord& check : plugin.checks) {
      suite_ms += check.milliseconds;
      // The tag is left open here; each case of the switch below must close it, either at once or
      // after a child element.
      cases += "    <testcase classname=\"" + se_host::XmlText(plugin.file) + "\" name=\"" +
               se_host::XmlText(check.name) + "\" time=\"" + Seconds(check.milliseconds) + "\"";
      const std::string detail = check.reason + "\nseed " + std::to_string(check.seed) +
                                 (check.reproduce.empty() ? "" : "\nreproduce: " + check.reproduce);
      switch (check.outcome) {
        case Outcome::kPassed:
          cases += "/>\n";
          break;
        case Outcome::kWarning:
          // Not a failure unless --strict makes it one; said where a CI system shows output.
          cases += ">\n      <system-out>" + se_host::XmlText("warning: " + detail) +
                   "</system-out>\n    </testcase>\n";
          break;
        case Outcome::kSkipped:
          cases += ">\n      <skipped message=\"" + se_host::XmlText(check.reason) +
                   "\"/>\n    </testcase>\n";
          break;
        case Outcome::kFailed:
          cases += ">\n      <failure type=\"failed\" message=\"" + se_host::XmlText(check.reason) +
                   "\">" + se_host::XmlText(detail) + "</failure>\n    </testcase>\n";
          break;
        // Crashes and time-outs become <error>, apart from the <failure> of a broken rule. The
        // "errors" sums below must cover the same outcomes.
        case Outcome::kCrashed:
        case Outcome::kTimedOut:
          cases += ">\n      <error type=\"" +
                   std::string(check.outcome == Outcome::kCrashed ? "crashed" : "timed out") +
                   "\" message=\"" + se_host::XmlText(check.reason) + "\">" +
                   se_host::XmlText(detail) + "</error>\n    </testcase>\n";
          break;
      }
    }
    total_ms += suite_ms;
    // With five checks, of which one failed, one crashed and one timed out, this gives tests="5"
    // failures="1" errors="2". Warnings count only in "tests", and checks not run do not appear.
    suites += "  <testsuite name=\"" + se_host::XmlText(plugin.file) + "\" tests=\"" +
              std::to_string(tally.checks) + "\" failures=\"" + std::to_string(tally.failed) +
              "\" errors=\"" + std::to_string(tally.crashed + tally.timed_out) + "\" skipped=\"" +
              std::to_string(tally.skipped) + "\" time=\"" + Seconds(suite_ms) + "\">\n" + cases +
              "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"sehost validate\" "
         "tests=\"" +
         std::to_string(total.checks) + "\" failures=\"" + std::to_string(total.failed) +
         "\" errors=\"" + std::to_string(total.crashed + total.timed_out) + "\" skipped=\"" +
         std::to_string(total.skipped) + "\" time=\"" + Seconds(total_ms) + "\">\n" + suites +
         "</testsuites>\n";
}

}  // namespace se_validate
