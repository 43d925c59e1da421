// A built plug-in library, loaded the way a host loads one: the entry is found under the exact
// name `main`, and every call of it gives a new, working module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "se_test_host.h"

namespace {

using se_host::TestHost;

// The library's defined dynamic symbols, as the binary tools list them.
std::set<std::string> DefinedDynamicSymbols(const char* library) {
  const std::string command = std::string("'") + SE_NM + "' -D --defined-only '" + library + "'";
  std::set<std::string> names;
  FILE* listing = popen(command.c_str(), "r");
  if (!listing) return names;
  char line[512];
  while (std::fgets(line, sizeof line, listing)) {
    // "<address> <type> <name>", or "<type> <name>" for absolute symbols
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t name_at = text.find_last_of(' ');
    if (name_at != std::string::npos) names.insert(text.substr(name_at + 1));
  }
  EXPECT_EQ(pclose(listing), 0) << command;
  return names;
}

TEST(PluginExport, MainIsTheOnlyDefinedDynamicSymbol) {
  EXPECT_EQ(DefinedDynamicSymbols(SE_TEST_PLUGIN_PATH), std::set<std::string>{"main"});
}

class LoadedPlugin : public testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(SE_TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    entry_ = reinterpret_cast<ModuleMainFunction>(dlsym(handle_, "main"));
    ASSERT_NE(entry_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) {
      EXPECT_EQ(dlclose(handle_), 0);
    }
  }

  void* handle_ = nullptr;
  ModuleMainFunction entry_ = nullptr;
};

TEST_F(LoadedPlugin, EachCallOfMainGivesAnIndependentModule) {
  TestHost first;
  TestHost second;
  ASSERT_TRUE(first.Create(entry_));  // checks the magic
  ASSERT_TRUE(second.Create(entry_));
  EXPECT_NE(first.Descriptor(), second.Descriptor());
  EXPECT_NE(first.Descriptor()->object, second.Descriptor()->object);
  EXPECT_EQ(first.Dispatch(OP_VERSION), SE_MODULE_VERSION);

  ModuleProperties props{};
  ASSERT_TRUE(second.GetModuleProperties(&props));
  EXPECT_STREQ(props.name, "Test Module");

  EXPECT_EQ(first.Close(), 1);
  EXPECT_EQ(second.Dispatch(OP_VERSION), SE_MODULE_VERSION);
  EXPECT_EQ(second.Close(), 1);
}

}  // namespace
