// Runs another program as a child process with a time limit and keeps what it printed.
//
// The interface says nothing about the operating system; each platform has its own
// implementation file.
#ifndef SE_HOST_CHILD_PROCESS_H
#define SE_HOST_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

#include "shell_quote.h"

namespace se_host {

struct ChildOutcome {
  enum class Kind {
    kExited,          // ended by itself; `exit_code` holds its status
    kKilledBySignal,  // ended by a signal (on Windows, an exception) it did not handle;
                      // `signal_name` names it
    kTimedOut,        // still running at the time limit, so it was killed
    kNotStarted,      // could not be started; `error` says why
  };
  Kind kind = Kind::kNotStarted;
  int exit_code = -1;
  int signal_number = 0;
  std::string signal_name;  // "SIGSEGV", ...
  std::string output;       // standard output and standard error, interleaved as written
  std::string error;
  std::chrono::milliseconds elapsed{0};
  // RunAttachedChild: processes the child started were still running after it ended (they
  // were killed), and the signal that stopped this program meanwhile (the child was killed).
  bool left_processes = false;
  int stop_signal = 0;
  std::string stopped_by;  // RunAttachedChild: the signal that stopped the child (then killed)
};

// Runs `argv[0]` (a path) with the arguments `argv`, waits at most `time_limit`, and kills it
// when the limit passes. Its standard input reads nothing.
ChildOutcome RunChildProcess(const std::vector<std::string>& argv,
                             std::chrono::milliseconds time_limit);

// Runs `argv[0]` with the arguments `argv` until it ends, without a time limit, sharing this
// program's standard output and error; its standard input reads the file `input`, or nothing
// when it is empty. It runs with whatever it starts in a process group (a job object on
// Windows) of its own: what is left running after it ended is killed, and so is all of it when
// this program is stopped (SIGINT, SIGTERM, SIGHUP), which the caller then does itself.
ChildOutcome RunAttachedChild(const std::vector<std::string>& argv, const std::string& input);

// The path of the program running now, so that it can start itself as a child.
std::string CurrentExecutablePath();

// The words that start `program` (this program, as it was started) from the shell its user
// types in, quoted for that shell, which `shell` receives. Under wine that is the Linux shell
// that started wine: `wine` and the program's Unix path, since a Windows path (Z:\...) means
// nothing there. Elsewhere this platform's shell and the program as given.
std::string ProgramInUserShell(const std::string& program, Shell* shell);

// "SIGSEGV" for 11 and so on; "signal N" for a number without a name.
std::string SignalName(int signal_number);

#ifdef _WIN32
// The name of an exception code that ended a process, such as "EXCEPTION_ACCESS_VIOLATION
// (0xc0000005)".
std::string ExceptionName(unsigned long code);
#endif

}  // namespace se_host

#endif  // SE_HOST_CHILD_PROCESS_H
