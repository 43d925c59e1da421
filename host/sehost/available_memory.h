// How much memory the machine can still give this process, to refuse work that cannot fit
// before it starts rather than to be stopped by the system halfway.
#ifndef SEHOST_AVAILABLE_MEMORY_H
#define SEHOST_AVAILABLE_MEMORY_H

#include <cstdint>
#include <optional>

namespace sehost {

// Bytes of memory available without swapping, or nothing where the system does not say.
std::optional<uint64_t> AvailableMemoryBytes();

}  // namespace sehost

#endif  // SEHOST_AVAILABLE_MEMORY_H
