// Checks of the request entry beyond the usual requests: requests a module does not know, and
// what OP_CLOSE answers.
#include <climits>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
// Tests how a module's request entry deals with requests it does not know and what it answers when
// closed. For the first, the same stream is run twice, once plain and once with unknown requests
// before each block, and the two results are compared. For the second, one module is closed
// straight after creation and another after a block.
constexpr uint32_t kDispatcherFrames = 2048;

}  // namespace

CheckResult DispatcherUnknownOpcodes(const Subject& subject, const CheckContext& context) {
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kDispatcherFrames, random);
  // Both runs share this stream and layout, so a difference between them comes from the added
  // requests or from a module that does not repeat itself.
  const Layout layout = Split(RandomBlocks(kDispatcherFrames, 512, random));
  std::string error;
  Step("running the stream without unknown requests");
  const auto reference = RunStream(subject, stream, layout, &error);
  if (!reference) return Failed(error);

  // Negative numbers and the int32_t limits reach a module that uses the request number as a table
  // index without testing its range.
  const int32_t kUnknown[] = {12, 13, 14, 15, 16, 64, 1000, -1, -12, INT32_MIN, INT32_MAX};
  Step("sending requests the boundary does not define between blocks");
  StreamRun run(subject, stream, layout);
  if (!run.Start(&error)) return Failed(error);
  std::string fault;
  while (!run.Done()) {
    for (int32_t opcode : kUnknown) {
      // A record of zeros behind ptr, in case a module reads it.
      intptr_t record[8] = {};
      // The index is 0 to 6 and the value 0 to 999, drawn from the seeded generator, so the same
      // seed sends the same arguments.
      const intptr_t answer = run.Host().Dispatch(opcode, static_cast<int32_t>(random() % 7),
                                                  static_cast<int32_t>(random() % 1000),
                                                  reinterpret_cast<intptr_t>(record), 0.5f);
      // Only the first wrong answer is kept; the run still goes on to its end.
      if (answer != 0 && fault.empty()) {
        fault = "request " + std::to_string(opcode) + " answered " + std::to_string(answer) +
                "; a request the boundary does not define answers 0";
      }
    }
    run.Step();
  }
  // Finished before any fault is returned, so the module is not left in the middle of its stream.
  const RunResult with_unknown = run.Finish();
  if (!fault.empty()) return Failed(fault);
  const std::string difference = CompareRuns(subject, *reference, with_unknown);
  if (!difference.empty()) {
    return Failed("requests the boundary does not define changed what the module does: " +
                  difference);
  }
  return Passed(std::to_string(sizeof kUnknown / sizeof kUnknown[0]) +
                " undefined requests before every block answered 0 and changed nothing");
}

CheckResult DispatcherCloseAnswersOne(const Subject& subject, const CheckContext&) {
  std::string error;
  // Closed right after `main`, and closed after opening and a block.
  se_host::TestHost created;
  if (!subject.Create(created, &error)) return Failed(error);
  Step("closing a module right after `main`");
  // The answer is kept and judged later, together with that of the second module.
  const intptr_t unopened = created.Close();
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 256);
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error)) return Failed(error);
  host.Process(0, 256);
  Step("closing a module after a block");
  const intptr_t opened = host.Close();
  if (unopened != 1 || opened != 1) {
    // If both answers are wrong, the one right after `main` is reported. With 1 there and 0 later,
    // the text reads "OP_CLOSE answered 0 after a block, not 1".
    return Failed("OP_CLOSE answered " + std::to_string(unopened != 1 ? unopened : opened) +
                  (unopened != 1 ? " right after `main`" : " after a block") + ", not 1");
  }
  return Passed("OP_CLOSE answers 1, before and after opening");
}

}  // namespace se_validate
