// What a fault handler knows of the guarded runs of a process, for every platform: fixed-size
// records, since a handler may not allocate, and the failed result it prints for the parent
// when a touch lands on a guard page.
#ifndef SE_HOST_VALIDATION_GUARDED_RUN_WATCHES_H
#define SE_HOST_VALIDATION_GUARDED_RUN_WATCHES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace se_validate {
namespace guard_watches {

// An entry for the room between the page at `low_guard` and the page at `high_guard`, watched
// under `pin`; -1 when every entry is taken.
int Take(uintptr_t low_guard, uintptr_t high_guard, std::size_t page, const std::string& pin);
void Release(int watch);
// The samples of the block placed last, and the buffer_offset it is given.
void SetBlock(int watch, const float* start, const float* end, long buffer_offset);

// When `address` lies on a watched guard page: prints the failed result, naming the pin, the
// side and how far outside the block, through `put` (which must not allocate), and answers
// true. `access` is "read", "wrote" or "touched".
bool TellTouch(uintptr_t address, const char* access, void (*put)(const char* text));

}  // namespace guard_watches
}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_GUARDED_RUN_WATCHES_H
