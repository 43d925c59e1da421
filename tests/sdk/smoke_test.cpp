/*
 * Makes a module with no overrides through the entry, asks its version and closes it.
 */
#include <gtest/gtest.h>

#include "se_test_host.h"
#include "semodule_base.h"

namespace {
class Plain : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
};
}  // namespace

TEST(Smoke, VersionThroughTheEntry) {
  se_host::TestHost host;
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Plain>));
  // Written as a literal, so a changed SE_MODULE_VERSION fails here.
  EXPECT_EQ(host.Dispatch(OP_VERSION), 1000);
  EXPECT_EQ(host.Close(), 1);
}
