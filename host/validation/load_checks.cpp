// Checks of the plug-in file and its entry: loading, exports, timing, the descriptor record,
// OP_VERSION and independent modules from repeated calls of `main`.
#include <chrono>
#include <cstring>

#include "check.h"
#include "check_support.h"
#include "exported_symbols.h"

namespace se_validate {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What is wrong with the descriptor's fixed words, or "".
std::string DescriptorFault(const ModuleDescriptor& descriptor) {
  if (descriptor.magic != SE_MODULE_MAGIC) return "word 0 is not the magic \"{PES\"";
  if (!descriptor.dispatcher) return "word 1 (the request entry) is null";
  if (!descriptor.process) return "word 11 (the block entry) is null";
  if (descriptor.constant_one != 1) {
    return "word 10 is " + std::to_string(descriptor.constant_one) + ", not 1";
  }
  for (int i = 0; i < 6; ++i) {
    if (descriptor.reserved_a[i] != 0) return "word " + std::to_string(2 + i) + " is not zero";
  }
  if (descriptor.reserved_b != 0) return "word 9 is not zero";
  for (int i = 0; i < 15; ++i) {
    if (descriptor.reserved_c[i] != 0) return "word " + std::to_string(12 + i) + " is not zero";
  }
  return "";
}

}  // namespace

CheckResult LoadImmediateBinding(const CheckContext& context) {
  Step("loading the library with immediate binding");
  std::string error;
  if (!se_host::PluginLibrary::Load(context.plugin, &error)) return Failed(error);
  return Passed("every symbol resolved at load time and `main` found");
}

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
  se_host::TestHost host;
  if (!library->CreateModule(host, &error)) return Failed(error);
  se_host::DescribeModule(host, 1025);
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

CheckResult DescriptorWords(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;

  std::string fault;
  ModuleDescriptor snapshot{};
  auto look = [&](se_host::TestHost& host, const char* when) {
    if (!fault.empty()) return;
    const ModuleDescriptor& now = *host.Descriptor();
    const std::string wrong = DescriptorFault(now);
    if (!wrong.empty()) {
      fault = std::string(when) + ", " + wrong;
    } else if (std::memcmp(&now, &snapshot, sizeof now) != 0) {
      fault = std::string("the descriptor changed ") + when + "; a module never writes it";
    }
  };

  Step("opening a module and looking at its descriptor");
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 4096);
  std::string error;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) {
                    snapshot = *created.Descriptor();
                    look(created, "right after `main`");
                  })) {
    return Failed(error);
  }
  look(host, "during OP_OPEN");
  se_host::DescribeModule(host, 1025);
  look(host, "while the module was described");
  Step("running blocks with pin changes");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, 4096, random);
  RunBlocks(host, stream, RandomBlocks(4096, 512, random), 0);
  look(host, "while blocks ran");
  host.Close();
  if (!fault.empty()) return Failed(fault);
  return Passed("the fixed words hold their values from `main` to OP_CLOSE");
}

CheckResult DescriptorVersion(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  struct Arguments {
    int32_t index, value;
    intptr_t ptr;
    float opt;
  };
  const Arguments kArguments[] = {
      {0, 0, 0, 0.0f}, {7, -1, 0x1234, 1.5f}, {INT32_MIN, INT32_MAX, -1, -0.0f}};
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(*loaded.subject, 64);
  std::string error;
  std::string wrong;
  auto ask = [&](se_host::TestHost& asked, const char* when) {
    for (const Arguments& a : kArguments) {
      const intptr_t answer = asked.Dispatch(OP_VERSION, a.index, a.value, a.ptr, a.opt);
      if (answer != SE_MODULE_VERSION && wrong.empty()) {
        wrong = "OP_VERSION " + std::string(when) + " with index " + std::to_string(a.index) +
                " answered " + std::to_string(answer) + ", not " +
                std::to_string(SE_MODULE_VERSION);
      }
    }
  };
  if (!OpenModule(*loaded.subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) { ask(created, "before OP_OPEN"); })) {
    return Failed(error);
  }
  ask(host, "after OP_OPEN");
  host.Close();
  if (!wrong.empty()) return Failed(wrong);
  return Passed("answers " + std::to_string(SE_MODULE_VERSION) + " whatever the arguments");
}

CheckResult MainIndependentModules(const CheckContext& context) {
  SubjectOrFailure loaded(context);
  if (!loaded) return loaded.failure;
  const Subject& subject = *loaded.subject;

  Step("creating two modules");
  {
    se_host::TestHost first, second;
    std::string error;
    if (!subject.Create(first, &error) || !subject.Create(second, &error)) return Failed(error);
    if (first.Descriptor() == second.Descriptor()) {
      return Failed("two calls of `main` answered the same descriptor address");
    }
  }

  // Each module alone, then both at once block by block: each must do what it did alone.
  std::mt19937_64 random(context.seed);
  const uint32_t frames = 2048;
  const Stream streams[2] = {ConsistentStream(subject, frames, random),
                             ConsistentStream(subject, frames, random)};
  const Layout layouts[2] = {Split(RandomBlocks(frames, 256, random)),
                             Split(RandomBlocks(frames, 256, random))};
  std::optional<RunResult> alone[2];
  std::string error;
  for (int i = 0; i < 2; ++i) {
    Step("running each module alone");
    alone[i] = RunStream(subject, streams[i], layouts[i], &error);
    if (!alone[i]) return Failed(error);
  }
  Step("running two modules side by side");
  StreamRun first(subject, streams[0], layouts[0]), second(subject, streams[1], layouts[1]);
  if (!first.Start(&error) || !second.Start(&error)) return Failed(error);
  while (!first.Done() || !second.Done()) {
    first.Step();
    second.Step();
  }
  const RunResult together[2] = {first.Finish(), second.Finish()};
  for (int i = 0; i < 2; ++i) {
    const std::string difference = CompareRuns(subject, *alone[i], together[i]);
    if (!difference.empty()) {
      return Failed(std::string(i == 0 ? "the first" : "the second") +
                    " module did not do alone what it did beside another: " + difference);
    }
  }
  return Passed("two modules run side by side do what each does alone");
}

}  // namespace se_validate
