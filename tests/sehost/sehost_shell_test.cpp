// What sehost installs for the shell: a man page per command made from its --help, and a bash
// completion that reads the commands and options from the program itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

}  // namespace
