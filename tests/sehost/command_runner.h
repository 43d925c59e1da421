// Runs the sehost executable as a user does and keeps what it printed and its exit status.
#ifndef SE_TESTS_SEHOST_COMMAND_RUNNER_H
#define SE_TESTS_SEHOST_COMMAND_RUNNER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A fresh scratch folder under the test's working directory.
inline std::string ScratchFolder(const std::string& name) {
  const std::string path = "sehost_scratch_" + name + "_" + std::to_string(getpid());
  std::system(("rm -rf " + ShellQuoted(path) + " && mkdir -p " + ShellQuoted(path)).c_str());
  return path;
}

// Runs `program` with `args`; stdout and stderr are kept apart, as a user's shell sees them.
inline CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  static int serial = 0;
  const std::string base =
      "sehost_run_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  std::string command = ShellQuoted(program);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  command += " >" + base + ".out 2>" + base + ".err </dev/null";
  const int raw = std::system(command.c_str());
  CommandResult result;
  if (raw != -1 && WIFEXITED(raw)) result.exit_status = WEXITSTATUS(raw);
  result.out = ReadWholeFile(base + ".out");
  result.err = ReadWholeFile(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return result;
}

inline CommandResult RunSehost(const std::vector<std::string>& args) {
  return RunProgram(SE_SEHOST_PATH, args);
}

}  // namespace se_test

#endif  // SE_TESTS_SEHOST_COMMAND_RUNNER_H
