// Allocation counting on Windows. Each module (the executable, each plug-in DLL with its own
// static C++ runtime) calls the C runtime's allocation functions through its import table, so
// the entries for them in every module loaded so far are pointed at counting functions that
// forward to the runtime's own. Modules of the Windows folder are left alone. A module loaded
// later is redirected at the next count, before a measurement begins.
#include <windows.h>

// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <cstddef>
#include <cstring>

#include "allocation_counter.h"

namespace {

// Counts allocations by rewriting import table entries in memory. Prepare looks up the runtime's
// real functions once and pairs each name with a counting function; RedirectNewModules then walks
// the modules not yet visited and hands those outside the Windows folder to RedirectImports. From
// then on a redirected module's call lands in a counting function, which bumps a counter and
// forwards through g_runtime. Both public functions run the redirection first, so asking for a
// count also brings newly loaded modules under it.
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
using FreeFunction = void (*)(void*);
using AlignedMallocFunction = void* (*)(std::size_t, std::size_t);
using AlignedReallocFunction = void* (*)(void*, std::size_t, std::size_t);

// The runtime's own entries. Prepare must have filled them all before the first import is
// redirected, since the counting functions call through them unchecked.
struct Runtime {
  MallocFunction malloc = nullptr;
  CallocFunction calloc = nullptr;
  ReallocFunction realloc = nullptr;
  FreeFunction free = nullptr;
  AlignedMallocFunction aligned_malloc = nullptr;
  AlignedReallocFunction aligned_realloc = nullptr;
  FreeFunction aligned_free = nullptr;
};
Runtime g_runtime;

void CountAllocation() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
void CountFree(void* address) {
  // Freeing null releases nothing and is not counted, which keeps allocations and frees in
  // balance.
  if (address) g_frees.fetch_add(1, std::memory_order_relaxed);
}

void* CountingMalloc(std::size_t size) {
  CountAllocation();
  // Forwards through the stored pointer, not by calling malloc by name: this executable's own
  // import is redirected as well, so a call by name could come straight back here.
  return g_runtime.malloc(size);
}
void* CountingCalloc(std::size_t count, std::size_t size) {
  CountAllocation();
  return g_runtime.calloc(count, size);
}
void* CountingRealloc(void* address, std::size_t size) {
  CountAllocation();
  // A resize counts as one allocation and one free, so the difference stays the same; with a null
  // address only the allocation counts.
  CountFree(address);
  return g_runtime.realloc(address, size);
}
void CountingFree(void* address) {
  CountFree(address);
  g_runtime.free(address);
}
void* CountingAlignedMalloc(std::size_t size, std::size_t alignment) {
  CountAllocation();
  return g_runtime.aligned_malloc(size, alignment);
}
void* CountingAlignedRealloc(void* address, std::size_t size, std::size_t alignment) {
  CountAllocation();
  CountFree(address);
  return g_runtime.aligned_realloc(address, size, alignment);
}
// Kept apart from CountingFree because blocks from _aligned_malloc must go back through
// _aligned_free.
void CountingAlignedFree(void* address) {
  CountFree(address);
  g_runtime.aligned_free(address);
}

template <class Function>
void* Address(Function function) {
  void* address;
  static_assert(sizeof address == sizeof function, "function and object addresses differ in size");
  // Copies the bits because standard C++ does not guarantee a cast between function and object
  // pointers; the assertion ensures that the sizes agree.
  std::memcpy(&address, &function, sizeof address);
  return address;
}

template <class Function>
bool Resolve(HMODULE runtime, const char* name, Function* function) {
  // Reads the runtime's export table, which redirecting imports does not change, so the result is
  // the real function. A missing name gives null and the answer false.
  FARPROC entry = GetProcAddress(runtime, name);
  static_assert(sizeof entry == sizeof *function, "function addresses differ in size");
  std::memcpy(function, &entry, sizeof *function);
  return entry != nullptr;
}

struct Redirect {
  const char* name;
  void* counting;
};

bool Prepare(Redirect (&redirects)[7]) {
  // Finds the runtime only if it is already loaded in the process, and does not load it.
  HMODULE runtime = GetModuleHandleA("msvcrt.dll");
  if (!runtime) return false;
  // All seven are required: one missing entry makes Prepare fail before the table is filled, and
  // no module is then redirected.
  if (!Resolve(runtime, "malloc", &g_runtime.malloc) ||
      !Resolve(runtime, "calloc", &g_runtime.calloc) ||
      !Resolve(runtime, "realloc", &g_runtime.realloc) ||
      !Resolve(runtime, "free", &g_runtime.free) ||
      !Resolve(runtime, "_aligned_malloc", &g_runtime.aligned_malloc) ||
      !Resolve(runtime, "_aligned_realloc", &g_runtime.aligned_realloc) ||
      !Resolve(runtime, "_aligned_free", &g_runtime.aligned_free)) {
    return false;
  }
  const Redirect all[7] = {{"malloc", Address(&CountingMalloc)},
                           {"calloc", Address(&CountingCalloc)},
                           {"realloc", Address(&CountingRealloc)},
                           {"free", Address(&CountingFree)},
                           {"_aligned_malloc", Address(&CountingAlignedMalloc)},
                           {"_aligned_realloc", Address(&CountingAlignedRealloc)},
                           {"_aligned_free", Address(&CountingAlignedFree)}};
  std::memcpy(redirects, all, sizeof all);
  return true;
}

// Points `module`'s imports of the C runtime's allocation functions at the counting ones.
void RedirectImports(HMODULE module, const Redirect (&redirects)[7]) {
  // A module handle is the address at which the module is mapped, and the offsets in its headers
  // count from there.
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  const IMAGE_DATA_DIRECTORY& table =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module without an import table has nothing to redirect.
  if (table.VirtualAddress == 0) return;
  // The descriptors, one per imported DLL, end with one whose name is zero.
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress);
       import->Name != 0; ++import) {
    // DLL names are compared without regard to case, as Windows treats them. Imports from any
    // other DLL stay as they are.
    if (lstrcmpiA(reinterpret_cast<const char*>(base + import->Name), "msvcrt.dll") != 0) continue;
    if (import->OriginalFirstThunk == 0) continue;  // no names to tell the entries apart
    // Two parallel arrays: the loader has overwritten the FirstThunk entries with function
    // addresses, so the names come from OriginalFirstThunk, and both pointers must advance
    // together to stay on the same function.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      // An import by ordinal carries a number in place of a name, so there is no name to follow.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Redirect& redirect : redirects) {
        if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), redirect.name) != 0) continue;
        // The page holding the entry may be read-only, so it is made writable for this one store
        // and then given its previous protection back.
        DWORD previous = 0;
        if (VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                           &previous)) {
          entries->u1.Function = reinterpret_cast<ULONG_PTR>(redirect.counting);
          VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, previous, &previous);
        }
      }
    }
  }
}

