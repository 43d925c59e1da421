// POSIX implementation: mmap with PROT_NONE pages either side, and a SIGSEGV handler that tells
// a touch of those pages from any other fault.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "guarded_run.h"
#include "guarded_run_watches.h"

namespace se_validate {
namespace {

// Set by the first successful Map and never cleared, so the handlers outlive each GuardedRun.
std::atomic<bool> g_handler_installed{false};

// Runs inside the signal handler, so it uses write, which is async-signal-safe, instead of stdio.
// A short write continues with the rest, EINTR retries, and another error or a zero count drops
// what is left.
void Put(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t wrote = write(STDOUT_FILENO, text, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
}

// "read", "wrote" where the CPU says which, else "touched".
const char* Access(const void* context) {
#if defined(__linux__) && defined(__x86_64__)
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  // Bit 1 of the x86 page-fault error code is set for a write.
  return (machine->gregs[REG_ERR] & 2) ? "wrote" : "read";
#elif defined(__linux__) && defined(__i386__)
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  return (machine->gregs[REG_ERR] & 2) ? "wrote" : "read";
#else
  (void)context;
  return "touched";
#endif
}

// Returning reruns the faulting instruction. With the default action restored by then, it faults
// again and the process dies by the real signal.
void OnFault(int signal_number, siginfo_t* info, void* context) {
  if (guard_watches::TellTouch(reinterpret_cast<uintptr_t>(info->si_addr), Access(context), Put)) {
    // Skips atexit handlers and static destructors. The status is 0, so only the printed text
    // tells of the touch.
    _exit(0);
  }
  // Any other fault is the module's own crash: reported as such once the default action runs.
  signal(signal_number, SIG_DFL);
}

void InstallHandler() {
  if (g_handler_installed.exchange(true)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  // SA_SIGINFO supplies the fault address and the machine context.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  // Some systems raise SIGBUS for a protected page.
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

std::unique_ptr<GuardedRun> GuardedRun::Map(std::size_t samples, const std::string& pin_name,
                                            std::string* error) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, at least one: with 4096-byte pages, 1025 samples take 4100 bytes and
  // get 8192, and 0 samples get 4096.
  const std::size_t room =
      std::max<std::size_t>(page, (samples * sizeof(float) + page - 1) / page * page);
  void* mapping =
      mmap(nullptr, room + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    if (error) *error = std::string("cannot map guarded memory: ") + std::strerror(errno);
    return nullptr;
  }
  char* bytes = static_cast<char*>(mapping);
  if (mprotect(bytes, page, PROT_NONE) != 0 || mprotect(bytes + page + room, page, PROT_NONE)) {
    if (error) *error = std::string("cannot protect guard pages: ") + std::strerror(errno);
    munmap(mapping, room + 2 * page);
    return nullptr;
  }
  std::unique_ptr<GuardedRun> run = Watched(mapping, page, room, pin_name, error);
  if (!run) {
    // Without a run, no destructor will unmap this.
    munmap(mapping, room + 2 * page);
    return nullptr;
  }
  InstallHandler();
  return run;
}

GuardedRun::~GuardedRun() {
  guard_watches::Release(m_watch);
  munmap(m_mapping, m_mapped_bytes);
}

}  // namespace se_validate
