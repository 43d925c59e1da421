// Allocation counting. With the GNU C library the executable defines malloc and its family and
// the operator new and delete forms, forwarding to the C library's own entries. They are
// exported from the executable (see the dynamic list next to the sehost target), so a plug-in
// loaded later binds its calls to them too. Elsewhere counting is not available (yet), and the
// checks that need it report themselves skipped.
#include "allocation_counter.h"

// A sanitizer's runtime owns malloc and its family itself: a build with one does not count.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SE_HOST_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SE_HOST_SANITIZED_ALLOCATOR 1
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(SE_HOST_SANITIZED_ALLOCATOR)

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// Replaces the process's allocation functions with versions that bump one of two counters and then
// hand the request to these entries of the C library. The C functions call them directly, while
// the operator new and delete forms go through small helpers that add the retry and null rules of
// C++. No path runs through a second counted function, so a request is counted once.
// AllocationsSoFar reads the two counters, and a caller takes the difference of two readings.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* address, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* address);
}

namespace {

// Constant-initialized, so both counters are ready for allocations made by static constructors,
// before main runs.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};

// Relaxed order is enough because the counters guard no other data. Nothing here may allocate, or
// malloc would call itself without end.
void CountAllocation() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
void CountFree(void* address) {
  // Freeing null releases nothing, so counting it would upset the balance.
  if (address) g_frees.fetch_add(1, std::memory_order_relaxed);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  // operator new must return a non-null address even for size 0, while malloc(0) may return null,
  // which the loop would take for a failure.
  if (size == 0) size = 1;
  for (;;) {
    // The plain forms pass alignment 0 and so get malloc. Where max_align_t is aligned to 16, an
    // alignment of 16 also goes to malloc and one of 64 to memalign.
    void* address = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                          : __libc_malloc(size);
    if (address) {
      CountAllocation();
      return address;
    }
    // The handler may release memory, after which the loop tries again. Without a handler, or when
    // the handler throws, the loop ends in an exception, and nothing has been counted.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return AllocateOrThrow(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void Release(void* address) noexcept {
  CountFree(address);
  // The C library's free takes blocks from memalign too, so one release serves the plain and the
  // aligned forms.
  __libc_free(address);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  CountAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  CountAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* address, std::size_t size) noexcept {
  CountAllocation();
  // Counts as one allocation and one free, so resizing a block leaves the difference unchanged,
  // while realloc of null adds one block.
  CountFree(address);
  return __libc_realloc(address, size);
}
void free(void* address) noexcept { Release(address); }
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
  // The alignment must be a power of two and at least a pointer's size: 24 & 23 is 16, so 24 is
  // refused, while 32 & 31 is 0.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* address = __libc_memalign(alignment, size);
  // Errors come back as the return value. The result pointer and the counter are touched only on
  // success.
  if (!address) return ENOMEM;
  CountAllocation();
  *result = address;
  return 0;
}
void* valloc(std::size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(4096, size);
}

}  // extern "C"

void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* address) noexcept { Release(address); }
void operator delete[](void* address) noexcept { Release(address); }
// The size and alignment arguments of the delete forms are not needed to release a block and are
// ignored.
void operator delete(void* address, std::size_t) noexcept { Release(address); }
void operator delete[](void* address, std::size_t) noexcept { Release(address); }
void operator delete(void* address, const std::nothrow_t&) noexcept { Release(address); }
void operator delete[](void* address, const std::nothrow_t&) noexcept { Release(address); }
void operator delete(void* address, std::align_val_t) noexcept { Release(address); }
void operator delete[](void* address, std::align_val_t) noexcept { Release(address); }
void operator delete(void* address, std::size_t, std::align_val_t) noexcept { Release(address); }
void operator delete[](void* address, std::size_t, std::align_val_t) noexcept { Release(address); }
void operator delete(void* address, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(address);
}
void operator delete[](void* address, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(address);
}

namespace se_host {

bool AllocationCountingAvailable() { return true; }

AllocationCount AllocationsSoFar() {
  // The two loads are separate, so the pair is consistent only while no other thread allocates or
  // frees.
  AllocationCount count;
  count.allocations = g_allocations.load(std::memory_order_relaxed);
  count.frees = g_frees.load(std::memory_order_relaxed);
  return count;
}

}  // namespace se_host

#else

namespace se_host {

// Callers ask this first: without counting, two readings would not differ and a leak would go
// unnoticed.
bool AllocationCountingAvailable() { return false; }
AllocationCount AllocationsSoFar() { return {}; }

}  // namespace se_host

#endif
