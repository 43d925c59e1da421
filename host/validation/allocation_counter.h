// Counts the heap allocations and frees made anywhere in this process, a loaded plug-in
// included, so that a check can tell whether a call allocated.
//
// The counting implementation replaces the process's allocation functions and must be linked
// into the executable itself; a platform without one links the stand-in that answers "not
// available", and the checks that need counts report themselves skipped.
#ifndef SE_HOST_ALLOCATION_COUNTER_H
#define SE_HOST_ALLOCATION_COUNTER_H

#include <cstdint>

namespace se_host {

struct AllocationCount {
  uint64_t allocations = 0;  // malloc, calloc, realloc, aligned forms, operator new
  uint64_t frees = 0;        // free and operator delete of a non-null address
};

// False when this build cannot count; AllocationsSoFar then answers zeros.
bool AllocationCountingAvailable();
AllocationCount AllocationsSoFar();

}  // namespace se_host

#endif  // SE_HOST_ALLOCATION_COUNTER_H
