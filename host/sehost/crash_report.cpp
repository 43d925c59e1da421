#include "crash_report.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "atomic_output_file.h"
#include "output_ledger.h"
#include "se_test_host.h"

#ifdef _WIN32
#include <windows.h>

#include "child_process.h"
#else
#include <signal.h>
#include <string.h>
#include <unistd.h>
#endif

namespace sehost {

namespace {

std::string g_exit_about;  // "sehost render: PLUGIN: "

// "module m (PLUGIN): " for a command of several modules that names the one in the call.
std::string ModuleNamed() {
  const char* module = se_host::ModuleInCall();
  return module ? std::string(module) + ": " : std::string();
}

// A module that calls exit() would otherwise end sehost with the module's status, its outputs
// unwritten: run at exit, this tells that apart and exits 1 instead.
extern "C" void OnExit() {
  const char* call = se_host::ModuleCallInProgress();
  if (!call) return;
  se_host::RemoveUncommittedOutputs();
  std::fputs((g_exit_about + ModuleNamed() + "the module ended the process (exit) in " + call +
              "; sehost stops, and no output file was replaced\n")
                 .c_str(),
             stderr);
  std::fflush(stderr);
  se_host::RecordCommandEnd(1);
  std::_Exit(1);
}

}  // namespace

void ReportModuleExits(const std::string& command, const std::string& plugin) {
  g_exit_about = "sehost " + command + ": " + plugin + ": ";
  std::atexit(OnExit);
}

std::string Duration(int milliseconds) {
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

void WatchForHangs(const std::string& command, const std::string& plugin, int milliseconds,
                   bool give_up) {
  std::thread([=] {
    // Samples the call in progress and the count of calls made: a call that stays in
    // progress while no other call starts for the whole period is stuck.
    const int tick_ms = milliseconds < 1000 ? 10 : 100;
    const auto tick = std::chrono::milliseconds(tick_ms);
    const int limit = std::max(1, (milliseconds + tick_ms - 1) / tick_ms);
    uint64_t watched = 0;
    int ticks = 0;
    for (;;) {
      std::this_thread::sleep_for(tick);
      const uint64_t count = se_host::ModuleCallsStarted();
      const char* call = se_host::ModuleCallInProgress();
      if (!call || count != watched) {
        watched = count;
        ticks = 0;
        continue;
      }
      if (++ticks != limit) continue;
      std::cerr << "sehost " << command << ": " << plugin << ": " << ModuleNamed()
                << "the module has not returned from " << call << " after "
                << Duration(milliseconds)
                << (give_up ? "; it seems to hang, so sehost stops (--timeout-ms gives a call "
                              "longer)\n"
                            : "; it may hang (Ctrl-C stops sehost)\n")
                << std::flush;
      if (give_up) {
        se_host::RemoveUncommittedOutputs();
        se_host::RecordCommandEnd(1);
#ifdef _WIN32
        // Not _Exit: a library's unloading holds the loader lock, which ending the process the
        // ordinary way waits for.
        TerminateProcess(GetCurrentProcess(), 1);
#endif
        std::_Exit(1);
      }
    }
  }).detach();
}

namespace {

// Made before any crash, so that the handler only copies texts and writes them.
std::string g_about;  // "sehost render: PLUGIN: "
std::string g_hint;   // "; `sehost validate PLUGIN` ..."
// For a module named in the call (ModuleInCall), whose plug-in the name says.
const char kNamedHint[] =
    "; `sehost validate` of its plug-in file runs each check in a child process of its own and "
    "says which ones fail\n";

void MakeCrashTexts(const std::string& command, const std::string& plugin) {
  g_about = "sehost " + command + ": " + plugin + ": ";
  g_hint = "; `sehost validate " + plugin +
           "` runs each check in a child process of its own and says which ones fail\n";
}

}  // namespace

#ifdef _WIN32

namespace {

// An exception no handler took, in any thread: named with the call in progress, if any, and
// the process ends with status 1; else Windows does what it does.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const char* call = se_host::ModuleCallInProgress();
  se_host::RemoveUncommittedOutputs();
  if (!call) return EXCEPTION_CONTINUE_SEARCH;
  const std::string name = se_host::ExceptionName(exception->ExceptionRecord->ExceptionCode);
  const char* module = se_host::ModuleInCall();
  const std::string about = g_about + (module ? std::string(module) + ": " : std::string());
  const std::string hint = module ? std::string(kNamedHint) : g_hint;
  const std::string message =
      call == se_host::kLibraryLoading
          ? about + "the library crashed with " + name +
                " while loading, in its static constructors" + hint
          : about + "the module crashed with " + name + " in " + call + hint;
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()),
            &written, nullptr);
  se_host::RecordCommandEnd(1);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportModuleCrashes(const std::string& command, const std::string& plugin) {
  MakeCrashTexts(command, plugin);
  SetUnhandledExceptionFilter(OnUnhandledException);
}

#else

namespace {

void Write(const char* text) {
  for (size_t left = strlen(text); left > 0;) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

extern "C" void OnFatalSignal(int signal_number) {
  const char* call = se_host::ModuleCallInProgress();
  se_host::RemoveUncommittedOutputs();
  if (!call) {
    // Not the module's: let the signal do what it does.
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  const char* name = signal_number == SIGSEGV  ? "SIGSEGV"
                     : signal_number == SIGBUS ? "SIGBUS"
                     : signal_number == SIGILL ? "SIGILL"
                     : signal_number == SIGFPE ? "SIGFPE"
                                               : "SIGABRT";
  const char* module = se_host::ModuleInCall();
  Write(g_about.c_str());
  if (module) {
    Write(module);
    Write(": ");
  }
  if (call == se_host::kLibraryLoading) {
    Write("the library crashed with ");
    Write(name);
    Write(" while loading, in its static constructors (code that runs before `main`)");
  } else {
    Write("the module crashed with ");
    Write(name);
    Write(" in ");
    Write(call);
  }
  Write(module ? kNamedHint : g_hint.c_str());
  se_host::RecordCommandEnd(1);
  _exit(1);
}

extern "C" void OnStopSignal(int signal_number) {
  se_host::RemoveUncommittedOutputs();
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

void ReportModuleCrashes(const std::string& command, const std::string& plugin) {
  MakeCrashTexts(command, plugin);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    sigaction(signal_number, &action, nullptr);
  }
  // Stopped from outside: no temporary output is left behind, then the signal does its work.
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &stop, nullptr);
  // A closed pipe on stdout is a failed write, told and answered with status 1, not a kill.
  ::signal(SIGPIPE, SIG_IGN);
}

#endif

}  // namespace sehost
