// Checks of the plug-in file itself: it loads with every symbol bound, exports `main` alone,
// and loads and describes a module quickly.
#include <chrono>

#include "check.h"
#include "check_support.h"
#include "exported_symbols.h"

namespace se_validate {
namespace {
using Clock = std::chrono::steady_clock;

// Reads a steady clock, so a change of the system time during a check cannot distort the figure.
double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

// The load itself is the check. The library is held by a temporary that goes away at the end of
// the condition.
CheckResult LoadImmediateBinding(const CheckContext& context) {
  Step("loading the library with immediate binding");
  std::string error;
  if (!se_host::PluginLibrary::Load(context.plugin, &error)) return Failed(error);
  return Passed("every symbol resolved at load time and `main` found");
}

// Works from the file's symbol table without loading the library. Extra exports are told before a
// missing `main`, so a file with both faults fails with the list of extras.
CheckResult LoadOnlyMainExported(const CheckContext& context) {
  std::string error;
  const auto symbols = se_host::ExportedSymbols(context.plugin, &error);
  if (!symbols) return Failed(error);
  std::string others;
  bool has_main = false;
  for (const std::string& name : *symbols) {
    if (name == "main") {
      has_main = true;
    } else {
      // The separator goes before each name but the first: after `a` and `b` the text is "a, b".
      others += (others.empty() ? "" : ", ") + name;
    }
  }
  if (!others.empty()) {
#if defined(_WIN32)
    return Failed("exports " + others +
                  " besides `main`; export `main` alone, through a module-definition file, and "
                  "mark nothing __declspec(dllexport) (as se_add_plugin does)");
#else
    return Failed("exports " + others +
                  " besides `main`; hide them (hidden visibility and a version script, as "
                  "se_add_plugin does)");
#endif
  }
  if (!has_main) return Failed("does not export `main`");
  return Passed("exports `main` alone");
}

// Times two stages apart, the load alone and then create, describe and close together. The limits
// are in milliseconds and exclusive: a load of exactly 1000 passes, and exceeding either limit
// fails the check.
CheckResult LoadTiming(const CheckContext& context) {
  constexpr double kLoadLimit = 1000.0, kDescribeLimit = 250.0;
  Step("loading the library");
  const Clock::time_point load_start = Clock::now();
  std::string error;
  auto library = se_host::PluginLibrary::Load(context.plugin, &error);
  if (!library) return Failed(error);
  const double load_ms = MillisecondsSince(load_start);

  Step("creating, describing and closing a module");
  const Clock::time_point describe_start = Clock::now();
  // Declared after `library`, so it is destroyed first, while the library is still loaded. Its
  // construction counts towards the describing time.
  se_host::TestHost host;
  if (!library->CreateModule(host, &error)) return Failed(error);
  se_host::DescribeModule(host);
  host.Close();
  const double describe_ms = MillisecondsSince(describe_start);

  const std::string figures = "loading took " + Milliseconds(load_ms) +
                              ", creating and describing " + Milliseconds(describe_ms);
  if (load_ms > kLoadLimit || describe_ms > kDescribeLimit) {
    return Failed(figures + " (limits " + Milliseconds(kLoadLimit) + " and " +
                  Milliseconds(kDescribeLimit) +
                  "); a host loads and describes every plug-in at start-up");
  }
  return Passed(figures);
}

}  // namespace se_validate
