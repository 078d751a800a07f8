#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tunelet::testing {
namespace {

constexpr const char* kReport = "TUNELET_TEMP_DIR_TEST_REPORT";

// A threadsafe death test's child runs the test again from its start, makes folders of its own and
// ends with std::exit inside their scope, past their destructors.
TEST(TempDirTest, AChildThatExitsInsideTheTestLeavesNoFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // Set by the parent only: the child inherits it and writes where the parent reads.
  if (std::getenv(kReport) == nullptr) ::setenv(kReport, (dir / "child").c_str(), 1);
  EXPECT_EXIT(
      {
        std::ofstream(std::getenv(kReport)) << dir.path().string();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kReport);
  std::string child;
  std::getline(std::ifstream(dir / "child"), child);
  ASSERT_FALSE(child.empty());
  EXPECT_NE(child, dir.path().string());
  EXPECT_FALSE(std::filesystem::exists(child)) << child;
}

// A fast death test's child is a fork: it inherits the parent's folders (the test's and the program's
// private home) and must leave them to the parent.
TEST(TempDirTest, AForkedChildLeavesItsParentsFolders) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TempDir dir;
  std::ofstream(dir / "kept") << "x";
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(dir / "kept"));
  EXPECT_TRUE(std::filesystem::exists(std::getenv("HOME")));
}

}  // namespace
}  // namespace tunelet::testing
