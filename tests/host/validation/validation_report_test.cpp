// The results of `sehost validate` as text, JSON and JUnit XML: counts, outcomes, reasons and
// the reproducing lines, with the module's text made safe for each format.
#include "validation_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using se_validate::CheckRecord;
using se_validate::Outcome;
using se_validate::PluginRecord;

// Follows the runner's rules: a reproducing line only for bad outcomes and a signal only for a
// crash. Every record lasts 1500 ms, so expected times are just multiples of 1.5 s.
CheckRecord Record(const char* name, Outcome outcome, std::string reason) {
  CheckRecord record;
  record.name = name;
  record.description = "what it checks";
  record.outcome = outcome;
  record.reason = std::move(reason);
  record.seed = 3;
  record.milliseconds = 1500;
  if (se_validate::IsBad(outcome))
    record.reproduce = std::string("sehost validate --include ") + name;
  if (outcome == Outcome::kCrashed) record.signal = "SIGSEGV";
  return record;
}

// The first plug-in has one check for each of five outcomes, so each count in its summary is 1.
// The failed one's reason holds markup characters and a control byte, which each format must cope
// with. The second plug-in passes entirely and serves as the good report.
std::vector<PluginRecord> Plugins() {
  return {{"a.so",
           {Record("load/timing", Outcome::kPassed, "fast"),
            Record("process/in-place", Outcome::kFailed, "Out <L> & \"R\"\x01"),
            Record("status/honesty", Outcome::kCrashed, "killed by SIGSEGV"),
            Record("events/exact-clock", Outcome::kTimedOut, "no result"),
            Record("process/special-values", Outcome::kSkipped, "no input")}},
          {"b.so", {Record("load/timing", Outcome::kPassed, "fast")}}};
}

TEST(ValidationReport, TextGivesEachCheckASummaryAndTheLinesThatReproduceFailures) {
  std::ostringstream out;
  const std::vector<PluginRecord> plugins = Plugins();
  se_validate::PrintHeader(out, "a.so", 3, 4);
  for (const CheckRecord& check : plugins[0].checks) se_validate::PrintCheckLine(out, check);
  se_validate::PrintPluginSummary(out, plugins[0]);
  se_validate::PrintTotal(out, plugins);
  const std::string text = out.str();
  // Each piece is searched for on its own, so their order is not checked. The spaces matter:
  // outcomes are padded to one width so that names line up. The reproducing lines form a single
  // piece, which does fix their order and shows that the skipped check gets none.
  for (const char* line :
       {"Validating a.so (seed 3, 4 seeds from it)\n",
        "  passed     load/timing                    fast\n",
        "  TIMED OUT  events/exact-clock             no result\n",
        "Summary: 5 checks: 1 passed, 1 failed, 1 crashed, 1 timed out, 1 skipped\n",
        "Reproduce each failure alone:\n  sehost validate --include process/in-place\n"
        "  sehost validate --include status/honesty\n"
        "  sehost validate --include events/exact-clock\n",
        "All 2 plug-ins: 6 checks: 2 passed, 1 failed, 1 crashed, 1 timed out, 1 skipped\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
  std::ostringstream one;
  se_validate::PrintTotal(one, {plugins[1]});
  EXPECT_EQ(one.str(), "") << "no total for one plug-in";
}

TEST(ValidationReport, JsonHoldsEveryRecordAndWhetherAllPassed) {
  // parse() throws on malformed JSON, so a control byte written without escaping would already
  // fail here.
  const nlohmann::json report =
      nlohmann::json::parse(se_validate::JsonReport(Plugins(), 3, 4, 500));
  EXPECT_EQ(report["seed"], 3);
  EXPECT_EQ(report["repeat"], 4);
  EXPECT_EQ(report["timeout_ms"], 500);
  EXPECT_EQ(report["passed"], false);
  EXPECT_EQ(report["summary"]["checks"], 6);
  EXPECT_EQ(report["summary"]["timed_out"], 1);
  const nlohmann::json& checks = report["plugins"][0]["checks"];
  ASSERT_EQ(checks.size(), 5u);
  EXPECT_EQ(checks[0]["result"], "passed");
  // The key is left out for a good check, not written as an empty string.
  EXPECT_FALSE(checks[0].contains("reproduce"));
  // JSON can escape the control byte, so the reason comes back unchanged, unlike in the XML
  // report.
  EXPECT_EQ(checks[1]["reason"], "Out <L> & \"R\"\x01");
  EXPECT_EQ(checks[1]["reproduce"], "sehost validate --include process/in-place");
  EXPECT_EQ(checks[2]["signal"], "SIGSEGV");
  EXPECT_EQ(checks[3]["result"], "timed_out");
  EXPECT_EQ(report["plugins"][1]["summary"]["passed"], 1);

  // Only the plug-in without bad outcomes, to show the overall flag turning true.
  const nlohmann::json good =
      nlohmann::json::parse(se_validate::JsonReport({Plugins()[1]}, 1, 1, 10000));
  EXPECT_EQ(good["passed"], true);
}

TEST(ValidationReport, JunitCountsFailuresAndErrorsAndEscapesTheModulesText) {
  const std::string xml = se_validate::JunitReport(Plugins());
  // A crash and a timeout count as errors, a failed check as a failure, so a.so has 2 and 1. Times
  // are sums: 5 × 1.5 s = 7.5 s for a.so and 6 × 1.5 s = 9 s in all. XML 1.0 cannot hold the byte
  // 0x01 even as a character reference, so U+FFFD, the bytes EF BF BD, takes its place.
  for (const char* part :
       {"<testsuites name=\"sehost validate\" tests=\"6\" failures=\"1\" errors=\"2\" "
        "skipped=\"1\" time=\"9.000\">",
        "<testsuite name=\"a.so\" tests=\"5\" failures=\"1\" errors=\"2\" skipped=\"1\" "
        "time=\"7.500\">",
        "<testcase classname=\"a.so\" name=\"load/timing\" time=\"1.500\"/>",
        "<failure type=\"failed\" message=\"Out &lt;L&gt; &amp; &quot;R&quot;\xef\xbf\xbd\">",
        "seed 3\nreproduce: sehost validate --include process/in-place</failure>",
        "<error type=\"crashed\"", "<error type=\"timed out\"",
        "<skipped message=\"no input\"/>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\nin:\n" << xml;
  }
}

}  // namespace
