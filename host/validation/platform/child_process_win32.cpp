// Windows implementation: CreateProcess, one pipe for the child's standard output and error,
// polled together with the process handle for the time limit.
#include <windows.h>

#include <csignal>
#include <cstdio>

#include "child_process.h"
#include "platform/windows_error.h"
#include "shell_quote.h"

namespace se_host {
namespace {

using Clock = std::chrono::steady_clock;

// A job that ends every process in it once its last handle closes: when sehost ends, however it
// ends, Windows closes the handle and takes the check and whatever the check started with it.
HANDLE JobKilledOnClose() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Exit statuses of this form are exception codes, not values a program passed to exit.
bool IsExceptionCode(DWORD code) { return (code & 0xF0000000) == 0xC0000000 || code == 0x80000003; }

// The command line that gives `argv` to a Windows program.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string command_line;
  for (const std::string& arg : argv) {
    if (!command_line.empty()) command_line += ' ';
    command_line += ShellQuoted(arg, Shell::kWindows);
  }
  return command_line;
}

// Starts `argv` with the standard handles `in`, `out` and `err`, in `job`. Started suspended, so
// that it is in the job before it can start anything of its own. A crashing child ends with its
// exception code instead of waiting on an error dialog. Answers false with the reason in
// `error`.
bool StartInJob(const std::vector<std::string>& argv, HANDLE in, HANDLE out, HANDLE err, HANDLE job,
                PROCESS_INFORMATION* process, std::string* error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string command_line = CommandLine(argv);
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  BOOL started = CreateProcessA(argv[0].c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_SUSPENDED, nullptr, nullptr, &startup, process);
  *error = started ? std::string() : WindowsErrorText(GetLastError());
  if (started && !AssignProcessToJobObject(job, process->hProcess)) {
    *error = "cannot put it in a job object: " + WindowsErrorText(GetLastError());
    TerminateProcess(process->hProcess, 1);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    started = FALSE;
  }
  if (started) ResumeThread(process->hThread);
  SetErrorMode(previous_mode);
  return started;
}

// How a child ended, from its exit code.
void SetEnding(DWORD code, ChildOutcome* outcome) {
  if (IsExceptionCode(code)) {
    outcome->kind = ChildOutcome::Kind::kKilledBySignal;
    outcome->signal_number = 0;
    outcome->signal_name = ExceptionName(code);
  } else {
    outcome->kind = ChildOutcome::Kind::kExited;
    outcome->exit_code = static_cast<int>(code);
  }
}

}  // namespace

