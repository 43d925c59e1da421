// What a module writes to standard output must not mix into sehost's own (a --json document, a
// report table): while this lives, file descriptor 1 leads to a pipe whose lines go to stderr
// marked as the module's, and std::cout writes to the real standard output.
#ifndef SEHOST_MODULE_OUTPUT_H
#define SEHOST_MODULE_OUTPUT_H

#include <atomic>
#include <memory>
#include <streambuf>
#include <string>
#include <thread>

namespace sehost {

class ModuleOutputToStderr {
 public:
  // `prefix` starts each forwarded line, e.g. "sehost render: the module wrote: ".
  explicit ModuleOutputToStderr(std::string prefix);
  // Forwards what is left and puts standard output back.
  ~ModuleOutputToStderr();
  ModuleOutputToStderr(const ModuleOutputToStderr&) = delete;
  ModuleOutputToStderr& operator=(const ModuleOutputToStderr&) = delete;

 private:
  int m_real_stdout = -1;
  int m_pipe_read = -1;
  std::atomic<bool> m_closing{false};
  std::thread m_forwarder;
  std::unique_ptr<std::streambuf> m_stdout_buffer;
  std::streambuf* m_previous = nullptr;
};

}  // namespace sehost

#endif  // SEHOST_MODULE_OUTPUT_H