bool InWindowsFolder(HMODULE module, const char* windows_folder, std::size_t length) {
  char path[MAX_PATH];
  const DWORD got = GetModuleFileNameA(module, path, sizeof path);
  // Compares only as many characters as the folder has: with C:\Windows the length is 10, and
  // C:\WINDOWS\System32\a.dll matches. A failed name lookup gives 0 and so answers false.
  return got >= length &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(length),
                        windows_folder, static_cast<int>(length)) == CSTR_EQUAL;
}

// Redirects every module loaded since the last call; answers false when the C runtime lacks an
// allocation function, so that nothing can be counted.
bool RedirectNewModules() {
  static Redirect redirects[7];
  // Runs once in the process, and its answer is kept: a failed preparation is not tried again.
  static const bool prepared = Prepare(redirects);
  if (!prepared) return false;
  // Remembers the visited modules by handle across calls, so later calls only work on new ones.
  static HMODULE done[256];
  static std::size_t done_count = 0;
  static char windows_folder[MAX_PATH];
  static const std::size_t windows_length = GetWindowsDirectoryA(windows_folder, MAX_PATH);

  HMODULE loaded[256];
  DWORD bytes = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), loaded, sizeof loaded, &bytes)) return true;
  // The byte count is what the full list needs and can exceed the array. With 8-byte handles, 480
  // bytes mean 60 modules, while 2400 would mean 300 and are cut to 256.
  const std::size_t count = bytes / sizeof(HMODULE) < 256 ? bytes / sizeof(HMODULE) : 256;
  for (std::size_t i = 0; i < count; ++i) {
    bool seen = false;
    for (std::size_t j = 0; j < done_count && !seen; ++j) seen = done[j] == loaded[i];
    if (seen) continue;
    if (done_count < 256) done[done_count++] = loaded[i];
    // A length of 0 means the Windows folder could not be found, and then no module is exempted.
    if (windows_length == 0 || !InWindowsFolder(loaded[i], windows_folder, windows_length)) {
      RedirectImports(loaded[i], redirects);
    }
  }
  return true;
}

}  // namespace

namespace se_host {

// Has a side effect: the modules loaded so far are redirected by the time it answers true.
bool AllocationCountingAvailable() { return RedirectNewModules(); }

AllocationCount AllocationsSoFar() {
  // Comes before the loads, so a module loaded since the last call is counted from this reading
  // on. Otherwise the next reading could include only part of its work.
  RedirectNewModules();
  AllocationCount count;
  count.allocations = g_allocations.load(std::memory_order_relaxed);
  count.frees = g_frees.load(std::memory_order_relaxed);
  return count;
}

}  // namespace se_host
