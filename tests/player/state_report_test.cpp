// The state listener: which operation each event reports, in what order, and with the state it left.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "player/fakes.h"

namespace tunelet::testing {
namespace {

using player::Operation;
using Reports = std::vector<Operation>;

struct ListenedPlayer : PlayerHarness {
  Reports reports;
  std::vector<player::PlayerState> states;

  ListenedPlayer() {
    player.ListenState([this](Operation operation, const player::PlayerState& state) {
      reports.push_back(operation);
      states.push_back(state);
    });
  }
  Reports Take() {
    states.clear();
    return std::exchange(reports, {});
  }
};

TEST(StateReport, EachOperationReportsItselfOnceAtItsEnd) {
  const struct {
    const char* name;
    std::function<void(player::Player&)> run;
    Reports reports;
  } cases[] = {
      {"Play", &player::Player::Play, {Operation::kPlay}},
      {"Pause", &player::Player::Pause, {Operation::kPause}},
      {"Stop", &player::Player::Stop, {Operation::kStop}},
      {"Rewind to start", &player::Player::RewindToStart, {Operation::kRewindToStart}},
      // The popup route is the rewind and Close popup, each reporting on its own.
      {"popup Rewind",
       &player::Player::RewindToStartFromPopup,
       {Operation::kRewindToStart, Operation::kClosePopup}},
      {"Seek to end", &player::Player::SeekToEnd, {Operation::kSeekToEnd}},
      {"Close popup", &player::Player::ClosePopup, {Operation::kClosePopup}},
      {"Position tick", &player::Player::PositionTick, {Operation::kPositionTick}},
      {"Slider press", &player::Player::SliderPress, {Operation::kSliderPress}},
      {"Slider release", &player::Player::SliderRelease, {Operation::kSliderRelease}},
      {"Slider click", &player::Player::SliderClick, {Operation::kSliderClick}},
      {"Toggle repeat", &player::Player::ToggleRepeat, {Operation::kToggleRepeat}},
      {"Reset", &player::Player::ResetPlayer, {Operation::kReset}},
      {"the exit's stop", &player::Player::StopForExit, {Operation::kStop}},
      // Open file's own Reset has run to its end before the dialog shows.
      {"Open file, cancelled", &player::Player::OpenFile, {Operation::kReset, Operation::kOpenFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenedPlayer h;
    h.Load("/music/a.wav", "5000");
    h.Take();
    c.run(h.player);
    EXPECT_EQ(h.Take(), c.reports);
  }
}

TEST(StateReport, TheReportCarriesTheStateTheOperationLeft) {
  ListenedPlayer h;
  h.Load("/music/a.wav", "5000");
  h.Take();
  h.player.Play();
  ASSERT_EQ(h.states.size(), 1u);
  EXPECT_TRUE(h.states[0].blnPlaying);
  EXPECT_TRUE(h.states[0].blnOpened);

  h.controls.slrTimeBar.SetValue(1200);
  h.Take();
  h.player.SliderClick();
  ASSERT_EQ(h.states.size(), 1u);
  EXPECT_EQ(h.states[0].strSeekTo, "1200");

  h.media.Reply(kStatusPosition, "1300");
  h.Take();
  h.player.PositionTick();
  ASSERT_EQ(h.states.size(), 1u);
  EXPECT_EQ(h.states[0].lngPosition, 1300);
}

TEST(StateReport, TheRepeatTickTellsARestartFromAnyOtherTick) {
  const struct {
    const char* mode;  // nullptr: no reply
    Operation report;
  } cases[] = {
      {"stopped", Operation::kRepeatRestart},
      {"playing", Operation::kRepeatTick},
      {"paused", Operation::kRepeatTick},
      {nullptr, Operation::kRepeatTick},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode == nullptr ? "no reply" : c.mode);
    ListenedPlayer h;
    h.Load("/music/a.wav", "5000");
    if (c.mode != nullptr) h.media.Reply(kStatusMode, c.mode);
    h.Take();
    h.player.RepeatTick();
    EXPECT_EQ(h.Take(), Reports{c.report});
  }
}

TEST(StateReport, OpenFileReportsOnceWhateverTheFileWas) {
  const struct {
    const char* name;
    const char* length;
  } cases[] = {{"a file it plays", "5000"}, {"a refused file", ""}, {"a reply that is no number", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenedPlayer h;
    h.media.Reply(kStatusLength, c.length);
    h.dialog.answers.push_back("/music/a.wav");
    h.player.OpenFile();
    EXPECT_EQ(h.Take(), (Reports{Operation::kReset, Operation::kOpenFile}));
  }
}

}  // namespace
}  // namespace tunelet::testing
