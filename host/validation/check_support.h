// Helpers shared by the checks.
#ifndef SE_HOST_VALIDATION_CHECK_SUPPORT_H
#define SE_HOST_VALIDATION_CHECK_SUPPORT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "module_rig.h"

namespace se_validate {

// Buffers of `length` zero samples for every audio pin of the subject.
PinBuffers BuffersFor(const Subject& subject, std::size_t length);
// Buffers of the stream's length, each input's holding its samples.
PinBuffers BuffersHolding(const Subject& subject, const Stream& stream);

// Runs `blocks` on an opened module from buffer position `lead`, sending the stream's pin
// changes before the block that contains them; the buffers stay as they are. `after_block`,
// when given, runs after each block.
void RunBlocks(se_host::TestHost& host, const Stream& stream, const std::vector<int32_t>& blocks,
               int32_t lead, const std::function<void()>& after_block = {});

// How run `b` differs from run `a` (outputs, then reports), or "" when it does not.
std::string CompareRuns(const Subject& subject, const RunResult& a, const RunResult& b);

std::string Milliseconds(double milliseconds);  // "12.3 ms"
std::string Times(std::size_t count);           // "once", "3 times"
// The count and its noun, plural past one: "1 check", "3 checks"; `noun` takes an "s".
std::string Counted(std::size_t count, const std::string& noun);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_CHECK_SUPPORT_H
