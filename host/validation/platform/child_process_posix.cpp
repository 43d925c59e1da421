// POSIX implementation: posix_spawn, a pipe for the child's output, poll for the time limit.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "atomic_output_file.h"
#include "child_process.h"

extern char** environ;

namespace se_host {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The process groups of the children running now (validate -j runs several), so that sehost
// stopped from outside takes them along: a check that hangs would otherwise run on, orphaned,
// with nobody left to hold its time limit. Each child leads a group of its own, so that what it
// starts goes too. A slot holds 0 when free; lock-free atomics are safe in a signal handler.
constexpr std::size_t kGroupSlots = 256;
std::atomic<pid_t> g_running_groups[kGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr pid_t kSlotTaken = -1;  // claimed, its child not yet started

// Set first thing when stopped: a thread that claims a slot afterwards starts no child, and one
// that claimed it before is seen by the handler's scan.
std::atomic<bool> g_stopping{false};

void KillChildrenAndStop(int signal_number) {
  g_stopping = true;
  for (std::atomic<pid_t>& slot : g_running_groups) {
    // A slot is claimed only with these signals blocked in the claiming thread, so another
    // thread runs this and soon sees the child started, or not.
    pid_t group = slot.load();
    while (group == kSlotTaken) group = slot.load();
    if (group > 0) kill(-group, SIGKILL);
  }
  se_host::RemoveUncommittedOutputs();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// A free slot, claimed; past kGroupSlots children at once, the next waits for one to end.
std::atomic<pid_t>& ClaimGroupSlot() {
  for (;;) {
    for (std::atomic<pid_t>& slot : g_running_groups) {
      pid_t free_slot = 0;
      if (slot.compare_exchange_strong(free_slot, kSlotTaken)) return slot;
    }
    usleep(1000);
  }
}

// Once, for the signals still at their default action (a shell's background job ignores
// SIGINT, and that stays so).
void HandleStopSignals(void (*handler)(int)) {
  for (int signal_number : kStopSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction stop {};
    stop.sa_handler = handler;
    sigemptyset(&stop.sa_mask);
    sigaction(signal_number, &stop, nullptr);
  }
}

void TakeChildrenAlongWhenStopped() {
  static const bool installed = [] {
    HandleStopSignals(KillChildrenAndStop);
    return true;
  }();
  (void)installed;
}

// Spawn attributes for a child that starts with no signal blocked, at the head of a process
// group of its own; `stops` gets the stop signals, which the caller blocks while it records it.
void OwnGroupAttributes(posix_spawnattr_t* attributes, sigset_t* stops) {
  sigemptyset(stops);
  for (int signal_number : kStopSignals) sigaddset(stops, signal_number);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_init(attributes);
  posix_spawnattr_setsigmask(attributes, &none);
  posix_spawnattr_setpgroup(attributes, 0);
  posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// How a child that was waited for ended, from its wait status.
void SetEnding(int status, ChildOutcome* outcome) {
  if (WIFSIGNALED(status)) {
    outcome->kind = ChildOutcome::Kind::kKilledBySignal;
    outcome->signal_number = WTERMSIG(status);
    outcome->signal_name = SignalName(outcome->signal_number);
  } else {
    outcome->kind = ChildOutcome::Kind::kExited;
    outcome->exit_code = WEXITSTATUS(status);
  }
}

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// The group of the child RunAttachedChild runs, and the stop signal that came meanwhile.
std::atomic<pid_t> g_attached_group{0};
std::atomic<int> g_attached_stop{0};

void KillAttachedChild(int signal_number) {
  g_attached_stop = signal_number;
  const pid_t group = g_attached_group.load();
  if (group > 0) kill(-group, SIGKILL);
}

// Processes of a group that ended a moment ago may still be on their way out: given a little
// time before they count as left behind.
bool GroupStillRunning(pid_t group) {
  for (int wait = 0; wait < 20; ++wait) {
    if (kill(-group, 0) != 0) return false;
    usleep(5000);
  }
  return true;
}

}  // namespace

std::string SignalName(int signal_number) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {
      {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
      {SIGABRT, "SIGABRT"}, {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGTRAP, "SIGTRAP"},
      {SIGSYS, "SIGSYS"},   {SIGPIPE, "SIGPIPE"}, {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
      {SIGHUP, "SIGHUP"},   {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGSTOP, "SIGSTOP"},
      {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"}};
  for (const auto& entry : kNames) {
    if (entry.number == signal_number) return entry.name;
  }
  return "signal " + std::to_string(signal_number);
}

std::string CurrentExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<std::size_t>(length));
}

std::string ProgramInUserShell(const std::string& program, Shell* shell) {
  *shell = Shell::kPosix;
  return ShellQuoted(program, Shell::kPosix);
}

ChildOutcome RunChildProcess(const std::vector<std::string>& argv,
                             std::chrono::milliseconds time_limit) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.error = "no program to run";
    return outcome;
  }
  int pipe_ends[2];
  // Both ends close on exec, at once: a child started meanwhile from another thread must not
  // hold this one's write end, or the read here would wait for that child too. The child's
  // own copies, made by dup2, stay open.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    outcome.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return outcome;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);

  std::vector<char*> args = ArgumentPointers(argv);

  // The stop signals wait while the child starts and is recorded; the child itself starts with
  // none blocked, at the head of a process group of its own.
  TakeChildrenAlongWhenStopped();
  sigset_t stops, previous;
  posix_spawnattr_t attributes;
  OwnGroupAttributes(&attributes, &stops);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  std::atomic<pid_t>& group_slot = ClaimGroupSlot();
  if (g_stopping) {
    group_slot = 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    outcome.error = "sehost is stopping";
    return outcome;
  }

  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  group_slot = spawned == 0 ? pid : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    outcome.error = argv[0] + ": cannot be started: " + std::strerror(spawned);
    return outcome;
  }

  // Read until the child closes its end; past the limit, kill it and keep what it wrote.
  bool timed_out = false;
  char chunk[4096];
  for (;;) {
    const auto left = time_limit - Since(start);
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      timed_out = true;
      break;
    }
    const ssize_t got = read(pipe_ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);

  // A child may close its output and go on running: the limit holds until it ends. It is
  // waited for without being reaped, so that its group's id stays its own until the kill below.
  while (!timed_out) {
    siginfo_t ended{};
    const int waited = waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && ended.si_pid == pid) break;
    if (waited < 0 && errno != EINTR) break;
    if (Since(start) >= time_limit) {
      timed_out = true;
      break;
    }
    usleep(1000);
  }
  // The check, if past its limit, and whatever it started and left running.
  kill(-pid, SIGKILL);
  group_slot = 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.elapsed = Since(start);
  if (timed_out) {
    outcome.kind = ChildOutcome::Kind::kTimedOut;
  } else {
    SetEnding(status, &outcome);
  }
  return outcome;
}

