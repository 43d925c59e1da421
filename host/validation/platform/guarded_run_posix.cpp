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

namespace se_validate {
namespace {

// What the handler knows of one run: fixed-size records, since it may not allocate.
struct Watch {
  // Map sets this last, once the fields it fills are in place; while it is false OnFault skips the
  // record and Map may take it.
  std::atomic<bool> used{false};
  uintptr_t low_guard = 0;   // first byte of the page before the room
  uintptr_t high_guard = 0;  // first byte of the page after it
  std::size_t page = 0;
  std::atomic<uintptr_t> block_start{0};
  std::atomic<uintptr_t> block_end{0};
  std::atomic<long> buffer_offset{0};
  char pin[160] = {};
};

constexpr int kWatches = GuardedRun::kMostAtOnce;
Watch g_watches[kWatches];
std::atomic<bool> g_handler_installed{false};

// Uses write() because stdio may not be called from a signal handler. A short write goes on where
// it stopped; an error other than EINTR drops the rest.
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

// Fills the array from its end, since the last digit comes out first; the do loop runs once even
// for 0, which prints as "0".
void PutNumber(unsigned long number) {
  char digits[24];
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Put(at);
}

// "read", "wrote" where the CPU says which, else "touched".
const char* Access(const void* context) {
#if defined(__linux__) && defined(__x86_64__)
  // Bit 1 of the x86 page-fault error code is set when the faulting access was a write.
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  return (machine->gregs[REG_ERR] & 2) ? "wrote" : "read";
#elif defined(__linux__) && defined(__i386__)
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
  return (machine->gregs[REG_ERR] & 2) ? "wrote" : "read";
#else
  (void)context;
  return "touched";
#endif
}

// A fault in a watched guard page prints the verdict and ends the process. For any other, the
// default action is restored and returning repeats the faulting instruction, which then meets that
// action.
void OnFault(int signal_number, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const Watch& watch : g_watches) {
    if (!watch.used.load()) continue;
    const bool before = address >= watch.low_guard && address < watch.low_guard + watch.page;
    const bool after = address >= watch.high_guard && address < watch.high_guard + watch.page;
    if (!before && !after) continue;
    const uintptr_t start = watch.block_start.load(), end = watch.block_end.load();
    // Whole samples, rounded away from the block: with 4-byte floats, 1 to 4 bytes before start
    // give 1 and 5 give 2; end itself gives 1 and end + 4 gives 2.
    const unsigned long samples = before ? (start - address + sizeof(float) - 1) / sizeof(float)
                                         : (address - end) / sizeof(float) + 1;
    Put("\n@@result failed\n");
    Put("the block routine ");
    Put(Access(context));
    Put(" ");
    PutNumber(samples);
    Put(samples == 1 ? " sample " : " samples ");
    Put(before ? "before the block of " : "past the end of the block of ");
    Put(watch.pin);
    Put(" (buffer_offset ");
    PutNumber(static_cast<unsigned long>(watch.buffer_offset.load()));
    Put(", ");
    PutNumber(static_cast<unsigned long>((end - start) / sizeof(float)));
    Put(" samples); a block routine reads and writes only positions buffer_offset to "
        "buffer_offset + sampleFrames - 1 of each buffer, and keeps what it needs of earlier "
        "blocks in memory of its own\n");
    // Returning would repeat the faulting access, and exit() would run handlers that may not run
    // inside a signal handler.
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
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

std::unique_ptr<GuardedRun> GuardedRun::Map(std::size_t samples, const std::string& pin_name,
                                            std::string* error) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, at least one: with 4096-byte pages, 1 sample takes 4096 bytes and
  // 1025 samples (4100 bytes) take 8192.
  const std::size_t room =
      std::max<std::size_t>(page, (samples * sizeof(float) + page - 1) / page * page);
  int slot = -1;
  for (int i = 0; i < kWatches && slot < 0; ++i) {
    if (!g_watches[i].used.load()) slot = i;
  }
  if (slot < 0) {
    // Appended piece by piece: GCC 12's 32-bit build takes "text" + std::string&& for an
    // overlapping copy (-Wrestrict).
    if (error) (*error = "more than ").append(std::to_string(kWatches)).append(" buffers to guard");
    return nullptr;
  }
  void* mapping =
      mmap(nullptr, room + 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    if (error) *error = std::string("cannot map guarded memory: ") + std::strerror(errno);
    return nullptr;
  }
  char* bytes = static_cast<char*>(mapping);
  // No GuardedRun owns the mapping yet, so a failure here unmaps it by hand, after errno has been
  // read for the message.
  if (mprotect(bytes, page, PROT_NONE) != 0 || mprotect(bytes + page + room, page, PROT_NONE)) {
    if (error) *error = std::string("cannot protect guard pages: ") + std::strerror(errno);
    munmap(mapping, room + 2 * page);
    return nullptr;
  }
  InstallHandler();
  std::unique_ptr<GuardedRun> run(new GuardedRun);
  run->m_mapping = mapping;
  run->m_mapped_bytes = room + 2 * page;
  run->m_room = reinterpret_cast<float*>(bytes + page);
  run->m_capacity = room / sizeof(float);
  run->m_watch = slot;
  Watch& watch = g_watches[slot];
  watch.low_guard = reinterpret_cast<uintptr_t>(bytes);
  watch.high_guard = reinterpret_cast<uintptr_t>(bytes + page + room);
  watch.page = page;
  const std::size_t kept = std::min(pin_name.size(), sizeof watch.pin - 1);
  std::memcpy(watch.pin, pin_name.data(), kept);
  watch.pin[kept] = '\0';
  watch.used.store(true);
  return run;
}

GuardedRun::~GuardedRun() {
  // Ends the watch before the addresses are given back: a later mapping may reuse them, and a
  // fault there is not this run's.
  g_watches[m_watch].used.store(false);
  munmap(m_mapping, m_mapped_bytes);
}

// The whole room is filled before the copy, so samples must not point into it. The returned
// pointer holds this block until the next Place or the destructor.
float* GuardedRun::Place(const float* samples, std::size_t count, bool against_end, float fill,
                         long buffer_offset) {
  count = std::min(count, m_capacity);
  std::fill(m_room, m_room + m_capacity, fill);
  // With a capacity of 1024 and a count of 256, placing against the end starts at sample 768, so
  // the first sample past the block lies in the high guard page.
  m_placed = against_end ? m_room + (m_capacity - count) : m_room;
  std::copy(samples, samples + count, m_placed);
  Watch& watch = g_watches[m_watch];
  watch.block_start.store(reinterpret_cast<uintptr_t>(m_placed));
  watch.block_end.store(reinterpret_cast<uintptr_t>(m_placed + count));
  watch.buffer_offset.store(buffer_offset);
  return m_placed;
}

}  // namespace se_validate
