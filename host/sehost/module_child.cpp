/*
 * Runs a command a second time in a child process and turns what became of it into one exit
 * status. The parent makes a scratch ledger, starts its own executable with the ledger's path
 * added to the words and, once the child is done, reads back what it finished, which outputs it
 * made and which processes the module started. It then tests the outcome from the most abrupt end
 * to the ordinary one, and renames outputs only after the last test. The child's side sends
 * outputs to the ledger, and compares thread counts to find threads a module left behind.
 */
#include "module_child.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>

#include "atomic_output_file.h"
#include "check_runner.h"
#include "child_process.h"
#include "commands.h"
#include "output_ledger.h"
#include "se_test_host.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <pthread.h>
#endif

namespace sehost {

namespace {

// A temporary file in the system's folder for them, removed when dropped.
std::unique_ptr<se_host::AtomicOutputFile> ScratchFile(const std::string& name,
                                                       std::string* error) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  if (failed) {
    *error = "no folder for temporary files: " + failed.message();
    return nullptr;
  }
  return se_host::AtomicOutputFile::Create((folder / name).string(), error);
}

// Standard input, up to `limit` bytes, into `path`.
bool CopyStandardInput(const std::string& path, uint64_t limit) {
  std::ofstream copy(path, std::ios::binary);
  char chunk[65536];
  uint64_t copied = 0;
  // A read that meets the end of input fails but still leaves its bytes in gcount(), so a short
  // last chunk is kept; the next read gets 0 and ends the loop. With a limit of 100000 and longer
  // input, the first pass writes 65536 bytes and the second min(65536, 34464) = 34464.
  while (copied < limit && (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0)) {
    const auto got = static_cast<uint64_t>(std::cin.gcount());
    copy.write(chunk, static_cast<std::streamsize>(std::min(got, limit - copied)));
    copied += got;
  }
  copy.close();
  return static_cast<bool>(copy);
}

std::string FirstCall(const std::vector<std::string>& calls) {
  for (const std::string& call : calls) {
    if (!call.empty()) return " in " + call;
  }
  return "";
}

#ifndef _WIN32
// pthread_atfork takes a C function, hence the linkage. As the prepare handler it runs before the
// fork, in the thread that forks, so the call in progress is still the one that asked for the
// process.
extern "C" void RecordFork() { se_host::RecordProcessStarted(se_host::ModuleCallInProgress()); }
#endif

}  // namespace

void AddModuleChildOptions(CLI::App& command, int& timeout_ms, std::string& as_child) {
  command
      .add_option("--timeout-ms", timeout_ms,
                  "Time a single call into the module may take before sehost stops it, in "
                  "milliseconds (default " +
                      std::to_string(se_validate::kDefaultTimeoutMs) + ")")
      ->type_name("MS")
      ->check(CLI::Range(1, std::numeric_limits<int>::max()));
  command.add_option(kAsChildOption, as_child)->group("");
}

