// `sehost new`, run as a user runs it: the files of the skeleton, the names it refuses and the
// files it never overwrites. scripts/package_test.sh builds and checks a generated skeleton.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_runner.h"

namespace {

using se_test::ReadWholeFile;
using se_test::RunSehost;
namespace fs = std::filesystem;

TEST(SehostNew, WritesTheSkeletonUnderTheModulesName) {
  const std::string dir = se_test::ScratchFolder("new") + "/my_gain";
  const se_test::CommandResult result = RunSehost({"new", "my_gain", "--dir", dir});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const struct {
    const char* file;
    const char* text;  // one line that names the module as it must
  } expected[] = {
      {"my_gain.h", "class MyGainModule : public SEModule_base {"},
      {"my_gain.cpp", "SE_DEFINE_MODULE_MAIN(MyGainModule)"},
      {"my_gain.cpp", "const char kName[] = \"my_gain\";"},
      {"CMakeLists.txt", "find_package(ModuleSDK 0.1 CONFIG REQUIRED)"},
      {"CMakeLists.txt",
       "se_add_plugin(TARGET my_gain_plugin OUTPUT_NAME my_gain SOURCES my_gain.cpp)"},
      {"CMakePresets.json", "\"MODULE_SDK\": \"$penv{MODULE_SDK}\""},
      {"CMakePresets.json",
       "$env{MODULE_SDK}/i686-w64-mingw32/lib/cmake/ModuleSDK/toolchain-win32.cmake"},
      {"README.md", "cmake --workflow --preset win32"},
  };
  for (const auto& line : expected) {
    const std::string text = ReadWholeFile(dir + "/" + line.file);
    EXPECT_NE(text.find(line.text), std::string::npos) << line.file << ": " << line.text;
    EXPECT_EQ(text.find('@'), std::string::npos) << line.file << " keeps a placeholder";
    EXPECT_NE(result.out.find(dir + "/" + line.file), std::string::npos) << result.out;
  }
}

TEST(SehostNew, RefusesNamesThatCannotNameAClassATargetAndAFile) {
  const std::string dir = se_test::ScratchFolder("new_names");
  const std::string names[] = {"",        "2gain",   "_gain",   "my-gain",
                               "my gain", "../gain", "gain.so", std::string(65, 'g')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const se_test::CommandResult result = RunSehost({"new", name, "--dir", dir + "/out"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("\"" + name + "\" is not a module name"), std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir + "/out"));
  }
  // The skeleton's own header would stand in for the SDK's, on any file system's case rules.
  for (const std::string name : {"semodule_base", "SEModule_base", "sepin"}) {
    SCOPED_TRACE(name);
    const se_test::CommandResult result = RunSehost({"new", name, "--dir", dir + "/out"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("\"" + name + "\" is the name of one of the SDK's headers"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(dir + "/out"));
  }
  // The longest name accepted.
  EXPECT_EQ(RunSehost({"new", std::string(64, 'g'), "--dir", dir + "/out"}).exit_status, 0);
}

TEST(SehostNew, WritesNothingWhereAnyOfItsFilesExists) {
  const std::string dir = se_test::ScratchFolder("new_existing");
  {
    std::ofstream mine(dir + "/gain.cpp");
    mine << "the author's work\n";
  }
  const se_test::CommandResult result = RunSehost({"new", "gain", "--dir", dir});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(dir + "/gain.cpp already exists; nothing was written"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadWholeFile(dir + "/gain.cpp"), "the author's work\n");
  EXPECT_FALSE(fs::exists(dir + "/gain.h"));
  EXPECT_FALSE(fs::exists(dir + "/CMakeLists.txt"));

  // A file where the folder should be.
  const se_test::CommandResult on_file = RunSehost({"new", "gain", "--dir", dir + "/gain.cpp"});
  EXPECT_EQ(on_file.exit_status, 1);
  EXPECT_NE(on_file.err.find("is not a folder"), std::string::npos) << on_file.err;
}

// The build commands it prints run as printed: /bin/sh gives each command the folder's name as
// one argument, quotes, spaces and backslashes included.
TEST(SehostNew, PrintsBuildCommandsThatTheShellRunsWithTheFolderAsOneArgument) {
  const std::string dir = se_test::ScratchFolder("new_quoted") + "/it's mine \\ \"here\"";
  const se_test::CommandResult result = RunSehost({"new", "gain", "--dir", dir});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const struct {
    const char* command;
    std::vector<std::string> arguments;
  } expected[] = {
      {"cd ", {dir}},
      {"cmake --workflow ", {"--workflow", "--preset", "linux"}},
  };
  for (const auto& command : expected) {
    SCOPED_TRACE(command.command);
    const std::size_t at = result.out.find(std::string("  ") + command.command);
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::size_t start = result.out.find(' ', at + 2) + 1;
    const std::string words = result.out.substr(start, result.out.find('\n', at) - start);
    // The shell prints each argument of the command on a line of its own.
    FILE* shell = popen(("printf '%s\\n' " + words).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string printed;
    char buffer[512];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;)
      printed.append(buffer, n);
    ASSERT_EQ(pclose(shell), 0) << words;
    std::string wanted;
    for (const std::string& argument : command.arguments) wanted += argument + "\n";
    EXPECT_EQ(printed.substr(0, wanted.size()), wanted) << words;
  }
}

}  // namespace
