#include "media/result.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tunelet::media {
namespace {

TEST(ResultText, EveryCodeHasItsOwnSentence) {
  std::set<std::string> seen;
  for (int code = 0; code <= 100; ++code) {
    std::string text(ResultText(code));
    if (text == "Unknown result code.") continue;
    EXPECT_TRUE(seen.insert(text).second) << "code " << code << " shares its text";
    EXPECT_EQ(text.back(), '.') << "code " << code;
  }
  EXPECT_GE(seen.size(), 20u);
}

}  // namespace
}  // namespace tunelet::media
