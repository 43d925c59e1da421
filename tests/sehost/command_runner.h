// Runs the sehost executable as a user does and keeps what it printed and its exit status.
#ifndef SE_TESTS_SEHOST_COMMAND_RUNNER_H
#define SE_TESTS_SEHOST_COMMAND_RUNNER_H

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace se_test {

struct CommandResult {
  int exit_status = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

#if defined(_WIN32)
inline int ProcessId() { return _getpid(); }
// For cmd.exe, which std::system runs there: double quotes (no argument here holds one).
inline std::string ShellQuoted(const std::string& word) { return "\"" + word + "\""; }
#else
inline int ProcessId() { return static_cast<int>(getpid()); }
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
#endif

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What a program printed, with Windows' CR LF line ends read as LF.
inline std::string ReadPrinted(const std::string& path) {
  std::string text = ReadWholeFile(path);
#if defined(_WIN32)
  std::string::size_type kept = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
  }
  text.resize(kept);
#endif
  return text;
}

// The names of the files in `folder`, sorted.
inline std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh scratch folder under the test's working directory.
inline std::string ScratchFolder(const std::string& name) {
  const std::string path = "sehost_scratch_" + name + "_" + std::to_string(ProcessId());
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  std::filesystem::create_directories(path, ignored);
  return path;
}

// Runs `program` with `args`; stdout and stderr are kept apart, as a user's shell sees them.
inline CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  static int serial = 0;
  const std::string base =
      "sehost_run_" + std::to_string(ProcessId()) + "_" + std::to_string(serial++);
  std::string command = ShellQuoted(program);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  CommandResult result;
#if defined(_WIN32)
  // cmd.exe takes the outer pair of quotes off a command that starts with one.
  command = "\"" + command + " >" + base + ".out 2>" + base + ".err <NUL\"";
  result.exit_status = std::system(command.c_str());
#else
  command += " >" + base + ".out 2>" + base + ".err </dev/null";
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.exit_status = WEXITSTATUS(raw);
#endif
  result.out = ReadPrinted(base + ".out");
  result.err = ReadPrinted(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return result;
}

inline CommandResult RunSehost(const std::vector<std::string>& args) {
  return RunProgram(SE_SEHOST_PATH, args);
}

}  // namespace se_test

#endif  // SE_TESTS_SEHOST_COMMAND_RUNNER_H
