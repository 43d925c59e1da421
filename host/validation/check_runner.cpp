#include "check_runner.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "module_rig.h"
#include "shell_quote.h"

namespace se_validate {
namespace {

// What the child prints for the parent, each at the start of a line of its own. The last step
// tells where a crash or a hang happened; the result line is followed by the reason, to the end.
constexpr const char* kResultMarker = "\n@@result ";
constexpr const char* kStepMarker = "\n@@step ";

// Steps are said only to a parent: a check run in the process itself, under a debugger, has none
// to read them.
bool g_steps_said = false;

const char* VerdictWord(Verdict verdict) {
  return verdict == Verdict::kPassed    ? "passed"
         : verdict == Verdict::kSkipped ? "skipped"
                                        : "failed";
}

bool GlobMatchAt(const char* glob, const char* name) {
  if (*glob == '\0') return *name == '\0';
  if (*glob == '*') return GlobMatchAt(glob + 1, name) || (*name && GlobMatchAt(glob, name + 1));
  if (*name == '\0') return false;
  return (*glob == '?' || *glob == *name) && GlobMatchAt(glob + 1, name + 1);
}

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name) {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const std::string& glob) { return GlobMatch(glob, name); });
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

// What one child's ending and output say about the check.
void ReadChild(const se_host::ChildOutcome& child, int timeout_ms, CheckRecord& record) {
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
      record.reason = "no result after " + std::to_string(timeout_ms) + " ms" + where +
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
}

bool NotPassed(Outcome outcome) { return IsBad(outcome) || outcome == Outcome::kWarning; }

CheckRecord RunOnce(const RunSettings& settings, const Check& check, const std::string& plugin,
                    uint64_t seed, const ChildStarter& start) {
  CheckRecord record;
  record.name = check.name;
  record.description = check.description;
  record.severity = SeverityWord(check.severity);
  record.origin = OriginWord(check.origin);
  record.seed = seed;
  const std::vector<std::string> argv = {
      settings.executable,  "validate", kRunCheckOption, check.name, "--seed",
      std::to_string(seed), plugin};
  ReadChild(start(argv, std::chrono::milliseconds(settings.timeout_ms)), settings.timeout_ms,
            record);
  if (check.severity == Severity::kWarning && IsBad(record.outcome)) {
    if (settings.strict) {
      record.reason += " (a warning, made a failure by --strict)";
    } else {
      record.outcome = Outcome::kWarning;
    }
  }
  if (NotPassed(record.outcome)) {
    record.reproduce = ReproduceLine(settings, check.name, seed, plugin);
  }
  return record;
}

}  // namespace