ChildOutcome RunAttachedChild(const std::vector<std::string>& argv, const std::string& input) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.error = "no program to run";
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  std::vector<char*> args = ArgumentPointers(argv);
  // Stopped, this program takes the child along, unless it ignores the signal (a background
  // job of a shell ignores SIGINT), and so then does the child.
  HandleStopSignals(KillAttachedChild);
  sigset_t stops, previous;
  posix_spawnattr_t attributes;
  OwnGroupAttributes(&attributes, &stops);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
  if (spawned == 0) g_attached_group = pid;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.error = argv[0] + ": cannot be started: " + std::strerror(spawned);
    return outcome;
  }
  // A stopped child (SIGSTOP, or SIGTTOU for a write to a terminal that forbids it) would be
  // waited for without end: it is ended, and said to have been stopped.
  int status = 0;
  int stopped_by = 0;
  for (;;) {
    if (waitpid(pid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    stopped_by = WSTOPSIG(status);
    kill(-pid, SIGKILL);
  }
  outcome.elapsed = Since(start);
  // The group outlives its leader while a process in it runs: the module's, since the child
  // starts none.
  if (GroupStillRunning(pid)) {
    outcome.left_processes = true;
    kill(-pid, SIGKILL);
  }
  g_attached_group = 0;
  outcome.stop_signal = g_attached_stop.load();
  SetEnding(status, &outcome);
  if (stopped_by != 0) outcome.stopped_by = SignalName(stopped_by);
  return outcome;
}

}  // namespace se_host