int RunCommandInChild(const std::string& command, const std::string& plugin,
                      const std::vector<std::string>& words, uint64_t stdin_limit) {
  const std::string prefix = "sehost " + command + ": ";
  std::string error;
  std::unique_ptr<se_host::AtomicOutputFile> ledger = ScratchFile("sehost-ledger", &error);
  std::unique_ptr<se_host::AtomicOutputFile> input;
  if (ledger && stdin_limit > 0) {
    input = ScratchFile("sehost-stdin", &error);
    if (input && !CopyStandardInput(input->TemporaryPath(), stdin_limit)) {
      error = input->TemporaryPath() + ": cannot keep a copy of standard input there";
      input.reset();
    }
  }
  const std::string executable = se_host::CurrentExecutablePath();
  if (!ledger || (stdin_limit > 0 && !input) || executable.empty() || words.size() < 2) {
    std::cerr << prefix << "cannot start the process that runs the module: "
              << (executable.empty() ? "this program's own path is unknown" : error) << "\n";
    return kExitFailure;
  }
  // {sehost, patch, a.json, --seed, 3} becomes {executable, patch, --as-child, LEDGER, a.json,
  // --seed, 3}: the option belongs to the subcommand, so it must follow the command's name.
  std::vector<std::string> argv = {executable, words[1], kAsChildOption, ledger->TemporaryPath()};
  argv.insert(argv.end(), words.begin() + 2, words.end());
  // The child writes to the same standard output; text still buffered here would come out after
  // the child's.
  std::cout.flush();
  std::fflush(stdout);
  const se_host::ChildOutcome outcome =
      se_host::RunAttachedChild(argv, input ? input->TemporaryPath() : std::string());
  const se_host::OutputLedger record = se_host::ReadOutputLedger(ledger->TemporaryPath());
  // In this process's charge from here: removed unless renamed below, even if it is stopped.
  std::vector<std::unique_ptr<se_host::AtomicOutputFile>> outputs;
  // One entry for each entry of record.outputs, in the same order: the renaming loop at the end
  // uses one index for both.
  for (const se_host::OutputLedger::Output& output : record.outputs) {
    outputs.push_back(se_host::AtomicOutputFile::Adopt(output.temporary, output.target));
  }
  // raise() with the default action ends the process without running destructors, so the temporary
  // files are dropped by hand first. Ending by the same signal lets whoever started sehost see it
  // as stopped, not as failed.
  if (outcome.stop_signal != 0) {
    outputs.clear();
    ledger.reset();
    input.reset();
    std::signal(outcome.stop_signal, SIG_DFL);
    std::raise(outcome.stop_signal);
    return kExitFailure;
  }
  if (outcome.kind == se_host::ChildOutcome::Kind::kNotStarted) {
    std::cerr << prefix << "cannot start the process that runs the module: " << outcome.error
              << "\n";
    return kExitFailure;
  }

  const std::string about = prefix + plugin + ": ";
  const std::string kept = outputs.empty() ? "" : "; no output file was replaced";
  bool failed = false;
  // No return here: the process may also have been stopped or killed, which gets its own message
  // below. `failed` then keeps an otherwise ordinary end from counting as success.
  if (outcome.left_processes) {
    std::cerr << about << "the module started a process of its own" << FirstCall(record.starts)
              << " that was still running when sehost " << command
              << " was done with the module, so sehost ended it. A module must wait for what it "
                 "starts, and start nothing that outlives it"
              << kept << "\n";
    failed = true;
  }
  if (!outcome.stopped_by.empty()) {
    std::cerr << about << "the process running the module was stopped with " << outcome.stopped_by
              << ", which would have kept sehost waiting for ever, so sehost ended it" << kept
              << "\n";
    return kExitFailure;
  }
  if (outcome.kind == se_host::ChildOutcome::Kind::kKilledBySignal) {
    std::cerr << about << "the process running the module ended with " << outcome.signal_name
              << (record.ended ? " after the command had finished (in a static destructor, an "
                                 "atexit function or a thread of the module's own)"
                               : " outside any call into the module that sehost could name (in "
                                 "a thread of the module's own, or sehost's own fault)")
              << kept << "\n";
    return kExitFailure;
  }
  // A process that exited without noting its end in the ledger did not get to the command's own
  // finish, so its exit status, even 0, says nothing about the command.
  if (!record.ended) {
    std::cerr << about << "the module ended the process with status " << outcome.exit_code
              << " where sehost could not see it (by _exit, which runs no exit handler, or from a "
                 "thread of its own)"
              << kept << "\n";
    return kExitFailure;
  }
  if (outcome.exit_code != record.status) {
    std::cerr << about << "the module changed the exit status to " << outcome.exit_code
              << " after sehost " << command << " had finished with " << record.status
              << " (in a static destructor or an atexit function)" << kept << "\n";
    return kExitFailure;
  }
  if (failed) return kExitFailure;
  if (record.status == kExitUsage) return kExitUsage;
  if (record.status != kExitOk) return kExitFailure;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // An output the child opened but did not finish stays uncommitted and is removed with
    // `outputs`, even when the status is 0.
    if (!record.outputs[i].finished) continue;
    if (!outputs[i]->Commit(&error)) {
      std::cerr << prefix << error << "\n";
      return kExitFailure;
    }
  }
  return kExitOk;
}

void BeginChild(const std::string& ledger) {
  se_host::KeepOutputsInLedger(ledger);
#ifndef _WIN32
  pthread_atfork(RecordFork, nullptr, nullptr);
#endif
}

// The calling thread is counted too, so a real count is at least 1 and 0 is free to mean unknown.
std::size_t ThreadsRunning() {
#if defined(_WIN32)
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
#elif defined(__linux__)
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  std::size_t count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
#else
  return 0;
#endif
}

// Counts up to 21 times, 10 ms apart, so for about 200 ms, and returns as soon as the count is
// back to `before`. With 2 threads before and 5 still there at the last count, the answer is 3. An
// unknown count, 0 on either side, answers 0.
std::size_t ThreadsLeftRunning(std::size_t before) {
  for (int wait = 0;; ++wait) {
    const std::size_t now = ThreadsRunning();
    if (before == 0 || now <= before) return 0;
    if (wait == 20) return now - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ThreadsLeftMessage(std::size_t count) {
  return "the module left " + std::to_string(count) + (count == 1 ? " thread" : " threads") +
         " running after OP_CLOSE. A host unloads the module's code once it is closed, so end "
         "and join every thread the module started before answering OP_CLOSE";
}

}  // namespace sehost
