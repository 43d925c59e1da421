// Loading plug-in files as the host does: the delivered plug-ins, what their files export, and
// the loader's refusals, each shown on a deliberately broken file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "se_module_abi.h"
#include "se_test_host.h"

namespace {

using se_host::PluginLibrary;
using se_host::TestHost;

const std::string kPlugins[] = {SE_TOVRIN_PATH, SE_KETTRA_PATH};

#if defined(_WIN32)
const std::string kSuffix = ".dll";
#else
const std::string kSuffix = ".so";
#endif

#if !defined(_WIN32)
// The standard output of `command`; fails the test when it cannot run or does not succeed.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

#endif

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(PluginFiles, LoadAndCreateModules) {
  const std::string names[] = {"/plugins/Tovrin" + kSuffix, "/plugins/Kettra" + kSuffix};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(kPlugins[i]);
    EXPECT_TRUE(EndsWith(kPlugins[i], names[i]));
    std::string error;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(kPlugins[i], &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(library->Path(), kPlugins[i]);
    ASSERT_NE(library->Entry(), nullptr);
    // Each call of `main` makes a module of its own.
    TestHost first, second;
    ASSERT_TRUE(library->CreateModule(first, &error)) << error;
    ASSERT_TRUE(library->CreateModule(second, &error)) << error;
    EXPECT_NE(first.Descriptor(), second.Descriptor());
    EXPECT_EQ(first.Dispatch(OP_VERSION), SE_MODULE_VERSION);
    EXPECT_EQ(first.Close(), 1);
    EXPECT_EQ(second.Close(), 1);
  }
}

// The Windows build checks its DLLs' tables with the toolchain's tools, on the build machine.
#if !defined(_WIN32)
TEST(PluginFiles, ExportOnlyMain) {
  for (const std::string& path : kPlugins) {
    std::istringstream lines(RunCommand(std::string(SE_NM) + " -D --defined-only " + Quoted(path)));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) names.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"main"}) << path;
  }
}

// A build with AddressSanitizer (the asan preset, which adds UndefinedBehaviorSanitizer) links
// their runtimes into every library it makes.
bool IsSanitizerRuntime(const std::string& library) {
#if defined(__SANITIZE_ADDRESS__)
  return library.rfind("libasan.so.", 0) == 0 || library.rfind("libubsan.so.", 0) == 0;
#else
  (void)library;
  return false;
#endif
}

// Bound at load, and needing nothing beyond the C and C++ standard libraries.
TEST(PluginFiles, BindNowAndNeedOnlyTheStandardLibrary) {
  const std::set<std::string> standard = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                          "libc.so.6"};
  for (const std::string& path : kPlugins) {
    SCOPED_TRACE(path);
    const std::string dynamic = RunCommand(std::string(SE_READELF) + " -d " + Quoted(path));
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    std::istringstream lines(dynamic);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t open = line.find("(NEEDED)");
      if (open == std::string::npos) continue;
      const std::size_t from = line.find('[', open);
      const std::size_t to = line.find(']', from);
      ASSERT_NE(to, std::string::npos) << line;
      const std::string library = line.substr(from + 1, to - from - 1);
      EXPECT_TRUE(standard.count(library) == 1 || IsSanitizerRuntime(library)) << library;
      ++needed;
    }
    EXPECT_GT(needed, 0) << dynamic;
  }
}

#endif

TEST(PluginLoader, RefusesBrokenFilesWithAClearMessage) {
  const std::string broken = SE_BROKEN_PLUGIN_DIR;
  const std::string other_width = sizeof(void*) == 8 ? "is a 32-bit library; this host is 64-bit"
                                                     : "is a 64-bit library; this host is 32-bit";
#if defined(_WIN32)
  const std::vector<std::string> not_a_library = {"is not a DLL", "PE header", ".dll file"};
#else
  const std::vector<std::string> not_a_library = {"is not a shared library", "ELF", ".so file"};
#endif
  struct Case {
    std::string path;
    bool loads;  // refused when a module is created, not when the file is loaded
    std::vector<std::string> phrases;
  };
  std::vector<Case> cases = {
      {broken + "/no_such_plugin" + kSuffix, false, {"no such file", "build the plug-in"}},
      {broken, false, {"is a directory", kSuffix + " file"}},
      {broken + "/not_a_library" + kSuffix, false, not_a_library},
      {broken + "/other_width" + kSuffix, false, {other_width}},
      {SE_NO_MAIN_PATH, false, {"does not export `main`", "SE_DEFINE_MODULE_MAIN"}},
      {SE_NULL_MAIN_PATH, true, {"`main` answered null"}},
      {SE_BAD_MAGIC_PATH, true, {"does not begin with the magic \"{PES\"", "0x4b4f4f42"}},
  };
#if !defined(_WIN32)
  // A device: loading it would read without end.
  cases.push_back({"/dev/zero", false, {"is not a regular file (a device or a pipe)"}});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(c.path, &error);
    if (c.loads) {
      ASSERT_NE(library, nullptr) << error;
      TestHost host;
      EXPECT_FALSE(library->CreateModule(host, &error));
      EXPECT_EQ(host.Descriptor(), nullptr);
    } else {
      EXPECT_EQ(library, nullptr);
    }
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
    for (const std::string& phrase : c.phrases) {
      EXPECT_NE(error.find(phrase), std::string::npos) << error;
    }
  }
}

}  // namespace