void Step(const char* what) {
  if (!g_steps_said) return;
  // One write of a fixed buffer, so that a step can be told even inside a measured stretch.
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%s%s\n", kStepMarker, what);
  if (length > 0) {
    const ssize_t written =
        write(1, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    (void)written;
  }
}

bool GlobMatch(const std::string& glob, const std::string& name) {
  return GlobMatchAt(glob.c_str(), name.c_str());
}

std::vector<const Check*> SelectChecks(const std::vector<Check>& checks,
                                       const std::vector<std::string>& include,
                                       const std::vector<std::string>& exclude) {
  std::vector<const Check*> selected;
  for (const Check& check : checks) {
    if (!include.empty() && !MatchesAny(include, check.name)) continue;
    if (MatchesAny(exclude, check.name)) continue;
    selected.push_back(&check);
  }
  return selected;
}

CheckResult RunCheck(const Check& check, const CheckContext& context) {
  try {
    if (check.of_file) return check.of_file(context);
    Step("loading the library and describing a first module");
    std::string error;
    const std::unique_ptr<Subject> subject = Subject::Load(context.plugin, &error);
    if (!subject) return Failed(error);
    return check.of_module(*subject, context);
  } catch (const std::exception& exception) {
    // Not the module's crash: either it let a C++ exception out through the boundary, or
    // sehost itself met a case it does not handle. Either way, say it rather than abort.
    return Failed(std::string("an exception reached sehost (") + exception.what() +
                  "): a module must let no exception out of its entries; if it does not, "
                  "this is a fault of sehost's");
  }
}

CheckResult RunCheckAndPrint(const Check& check, const CheckContext& context, std::ostream& out) {
  g_steps_said = true;
  const CheckResult result = RunCheck(check, context);
  // Whatever the module left in the stream goes first, so that the marker starts a line.
  out << std::flush;
  out << kResultMarker << VerdictWord(result.verdict) << "\n"
      << result.reason << "\n"
      << std::flush;
  return result;
}

CheckRecord RunInChildren(const RunSettings& settings, const Check& check,
                          const std::string& plugin, const ChildStarter& start) {
  const int runs = check.uses_seed ? settings.repeat : 1;
  CheckRecord first;
  double total_ms = 0;
  for (int run = 0; run < runs; ++run) {
    CheckRecord record =
        RunOnce(settings, check, plugin, settings.seed + static_cast<uint64_t>(run), start);
    total_ms += record.milliseconds;
    record.runs = run + 1;
    if (run == 0) first = record;
    if (NotPassed(record.outcome)) {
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

// Runs checks[first...] with settings.jobs children at a time; the records reach `done` and
// `record` in table order, each as soon as those before it are in.
void RunAtOnce(const RunSettings& settings, const std::vector<const Check*>& checks,
               std::size_t first, const std::string& plugin,
               const std::function<void(const CheckRecord&)>& done, const ChildStarter& start,
               PluginRecord& record) {
  if (first >= checks.size()) return;
  const std::size_t count = checks.size() - first;
  std::vector<CheckRecord> results(count);
  std::vector<bool> finished(count, false);
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t next = 0;
  auto work = [&] {
    for (;;) {
      std::size_t k;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= count) return;
        k = next++;
      }
      CheckRecord result = RunInChildren(settings, *checks[first + k], plugin, start);
      std::lock_guard<std::mutex> lock(mutex);
      results[k] = std::move(result);
      finished[k] = true;
      arrived.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const std::size_t jobs = std::min<std::size_t>(static_cast<std::size_t>(settings.jobs), count);
  for (std::size_t w = 0; w < jobs; ++w) workers.emplace_back(work);
  for (std::size_t k = 0; k < count; ++k) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return finished[k]; });
    record.checks.push_back(results[k]);
    lock.unlock();
    done(record.checks.back());
  }
  for (std::thread& worker : workers) worker.join();
}

PluginRecord RunPlugin(const RunSettings& settings, const std::vector<const Check*>& checks,
                       const std::string& plugin,
                       const std::function<void(const CheckRecord&)>& done,
                       const ChildStarter& start) {
  PluginRecord record{plugin, {}, 0};
  bool loads = false;
  // One check after another until the file is known to load; then, with jobs, the rest at once.
  std::size_t i = 0;
  for (; i < checks.size() && !(loads && settings.jobs > 1); ++i) {
    const Check& check = *checks[i];
    CheckRecord result;
    bool stop = false;
    // A warning's verdict would soften a file that does not load into a warning, so such a
    // check is preceded by the probe too.
    const bool needs_loading = check.of_module || check.severity == Severity::kWarning;
    if (needs_loading && !loads) {
      result = RunInChildren(settings, LoadingProbe(), plugin, start);
      loads = !IsBad(result.outcome);
      if (!loads) {
        // Said as the check that could not begin, which reproduces it.
        result.name = check.name;
        result.description = check.description;
        result.reproduce = ReproduceLine(settings, check.name, result.seed, plugin);
        stop = true;
      }
    }
    if (!stop) result = RunInChildren(settings, check, plugin, start);
    stop = stop || (IsBad(result.outcome) && result.name == kLoadingCheck);
    record.checks.push_back(result);
    done(result);
    if (stop) {
      record.not_run = static_cast<int>(checks.size() - i - 1);
      return record;
    }
  }
  RunAtOnce(settings, checks, i, plugin, done, start, record);
  return record;
}

std::string ReproduceLine(const RunSettings& settings, const std::string& check, uint64_t seed,
                          const std::string& plugin) {
  // The program first: it tells which shell's quoting the rest of the line needs (the operands
  // of + are evaluated in no set order).
  se_host::Shell shell;
  const std::string program = se_host::ProgramInUserShell(settings.program, &shell);
  std::string line = program + " validate --include " + se_host::ShellQuoted(check, shell) +
                     " --seed " + std::to_string(seed);
  if (settings.timeout_ms != kDefaultTimeoutMs) {
    line += " --timeout-ms " + std::to_string(settings.timeout_ms);
  }
  if (settings.strict) line += " --strict";
  return line + " " + se_host::ShellQuoted(plugin, shell);
}

}  // namespace se_validate
