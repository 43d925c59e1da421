// `sehost info`, run as a user runs it: the table, the JSON and the refusals of broken files.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_runner.h"

namespace {

using se_test::RunSehost;

// Runs `sehost info` through RunSehost and judges it by exit status, stdout and stderr alone. The
// JSON test walks the table of modules, each with its pins in index order; the other tests keep
// their expected texts beside the run. Status 0 goes with a description on stdout, 1 with a
// plug-in that cannot be described and 2 with a wrong command line. The tests share only
// constants, so they can run in any order.
struct ExpectedPin {
  const char* name;
  const char* direction;
  const char* default_value;  // null: no default text
};

// `name` is expected three times over: as the JSON's name, as its id and as the beginning of its
// about text.
struct ExpectedModule {
  const char* path;
  const char* name;
  // The position in this list is the pin's expected index, and the module may have no pins beyond
  // it.
  std::vector<ExpectedPin> pins;
};

const ExpectedModule kModules[] = {
    {SE_TOVRIN_PATH,
     "Zintar Tovrin",
     {{"Input1", "in", "0"}, {"Input2", "in", "5"}, {"Output", "out", nullptr}}},
    {SE_KETTRA_PATH, "Zintar Solvane", {{"Input", "in", "0"}, {"Output", "out", nullptr}}},
};

TEST(SehostInfo, JsonDescribesEachPlugin) {
  for (const ExpectedModule& module : kModules) {
    SCOPED_TRACE(module.path);
    const se_test::CommandResult result = RunSehost({"info", "--json", module.path});
    // Fatal on failure, because the parse below throws on text that is no JSON, such as the empty
    // stdout of a refused file.
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json info = nlohmann::json::parse(result.out);
    EXPECT_EQ(info["name"], module.name);
    EXPECT_EQ(info["id"], module.name);
    EXPECT_EQ(info["version"], 1000);
    // The expected width is that of the test program itself, 8-byte pointers giving 64, so the
    // test and the plug-ins must be built for the same width.
    EXPECT_EQ(info["word_size"], static_cast<int>(sizeof(void*) * 8));
    EXPECT_EQ(info["magic"], "0x5345507b");
    // rfind with position 0 can only match at the start: 0 means the text begins with the name,
    // npos that it does not.
    EXPECT_EQ(info["about"].get<std::string>().rfind(module.name, 0), 0u);
    // Must hold before the loop: `info` is const, and indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(info["pins"].size(), module.pins.size());
    for (std::size_t i = 0; i < module.pins.size(); ++i) {
      const nlohmann::json& pin = info["pins"][i];
      EXPECT_EQ(pin["index"], i);
      EXPECT_EQ(pin["name"], module.pins[i].name);
      EXPECT_EQ(pin["direction"], module.pins[i].direction);
      EXPECT_EQ(pin["datatype"], "audio");
      EXPECT_EQ(pin["flags"], 0);
      // A pin without a default must give JSON null, not an empty string. Where there is one it is
      // compared as text, so Input2 needs "5" and the number 5 would fail.
      if (module.pins[i].default_value) {
        EXPECT_EQ(pin["default"], module.pins[i].default_value);
      } else {
        EXPECT_TRUE(pin["default"].is_null());
      }
    }
  }
}

TEST(SehostInfo, TableNamesEveryPin) {
  const se_test::CommandResult result = RunSehost({"info", SE_TOVRIN_PATH});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Looks only for the texts themselves, so the table's column widths and order can change without
  // touching this test.
  for (const char* text :
       {"Zintar Tovrin", "version 1000", "Input1", "Input2", "Output", "audio"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
}

#if defined(SE_REPEATS_NOT_LAST_PATH)
// PF_REPEATS on a pin before the last does nothing; only the last pin is shown repeating.
TEST(SehostInfo, OnlyTheLastPinRepeats) {
  const se_test::CommandResult json = RunSehost({"info", "--json", SE_REPEATS_NOT_LAST_PATH});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const nlohmann::json pins = nlohmann::json::parse(json.out)["pins"];
  // Fixes pin 7 as the last one, which the two `repeats` checks below depend on.
  ASSERT_EQ(pins.size(), 8u);
  EXPECT_EQ(pins[1]["name"], "Level");
  EXPECT_EQ(pins[1]["flags"], 8);  // PF_REPEATS
  // The flags keep the raw bit the module set, while `repeats` says whether it has an effect; pin
  // 1 therefore shows 8 and false together.
  EXPECT_EQ(pins[1]["repeats"], false);
  EXPECT_EQ(pins[7]["repeats"], true);
  const se_test::CommandResult table = RunSehost({"info", SE_REPEATS_NOT_LAST_PATH});
  // The line end in the searched text ties the remark to the end of its row.
  EXPECT_NE(table.out.find("8      no (not the last pin)\n"), std::string::npos) << table.out;
}
#endif

// Each broken file gets exit status 1 and a message that names the file and the fault.
TEST(SehostInfo, RefusesBrokenFilesWithTheReason) {
  const std::string dir = SE_BROKEN_PLUGIN_DIR;
#if defined(_WIN32)
  const std::string suffix = ".dll";
  const char* not_a_library = "is not a DLL";
#else
  const std::string suffix = ".so";
  const char* not_a_library = "is not a shared library";
#endif
  // The second row passes the folder itself, so it takes no suffix. The width message is matched
  // from "-bit" on, which leaves out both numbers and lets the row hold for 32-bit and 64-bit
  // hosts.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir + "/missing" + suffix, "no such file"},
      {dir, "is a directory"},
      {dir + "/not_a_library" + suffix, not_a_library},
      {dir + "/other_width" + suffix, "-bit library; this host is"},
      {dir + "/no_main" + suffix, "does not export `main`"},
      {dir + "/null_main" + suffix, "`main` answered null"},
      {dir + "/bad_magic" + suffix, "does not begin with the magic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const se_test::CommandResult result = RunSehost({"info", c.path});
    EXPECT_EQ(result.exit_status, 1);
    // A refusal leaves stdout empty, so a script reading it never gets half a description.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  }
}

// A module that answers 0 for its properties may have answered false or thrown: the hint
// covers both, since the host cannot tell which.
TEST(SehostInfo, ModuleWithoutPropertiesGetsAHintForEitherCause) {
#if defined(_WIN32)
  const std::string plugin = std::string(SE_BROKEN_PLUGIN_DIR) + "/throwing_properties.dll";
#else
  const std::string plugin = std::string(SE_BROKEN_PLUGIN_DIR) + "/throwing_properties.so";
#endif
  const se_test::CommandResult result = RunSehost({"info", plugin});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(plugin + ": "), std::string::npos) << result.err;
  // The hint is matched in pieces, so the wording between them may change as long as both causes
  // stay named.
  for (const char* text :
       {"answered 0 to OP_GET_MODULE_PROPERTIES", "Either it answered false",
        "or it failed inside the request", "a GetModuleProperties that throws"}) {
    EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
  }
}

// A plug-in named without a folder is the file in the working directory, not one searched for
// along the library path.
TEST(SehostInfo, LoadsABareFileNameFromTheWorkingDirectory) {
  const std::filesystem::path plugin = SE_TOVRIN_PATH;
  // The name must have no slash, since that is what makes dlopen search the library path. The
  // process id keeps test processes that share a working directory from using the same file.
  const std::string bare =
      "sehost_bare_" + std::to_string(se_test::ProcessId()) + plugin.extension().string();
  std::filesystem::copy_file(plugin, bare, std::filesystem::copy_options::overwrite_existing);
  const se_test::CommandResult result = RunSehost({"info", bare});
  // Removed before the checks, which need only the captured result, so the copy does not outlive
  // the run.
  std::filesystem::remove(bare);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("Zintar Tovrin"), std::string::npos) << result.out;
}

TEST(SehostInfo, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"info"}, {"info", "--no-such-option", SE_TOVRIN_PATH}, {"no-such-command"}};
  for (const auto& args : cases) {
    const se_test::CommandResult result = RunSehost(args);
    // The first case has no arguments at all, so args[0] must not be read for it.
    EXPECT_EQ(result.exit_status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err, "");
  }
  // A mistyped command is named, with the commands there are.
  const se_test::CommandResult mistyped = RunSehost({"infoo", SE_TOVRIN_PATH});
  EXPECT_NE(mistyped.err.find("'infoo' is not a command; the commands are info, lv2-ttl, new, "
                              "render, patch, validate"),
            std::string::npos)
      << mistyped.err;
  const se_test::CommandResult help = RunSehost({"info", "--help"});
  // Help that was asked for is no usage error: it goes to stdout with status 0.
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

// `sehost --version` names the SDK, as `info --json` does; `sehost help COMMAND` is that
// command's --help.
TEST(SehostInfo, VersionAndHelp) {
  const se_test::CommandResult version = RunSehost({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out,
            std::string("sehost ") + SE_SDK_VERSION + " (module SDK " + SE_SDK_VERSION + ")\n");
  const se_test::CommandResult json = RunSehost({"info", "--json", SE_TOVRIN_PATH});
  // Searches the raw text rather than parsed JSON, so the blank after the colon counts and compact
  // output would fail here.
  EXPECT_NE(json.out.find(std::string("\"sehost_version\": \"") + SE_SDK_VERSION + "\""),
            std::string::npos)
      << json.out;
  const se_test::CommandResult help = RunSehost({"help", "render"});
  EXPECT_EQ(help.exit_status, 0);
  // Compared with a second run instead of a fixed text, so the help can be reworded freely while
  // both ways of asking stay the same.
  EXPECT_EQ(help.out, RunSehost({"render", "--help"}).out);
  EXPECT_NE(RunSehost({"help"}).out.find("sehost help COMMAND"), std::string::npos);
  // `help` takes one command at most; a second one is a usage error even though both exist.
  EXPECT_EQ(RunSehost({"help", "render", "info"}).exit_status, 2);
}

}  // namespace
