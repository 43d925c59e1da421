// Windows implementation: VirtualAlloc with PAGE_NOACCESS pages either side, and a vectored
// exception handler, first in the chain, that tells an access violation on those pages from
// any other fault.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "guarded_run.h"
#include "guarded_run_watches.h"

namespace se_validate {
namespace {

std::atomic<bool> g_handler_installed{false};

void Put(const char* text) {
  // Standard output as the process has it now (the check's output may be redirected).
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t left = std::strlen(text);
  while (left > 0) {
    DWORD wrote = 0;
    if (!WriteFile(out, text, static_cast<DWORD>(left), &wrote, nullptr) || wrote == 0) return;
    text += wrote;
    left -= wrote;
  }
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // The first word says how: 0 a read, 1 a write, 8 an instruction fetch.
  const ULONG_PTR how = record->ExceptionInformation[0];
  const char* access = how == 0 ? "read" : how == 1 ? "wrote" : "touched";
  if (!guard_watches::TellTouch(static_cast<uintptr_t>(record->ExceptionInformation[1]), access,
                                Put)) {
    return EXCEPTION_CONTINUE_SEARCH;  // the module's own crash, reported as such
  }
  // Ended at once: nothing of the faulting module runs again, not even its detach routine.
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_CONTINUE_SEARCH;
}

void InstallHandler() {
  if (g_handler_installed.exchange(true)) return;
  AddVectoredExceptionHandler(1, OnFault);
}

std::string LastErrorText(const char* what) {
  return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

std::unique_ptr<GuardedRun> GuardedRun::Map(std::size_t samples, const std::string& pin_name,
                                            std::string* error) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::size_t page = system.dwPageSize;
  const std::size_t room =
      std::max<std::size_t>(page, (samples * sizeof(float) + page - 1) / page * page);
  void* mapping = VirtualAlloc(nullptr, room + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapping) {
    if (error) *error = LastErrorText("cannot map guarded memory");
    return nullptr;
  }
  char* bytes = static_cast<char*>(mapping);
  DWORD previous = 0;
  if (!VirtualProtect(bytes, page, PAGE_NOACCESS, &previous) ||
      !VirtualProtect(bytes + page + room, page, PAGE_NOACCESS, &previous)) {
    if (error) *error = LastErrorText("cannot protect guard pages");
    VirtualFree(mapping, 0, MEM_RELEASE);
    return nullptr;
  }
  std::unique_ptr<GuardedRun> run = Watched(mapping, page, room, pin_name, error);
  if (!run) {
    VirtualFree(mapping, 0, MEM_RELEASE);
    return nullptr;
  }
  InstallHandler();
  return run;
}

GuardedRun::~GuardedRun() {
  guard_watches::Release(m_watch);
  VirtualFree(m_mapping, 0, MEM_RELEASE);
}

}  // namespace se_validate
