// sehost lv2-ttl: the bundle's Turtle written from a plug-in file, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "command_runner.h"

namespace {

using se_test::CommandResult;
using se_test::ReadWholeFile;
using se_test::RunSehost;

// Runs sehost with lv2-ttl and judges it by exit status, output text and the files on disk. The
// first test writes one bundle twice, under a derived URI and then under a given one, and reads
// the Turtle back. The second feeds it bad paths, URIs and names and checks that no bundle folder
// appears. Each test works in its own scratch folder and removes it at the end; a failed ASSERT
// returns earlier and leaves the folder behind.
TEST(SehostLv2Ttl, WritesTheManifestAndThePluginsTurtleAndSaysWhere) {
  const std::string folder = se_test::ScratchFolder("lv2_ttl");
  // The test does not make "out" itself, so the command has to create the parent folder too. The
  // space in the name shows that file names keep it while URIs write it as %20.
  const std::string bundle = folder + "/out/My Gate.lv2";
  const CommandResult result = RunSehost({"lv2-ttl", SE_TOVRIN_PATH, "--bundle", bundle, "--name",
                                          "My Gate", "--uri-source", folder + "/uri.cpp"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "urn:se-module:Zintar%20Tovrin\n" + bundle + "/manifest.ttl\n" + bundle +
                            "/My Gate.ttl\n");
  const std::string manifest = ReadWholeFile(bundle + "/manifest.ttl");
  EXPECT_NE(manifest.find("<urn:se-module:Zintar%20Tovrin>\n    a lv2:Plugin ;\n"
                          "    lv2:binary <My%20Gate_lv2.so> ;\n"
                          "    rdfs:seeAlso <My%20Gate.ttl> ."),
            std::string::npos)
      << manifest;
  const std::string plugin = ReadWholeFile(bundle + "/My Gate.ttl");
  EXPECT_NE(plugin.find("doap:name \"Zintar Tovrin\""), std::string::npos) << plugin;
  EXPECT_NE(plugin.find("lv2:symbol \"input1\""), std::string::npos);
  EXPECT_NE(ReadWholeFile(folder + "/uri.cpp")
                .find("const char se_lv2_plugin_uri[] = \"urn:se-module:Zintar%20Tovrin\";"),
            std::string::npos);
  // No temporary file is left behind.
  std::size_t files = 0;
  // The URI source was written beside the bundle, so only the manifest and the plug-in's Turtle
  // may be counted here.
  for (const auto& entry : std::filesystem::directory_iterator(bundle)) {
    EXPECT_EQ(entry.path().extension(), ".ttl") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);

  // A second run into the same bundle replaces the manifest. Without --name the Turtle is named
  // after the plug-in, which adds Kettra.ttl, so the count above has to come first.
  const CommandResult named = RunSehost({"lv2-ttl", SE_KETTRA_PATH, "--bundle", bundle, "--uri",
                                         "https://example.com/plugins/kettra"});
  ASSERT_EQ(named.exit_status, 0) << named.err;
  EXPECT_NE(ReadWholeFile(bundle + "/manifest.ttl").find("<https://example.com/plugins/kettra>"),
            std::string::npos);
  EXPECT_NE(ReadWholeFile(bundle + "/Kettra.ttl").find("<https://example.com/plugins/kettra>"),
            std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST(SehostLv2Ttl, RefusalsSayWhatIsWrongAndWriteNothing) {
  const std::string folder = se_test::ScratchFolder("lv2_ttl_refused");
  std::ofstream(folder + "/a_file") << "x";
  // Status 1 stands for a file or folder that fails, 2 for an argument that is refused as given.
  const struct {
    std::vector<std::string> args;
    int exit_status;
    const char* said;
  } cases[] = {
      {{"lv2-ttl", folder + "/missing.so", "--bundle", folder + "/b"}, 1, "no such file"},
      {{"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/b", "--uri", "not a uri"},
       2,
       "is not a URI"},
      {{"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/b", "--uri", "urn:a b"},
       2,
       "holds a character a URI cannot"},
      {{"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/a_file/b"},
       1,
       "cannot make the bundle's folder"},
      // The plug-in's Turtle would land beside the bundle, not in it.
      {{"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/b", "--name", "../outside"},
       2,
       "is not a plain file name"},
      {{"lv2-ttl", SE_TOVRIN_PATH, "--bundle", folder + "/b", "--name", ".."},
       2,
       "is not a plain file name"},
  };
  for (const auto& c : cases) {
    const CommandResult result = RunSehost(c.args);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.said;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/b")) << c.said;
  }
  // From folder/b, the name "../outside" would resolve to this path.
  EXPECT_FALSE(std::filesystem::exists(folder + "/outside.ttl"));
  std::filesystem::remove_all(folder);
}

}  // namespace
