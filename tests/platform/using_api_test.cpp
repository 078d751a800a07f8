// Trimming device replies and the open-file dialog's title and filter.
#include "platform/using_api.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace tunelet::platform {
namespace {

using namespace std::string_literals;

struct TrimCase {
  const char* name;
  std::string reply;
  std::string trimmed;
  friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class TrimNullCases : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimNullCases, KeepsWhatStandsBeforeTheFirstNul) {
  EXPECT_EQ(TrimNull(GetParam().reply), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TrimNullCases,
    ::testing::Values(TrimCase{"Number", "5000\0\0\0\0\0\0\0\0\0\0\0\0"s, "5000"},
                      TrimCase{"AllNul", std::string(16, '\0'), ""},
                      TrimCase{"FifteenCharacters", "123456789012345\0"s, "123456789012345"},
                      TrimCase{"StopsAtTheFirstNul",
                               "12\0"
                               "34\0\0"s,
                               "12"},
                      TrimCase{"NoNulAtAll", "1234567890123456", ""}, TrimCase{"Empty", "", ""},
                      TrimCase{"Japanese", "再生\0"s, "再生"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaFileFilter, OffersTheFourTypesEachPieceEndedByOneNul) {
  std::vector<std::string> pieces;
  const std::string filter = MediaFileFilter();
  ASSERT_FALSE(filter.empty());
  ASSERT_EQ(filter.back(), '\0');
  std::size_t start = 0;
  for (std::size_t nul = filter.find('\0'); nul != std::string::npos; nul = filter.find('\0', start)) {
    pieces.push_back(filter.substr(start, nul - start));
    start = nul + 1;
  }
  EXPECT_EQ(start, filter.size());
  EXPECT_EQ(pieces,
            (std::vector<std::string>{"MP3ファイル(*.mp3)", "*.mp3", "WMAファイル(*.wma)", "*.wma",
                                      "WAVファイル(*.wav)", "*.wav", "MIDIファイル(*.mid)", "*.mid"}));
}

class RecordingDialog final : public OpenFileDialog {
 public:
  std::string Show(WindowHandle owner, std::string_view filter, std::string_view title) override {
    this->owner = owner;
    this->filter = std::string(filter);
    this->title = std::string(title);
    return answer;
  }
  std::string answer;
  WindowHandle owner = nullptr;
  std::string filter;
  std::string title;
};

TEST(ShowOpenFileDialog, ShowsTheTitleAndHandsBackTheAnswer) {
  for (const std::string& answer : {"/home/u/音楽/a b.mp3"s, ""s}) {
    RecordingDialog dialog;
    dialog.answer = answer;
    int window = 0;
    EXPECT_EQ(ShowOpenFileDialog(dialog, &window, MediaFileFilter()), answer);
    EXPECT_EQ(dialog.owner, &window);
    EXPECT_EQ(dialog.title, "ファイルを開く");
    EXPECT_EQ(dialog.filter, MediaFileFilter()) << "the NULs inside the filter reach the dialog";
  }
}

}  // namespace
}  // namespace tunelet::platform
