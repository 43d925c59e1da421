// The table of every check, in the order they run.
#include "check.h"

namespace se_validate {

// The parameter lists here must match the definitions: a differing one declares another overload,
// and the table's reference to it fails at link time. The functions that take just a CheckContext
// fit the of_file column and open or read the plug-in themselves.
CheckResult LoadImmediateBinding(const CheckContext&);
CheckResult LoadOnlyMainExported(const CheckContext&);
// Although this takes the file and not a Subject, its row is a warning, so RunPlugin runs the
// loading probe before it. Otherwise a file that does not load would come out as a mere warning.
CheckResult LoadTiming(const CheckContext&);
// From here on the functions also take a Subject and fit the of_module column. RunCheck loads the
// plug-in and passes a valid Subject, so they are not called for a file that fails to load. The
// two pointer types differ, so a function put in the wrong column does not compile.
CheckResult DescriptorWords(const Subject&, const CheckContext&);
CheckResult DescriptorVersion(const Subject&, const CheckContext&);
CheckResult MainIndependentModules(const Subject&, const CheckContext&);
CheckResult DescribeStable(const Subject&, const CheckContext&);
CheckResult DescribeFullyWritten(const Subject&, const CheckContext&);
CheckResult DescribeUntouchedWords(const Subject&, const CheckContext&);
CheckResult DescribeDistinctNames(const Subject&, const CheckContext&);
CheckResult DescribeRepeatsLast(const Subject&, const CheckContext&);
CheckResult DescribeSeparateVariables(const Subject&, const CheckContext&);
CheckResult ProcessOutputsWritten(const Subject&, const CheckContext&);
// Steps told from inside the measured stretch do not disturb the counts, because Step formats into
// a fixed buffer and writes it directly.
CheckResult ProcessNoAllocation(const Subject&, const CheckContext&);
CheckResult ProcessNoHostReport(const Subject&, const CheckContext&);
CheckResult ProcessSplitInvariance(const Subject&, const CheckContext&);
CheckResult OpenPinsAsDescribed(const Subject&, const CheckContext&);
CheckResult OpenCloseCyclesLeakNothing(const Subject&, const CheckContext&);
CheckResult ProcessInPlace(const Subject&, const CheckContext&);
CheckResult ProcessGuardZones(const Subject&, const CheckContext&);
CheckResult ProcessReadsInBlock(const Subject&, const CheckContext&);
CheckResult ProcessSpecialValues(const Subject&, const CheckContext&);
CheckResult EventsExactClock(const Subject&, const CheckContext&);
CheckResult StatusHonesty(const Subject&, const CheckContext&);
CheckResult StatusSleepEquivalence(const Subject&, const CheckContext&);
CheckResult DispatcherUnknownOpcodes(const Subject&, const CheckContext&);
// The row for this one is a warning, so a bad outcome of its child process is recorded as a
// warning unless the run is strict.
CheckResult MainNullCallback(const Subject&, const CheckContext&);
CheckResult ProcessFloatingPointModes(const Subject&, const CheckContext&);
CheckResult DispatcherCloseAnswersOne(const Subject&, const CheckContext&);
CheckResult EventsQueueEmpty(const Subject&, const CheckContext&);

// Built on the first call and kept until the process ends. SelectChecks and FindCheck hand out
// pointers to its elements, so callers must bind the result by reference: pointers into a copy
// would dangle once the copy is gone.
const std::vector<Check>& AllChecks() {
  // Row order matters to RunPlugin. With the whole table and several jobs, the first three rows
  // run one after another, the probe before the third shows that the file loads, and the other 27
  // run at once. If the first row fails, the remaining 29 count as not run; that stop depends on
  // its name being equal to kLoadingCheck, so change both together. Names must be unique, because
  // a child process finds its check by name. The flag after the functions is uses_seed: with seed
  // 1 and repeat 5, a true row runs with seeds 1 to 5 until one does not pass, a false row once.
  static const std::vector<Check> kChecks = {
      {"load/immediate-binding", "the library loads with every symbol bound at load time",
       LoadImmediateBinding, nullptr, false, Severity::kFailure, Origin::kRealTime},
      {"load/only-main-exported", "`main` is the only defined symbol the library exports",
       LoadOnlyMainExported, nullptr, false, Severity::kFailure, Origin::kPractice},
      {"load/timing", "loading takes under 1 s, creating and describing a module under 250 ms",
       LoadTiming, nullptr, false, Severity::kWarning, Origin::kPractice},
      {"descriptor/words", "the descriptor's fixed words are right and never change", nullptr,
       DescriptorWords, true, Severity::kFailure, Origin::kBoundary},
      {"descriptor/version", "OP_VERSION answers 1000 whatever the other arguments", nullptr,
       DescriptorVersion, false, Severity::kFailure, Origin::kBoundary},
      {"dispatcher/unknown-opcodes",
       "requests the boundary does not define answer 0 and change nothing", nullptr,
       DispatcherUnknownOpcodes, true, Severity::kFailure, Origin::kBoundary},
      {"dispatcher/close-answers-one", "OP_CLOSE answers 1, before and after opening", nullptr,
       DispatcherCloseAnswersOne, false, Severity::kFailure, Origin::kBoundary},
      {"main/independent-modules",
       "two calls of `main` give two modules that do, side by side and at once on two threads, "
       "what each does alone",
       nullptr, MainIndependentModules, true, Severity::kFailure, Origin::kBoundary},
      {"main/null-callback",
       "a module given a null host callback can be described, opened, run and closed", nullptr,
       MainNullCallback, true, Severity::kWarning, Origin::kPractice},
      {"describe/stable", "module and pin descriptions are the same every time and in every module",
       nullptr, DescribeStable, true, Severity::kFailure, Origin::kBoundary},
      {"describe/fully-written",
       "the words a module must write are written: texts, and each pin's variable, direction, "
       "datatype and name",
       nullptr, DescribeFullyWritten, false, Severity::kFailure, Origin::kBoundary},
      {"describe/untouched-words",
       "words a module must not write keep the host's contents, also for pins that do not exist",
       nullptr, DescribeUntouchedWords, false, Severity::kFailure, Origin::kBoundary},
      {"describe/distinct-names", "no two pins share a name", nullptr, DescribeDistinctNames, false,
       Severity::kWarning, Origin::kPractice},
      {"describe/repeats-last",
       "PF_REPEATS is set on the last described pin alone, the one pin that can repeat", nullptr,
       DescribeRepeatsLast, false, Severity::kWarning, Origin::kBoundary},
      {"describe/separate-variables",
       "no two pins' variables overlap in memory, where the host's writes to one would land in "
       "the other",
       nullptr, DescribeSeparateVariables, false, Severity::kWarning, Origin::kPractice},
      {"open/pins-as-described",
       "opening builds exactly the pins described, repeats included, also with more host pins",
       nullptr, OpenPinsAsDescribed, false, Severity::kFailure, Origin::kBoundary},
      {"open/close-cycles-leak-nothing",
       "cycles of main, open, blocks, a second open and close leave no allocation unfreed", nullptr,
       OpenCloseCyclesLeakNothing, true, Severity::kFailure, Origin::kPractice},
      {"process/no-allocation",
       "a block without events, none of the module's own queued either, allocates and frees no "
       "memory",
       nullptr, ProcessNoAllocation, true, Severity::kFailure, Origin::kRealTime},
      {"process/no-host-report",
       "a block without events reports only what changes inside it: nothing stamped outside "
       "it, no status a pin already had",
       nullptr, ProcessNoHostReport, true, Severity::kFailure, Origin::kRealTime},
      {"process/split-invariance",
       "output bits and reports do not depend on the block split, the buffer offset, buffers "
       "moving between blocks, the clock passing 2^32 or OP_RESUME with pin changes queued, also "
       "after a sleep at a later clock",
       nullptr, ProcessSplitInvariance, true, Severity::kFailure, Origin::kBoundary},
      {"process/in-place",
       "an output on an input's buffer leaves every output and report as with separate buffers, "
       "for some input (an output still undecided after 64 pairings is said so, not failed); "
       "separate inputs stay unwritten",
       nullptr, ProcessInPlace, true, Severity::kFailure, Origin::kBoundary},
      {"process/guard-zones", "no buffer changes outside the block being processed", nullptr,
       ProcessGuardZones, true, Severity::kFailure, Origin::kBoundary},
      {"process/reads-in-block",
       "no block reads or writes a sample before or after it (each block between inaccessible "
       "pages)",
       nullptr, ProcessReadsInBlock, true, Severity::kFailure, Origin::kBoundary},
      {"process/outputs-written",
       "every block writes each audio output's whole stretch, instead of leaving what the host's "
       "buffer held",
       nullptr, ProcessOutputsWritten, true, Severity::kWarning, Origin::kPractice},
      {"process/special-values",
       "NaN, infinities, signed zeros and denormals crash nothing, and a module without memory "
       "returns to a fresh module's bits once the input is ordinary",
       nullptr, ProcessSpecialValues, true, Severity::kFailure, Origin::kPractice},
      {"process/floating-point-modes",
       "the host's floating-point modes (rounding, flush to zero) stay as they were, the x87 "
       "stack is left empty and the upper halves of the vector registers unused",
       nullptr, ProcessFloatingPointModes, true, Severity::kFailure, Origin::kBoundary},
      {"events/exact-clock",
       "pin changes at random clocks take effect no earlier than their clocks: no report is "
       "stamped before the clock at which the module made it",
       nullptr, EventsExactClock, true, Severity::kFailure, Origin::kBoundary},
      {"events/queue-empty", "OP_QUEUE_EMPTY answers 1 with nothing queued, 0 while an event waits",
       nullptr, EventsQueueEmpty, false, Severity::kFailure, Origin::kBoundary},
      {"status/honesty",
       "after an output is reported static or changed once, its samples stay constant until its "
       "next report",
       nullptr, StatusHonesty, true, Severity::kFailure, Origin::kBoundary},
      {"status/sleep-equivalence",
       "skipping the blocks where inputs, outputs and queue rest (with OP_RESUME after) gives the "
       "bits and reports of running every block",
       nullptr, StatusSleepEquivalence, true, Severity::kFailure, Origin::kBoundary},
  };
  return kChecks;
}

// The word is a string literal, so the caller may keep the pointer and must not free it. A new
// severity would read "failure" until it gets a case of its own.
const char* SeverityWord(Severity severity) {
  return severity == Severity::kWarning ? "warning" : "failure";
}

const char* OriginWord(Origin origin) {
  // Without a default case, a compiler that warns about unhandled enumerators can point here when
  // an origin is added.
  switch (origin) {
    case Origin::kBoundary:
      return "boundary";
    case Origin::kRealTime:
      return "real-time";
    case Origin::kPractice:
      return "practice";
  }
  // Reached just for a value that is none of the enumerators; it keeps the function from ending
  // without a return value.
  return "?";
}

// Kept apart from AllChecks so that selecting from the table does not pick it up and count it as a
// check. RunPlugin starts it by itself, before the first selected check that is a module check or
// a warning, and does not start it again once the file has loaded.
const Check& LoadingProbe() {
  // The function can simply pass: RunCheck has loaded the file and described a module before
  // calling it, and answers with the load error itself when that fails. The severity has to stay
  // kFailure, since a warning would soften a failed load, which is what the probe is there to
  // prevent. The lambda captures nothing and so converts to a plain ModuleCheck pointer.
  static const Check kProbe = {
      "load/probe",
      "the file loads and a first module describes itself",
      nullptr,
      [](const Subject&, const CheckContext&) { return Passed("loaded and described"); },
      false,
      Severity::kFailure,
      Origin::kBoundary};
  return kProbe;
}

// Names are compared exactly, without globs. The answer is null for an unknown name, so a caller
// given a name by the user must test it. The pointer stays valid for the life of the process, as
// the table and the probe are both static.
const Check* FindCheck(const std::string& name) {
  // The loop variable has to be a reference: the address of a copy would be dead on return.
  for (const Check& check : AllChecks()) {
    if (name == check.name) return &check;
  }
  // The probe needs this extra test because it is not in the table, yet its child process is
  // started with "load/probe" as the check's name like the others.
  return name == LoadingProbe().name ? &LoadingProbe() : nullptr;
}

}  // namespace se_validate
