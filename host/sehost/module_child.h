// `info` and `render` run the module in a child process of sehost's own, as `validate` runs its
// checks, so that no module decides sehost's exit status or loses a file: whatever the module
// does there (crashes, exits, forks, hangs, leaves a thread running), the parent says what
// happened, and renames the outputs into place only when the whole command succeeded.
//
// The child is sehost itself, started with the same command line and a hidden option; it does
// the whole command, writing to the same standard output and error, but hands its outputs'
// temporaries to the parent (output_ledger.h) instead of renaming them.
#ifndef SEHOST_MODULE_CHILD_H
#define SEHOST_MODULE_CHILD_H

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sehost {

// The hidden option that makes a command the child; its value is the ledger's path.
inline constexpr const char* kAsChildOption = "--as-child";

// Under the --help of a command that runs a module this way.
inline constexpr const char* kModuleChildHelp =
    "The module runs in a process of its own. A module that crashes, calls exit, hangs (see\n"
    "--timeout-ms), or leaves a process or, after OP_CLOSE, a thread running is named with the "
    "call it\nwas in; sehost then exits 1 and replaces no output file. What the module prints "
    "goes to standard\nerror, marked as the module's.";

// Adds --timeout-ms and the hidden child option to a command that runs a module.
void AddModuleChildOptions(CLI::App& command, int& timeout_ms, std::string& as_child);

// Parent: runs sehost's command line `words` (words[1] the command) again as the child, and
// answers the exit status: the child's when it ended as a command does (its outputs then renamed
// into place if it is 0), else 1, with a message saying what the module did. With
// `stdin_limit` above 0 the child reads a copy of this program's standard input, of at most
// that many bytes; else it reads nothing.
int RunCommandInChild(const std::string& command, const std::string& plugin,
                      const std::vector<std::string>& words, uint64_t stdin_limit);

// Child: from now on the outputs go to the ledger, and a process the module starts is
// recorded with the call it started in.
void BeginChild(const std::string& ledger);

// The threads of this process running now; 0 where they cannot be counted.
std::size_t ThreadsRunning();

// After OP_CLOSE: how many threads more than `before` (counted before the library was loaded)
// are still running, once those on their way out have had a moment to end.
std::size_t ThreadsLeftRunning(std::size_t before);

// "the module left 2 threads running after OP_CLOSE; ..." for a count above 0.
std::string ThreadsLeftMessage(std::size_t count);

}  // namespace sehost

#endif  // SEHOST_MODULE_CHILD_H
