// The clearing of an output's samples before a module's block, so that a module that writes
// nothing there leaves zeros.
#ifndef SE_HOST_OUTPUT_CLEARING_H
#define SE_HOST_OUTPUT_CLEARING_H

#include <cstddef>

namespace se_host {

// Sets `count` samples to positive zero (all bits clear). Samples that are all clear already are
// only read: a module that leaves its output alone, or writes silence, then costs a read of the
// block instead of a write, which is the dearer of the two.
void ClearOutputSamples(float* samples, std::size_t count);

}  // namespace se_host

#endif  // SE_HOST_OUTPUT_CLEARING_H
