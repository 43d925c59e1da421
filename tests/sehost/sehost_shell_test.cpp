// What sehost installs for the shell: a man page per command made from its --help, and a bash
// completion that reads the commands and options from the program itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "command_runner.h"

namespace {

// What `bash` prints for `script`.
std::string Bash(const std::string& script) {
  std::string output;
  FILE* pipe = popen(("bash -c " + se_test::ShellQuoted(script)).c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  pclose(pipe);
  return output;
}

std::string Completed(const std::string& words, int current) {
  return Bash("source " + std::string(SE_COMPLETION_SCRIPT) + "; COMP_WORDS=(" + SE_SEHOST_PATH +
              " " + words + "); COMP_CWORD=" + std::to_string(current) +
              "; _sehost; echo \"${COMPREPLY[*]}\"");
}

TEST(SehostShell, ManPagesSayWhatEachCommandsHelpSays) {
  const struct {
    const char* page;
    const char* says;
  } cases[] = {{"sehost.1", "sehost \\- sehost: load, describe"},
               {"sehost-render.1", "  --pins N"},
               {"sehost-validate.1", "--junit"},
               {"sehost-info.1", ".TH SEHOST-INFO 1"}};
  for (const auto& c : cases) {
    const std::string page = se_test::ReadWholeFile(std::string(SE_MAN_DIR) + "/" + c.page);
    EXPECT_NE(page.find(c.says), std::string::npos) << c.page << ":\n" << page.substr(0, 300);
  }
}

TEST(SehostShell, BashCompletesCommandsAndOptions) {
  EXPECT_EQ(Completed("re", 1), "render\n");
  EXPECT_EQ(Completed("help va", 2), "validate\n");
  EXPECT_EQ(Completed("render --pi", 2), "--pins\n");
  EXPECT_NE(Completed("validate --", 2).find("--junit"), std::string::npos);
}

#if !defined(_WIN32)
// The exit status of sehost run with `args`, its stdout the write end of a pipe whose read end
// is already closed, or /dev/full; stderr goes to `err`.
int RunWithLostOutput(const std::vector<std::string>& args, bool closed_pipe,
                      const std::string& err) {
  int ends[2] = {-1, -1};
  if (closed_pipe && pipe(ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const int out = closed_pipe ? ends[1] : open("/dev/full", O_WRONLY);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (closed_pipe) close(ends[0]);
    dup2(out, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv = {const_cast<char*>(SE_SEHOST_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(SE_SEHOST_PATH, argv.data());
    _exit(127);
  }
  if (closed_pipe) {
    close(ends[0]);
    close(ends[1]);
  }
  int raw = 0;
  if (child < 0 || waitpid(child, &raw, 0) != child) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// What was printed is the result: every command fails when it cannot be written, and a closed
// pipe is such a failure, not a kill by SIGPIPE.
TEST(SehostShell, AFailedWriteToStandardOutputFailsEveryCommand) {
  const std::string folder = se_test::ScratchFolder("lost_output");
  const std::string err = folder + "/err.txt";
  const std::vector<std::vector<std::string>> commands = {
      {"info", SE_TOVRIN_PATH},
      {"info", "--json", SE_TOVRIN_PATH},
      {"validate", "--include", "load/only-main-exported", SE_TOVRIN_PATH},
      {"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/Tovrin.lv2"},
      {"new", "lost_gain", "--dir", folder + "/lost_gain"},
      {"--help"},
      {"--version"},
  };
  for (const bool closed_pipe : {false, true}) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (closed_pipe ? " into a closed pipe" : " into /dev/full"));
      std::filesystem::remove_all(folder + "/lost_gain");
      EXPECT_EQ(RunWithLostOutput(args, closed_pipe, err), 1);
      EXPECT_NE(se_test::ReadWholeFile(err).find("writing to standard output failed"),
                std::string::npos)
          << se_test::ReadWholeFile(err);
    }
  }
  // A failure already said stays the command's own, with its status.
  EXPECT_EQ(RunWithLostOutput({"info", folder + "/missing.so"}, false, err), 1);
  EXPECT_EQ(se_test::ReadWholeFile(err).find("writing to standard output"), std::string::npos);
  EXPECT_EQ(RunWithLostOutput({"info"}, true, err), 2);
  std::filesystem::remove_all(folder);
}
#endif

}  // namespace
