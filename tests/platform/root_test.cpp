/*
 * Checks how InitRoot and the path functions treat ORVEL_ROOT: an unset variable receives the
 * default, a set one is kept, and trailing slashes drop out of derived paths.
 */
#include "platform/root/root.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvel::platform;

TEST(Root, DefaultIsPutIntoEnvironmentAndTrailingSlashIgnored) {
  unsetenv("ORVEL_ROOT");
  InitRoot();
  ASSERT_NE(std::getenv("ORVEL_ROOT"), nullptr);
  EXPECT_EQ(RootPath(), std::filesystem::path(kDefaultRoot));

  setenv("ORVEL_ROOT", "/tmp/orvel-x//", 1);
  InitRoot();  // keeps an existing value
  EXPECT_EQ(RootPath(), std::filesystem::path("/tmp/orvel-x"));
  EXPECT_EQ(RegistryPath(), std::filesystem::path("/tmp/orvel-x/registry"));
  EXPECT_EQ(SpoolPath(), std::filesystem::path("/tmp/orvel-x/spool"));
}