std::string ExceptionName(unsigned long code) {
  static const struct {
    DWORD code;
    const char* name;
  } kNames[] = {{0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
                {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
                {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
                {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
                {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
                {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
                {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
                {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
                {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
                {0x80000003, "EXCEPTION_BREAKPOINT"}};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
  for (const auto& entry : kNames) {
    if (entry.code == code) return std::string(entry.name) + " (" + hex + ")";
  }
  return std::string("exception ") + hex;
}

std::string SignalName(int signal_number) {
  static const struct {
    int number;
    const char* name;
  } kNames[] = {{SIGSEGV, "SIGSEGV"}, {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
                {SIGABRT, "SIGABRT"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& entry : kNames) {
    if (entry.number == signal_number) return entry.name;
  }
  return "signal " + std::to_string(signal_number);
}

std::string ProgramInUserShell(const std::string& program, Shell* shell) {
  // Wine's kernel32 alone has this export: it gives the Unix path of a Windows path, in memory
  // of the process heap.
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  const auto unix_file_name = kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
                                           GetProcAddress(kernel, "wine_get_unix_file_name")))
                                     : nullptr;
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, program.c_str(), -1, nullptr, 0);
  if (unix_file_name && wide_length > 0) {
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, program.c_str(), -1, &wide[0], wide_length);
    if (char* unix_path = unix_file_name(wide.c_str())) {
      const std::string path = unix_path;
      HeapFree(GetProcessHeap(), 0, unix_path);
      *shell = Shell::kPosix;
      return "wine " + ShellQuoted(path, Shell::kPosix);
    }
  }
  *shell = Shell::kWindows;
  return ShellQuoted(program, Shell::kWindows);
}

std::string CurrentExecutablePath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::string();
  return std::string(path, length);
}

ChildOutcome RunChildProcess(const std::vector<std::string>& argv,
                             std::chrono::milliseconds time_limit) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.error = "no program to run";
    return outcome;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    outcome.error = "cannot make a pipe: " + WindowsErrorText(GetLastError());
    return outcome;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  HANDLE job = JobKilledOnClose();
  if (!job) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    outcome.error = "cannot make a job object: " + WindowsErrorText(GetLastError());
    return outcome;
  }

  const Clock::time_point start = Clock::now();
  PROCESS_INFORMATION process{};
  std::string start_error;
  const bool started = StartInJob(argv, nothing, write_end, write_end, job, &process, &start_error);
  CloseHandle(write_end);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    CloseHandle(read_end);
    CloseHandle(job);
    outcome.error = argv[0] + ": cannot be started: " + start_error;
    return outcome;
  }
  CloseHandle(process.hThread);

  // Poll the pipe instead of blocking on it, so that the time limit holds even while the child
  // writes nothing, and a process the child started cannot keep the pipe open past its end.
  bool timed_out = false;
  bool ended = false;
  char chunk[4096];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr)) available = 0;
    if (available > 0) {
      DWORD got = 0;
      if (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        outcome.output.append(chunk, got);
      }
      continue;
    }
    if (ended) break;  // drained after the end
    if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) {
      ended = true;
      continue;
    }
    if (Clock::now() - start >= time_limit) {
      timed_out = true;
      TerminateJobObject(job, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  CloseHandle(read_end);
  CloseHandle(job);  // whatever the check started and left running ends here
  // A Windows program's text output ends its lines with CR LF; the caller reads lines.
  std::string::size_type kept = 0;
  for (std::string::size_type i = 0; i < outcome.output.size(); ++i) {
    const bool line_end_cr =
        outcome.output[i] == '\r' && i + 1 < outcome.output.size() && outcome.output[i + 1] == '\n';
    if (!line_end_cr) outcome.output[kept++] = outcome.output[i];
  }
  outcome.output.resize(kept);
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (timed_out) {
    outcome.kind = ChildOutcome::Kind::kTimedOut;
    return outcome;
  }
  SetEnding(code, &outcome);
  return outcome;
}

namespace {

// This program's standard handle `which`, as a handle the child inherits (NUL when it has none).
HANDLE InheritedStandardHandle(DWORD which) {
  HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own && own != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                      DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

DWORD ProcessesInJob(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr)) {
    return 0;
  }
  return accounting.ActiveProcesses;
}

}  // namespace

ChildOutcome RunAttachedChild(const std::vector<std::string>& argv, const std::string& input) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.error = "no program to run";
    return outcome;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in = CreateFileA(input.empty() ? "NUL" : input.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  HANDLE out = InheritedStandardHandle(STD_OUTPUT_HANDLE);
  HANDLE err = InheritedStandardHandle(STD_ERROR_HANDLE);
  const auto close_handles = [&] {
    for (HANDLE handle : {in, out, err}) {
      if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  };
  HANDLE job = JobKilledOnClose();
  if (!job) {
    close_handles();
    outcome.error = "cannot make a job object: " + WindowsErrorText(GetLastError());
    return outcome;
  }
  const Clock::time_point start = Clock::now();
  PROCESS_INFORMATION process{};
  std::string start_error;
  const bool started = StartInJob(argv, in, out, err, job, &process, &start_error);
  close_handles();
  if (!started) {
    CloseHandle(job);
    outcome.error = argv[0] + ": cannot be started: " + start_error;
    return outcome;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // Given a moment to end, as processes that ended with the child may still be on their way out.
  for (int wait = 0; wait < 20 && ProcessesInJob(job) > 0; ++wait) Sleep(5);
  if (ProcessesInJob(job) > 0) {
    outcome.left_processes = true;
    TerminateJobObject(job, 1);
  }
  CloseHandle(job);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  SetEnding(code, &outcome);
  return outcome;
}

}  // namespace se_host
