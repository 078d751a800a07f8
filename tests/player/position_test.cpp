// Position polling, seeking on the bar and repeat.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "player/fakes.h"

namespace tunelet::testing {
namespace {

using Commands = std::vector<std::string>;

struct TickCase {
  const char* name;
  friend void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }
  const char* reply;  // nullptr: no reply (the device is closed)
  int position;
  int barValue;
  const char* label;
};

class PositionTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(PositionTick, ShowsThePolledPosition) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.controls.slrTimeBar.SetValue(2500);
  if (GetParam().reply != nullptr) h.media.Reply(kStatusPosition, GetParam().reply);
  h.media.Take();

  h.player.PositionTick();

  EXPECT_EQ(h.media.Take(), (Commands{"status MIDIFILE position"}));
  EXPECT_EQ(h.player.State().lngPosition, GetParam().position);
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), GetParam().barValue);
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PositionTick,
    ::testing::Values(TickCase{"Playing", "1520", 1520, 1520, "1520/5000"},
                      TickCase{"AtTheEnd", "5000", 5000, 5000, "5000/5000"},
                      TickCase{"Closed", nullptr, 0, 0, "0/5000"}, TickCase{"EmptyReply", "", 0, 0, "0/5000"},
                      TickCase{"TrailingText", "12abc", 12, 12, "12/5000"},
                      // Beyond the bar: the thumb stops at the end, the label tells the truth.
                      TickCase{"BeyondTheBar", "7000", 7000, 5000, "7000/5000"},
                      TickCase{"Negative", "-3", -3, 0, "-3/5000"},
                      TickCase{"BeyondThirtyTwoBits", "99999999999", 2147483647, 5000, "2147483647/5000"},
                      // A reply that fills the whole buffer has no NUL and reads as empty.
                      TickCase{"FillsTheBuffer", "1234567890123456", 0, 0, "0/5000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PositionTick, EachQueryGetsAFreshBuffer) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.media.Reply(kStatusPosition, "4321");
  h.player.PositionTick();
  h.media.replies.erase(kStatusPosition);  // the device closes
  h.player.PositionTick();
  EXPECT_EQ(h.player.State().lngPosition, 0) << "a failed query never shows the earlier reply";
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/5000");
  for (bool fresh : h.media.freshBuffers) EXPECT_TRUE(fresh);
  for (std::size_t length : h.media.replyLengths) EXPECT_EQ(length, 16u);
}

TEST(PositionTick, AfterStopFallsBackToZero) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.media.Reply(kStatusPosition, "3000");
  h.player.PositionTick();
  h.player.Stop();
  h.media.replies.erase(kStatusPosition);
  h.player.PositionTick();
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/5000");
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), 0);
}

TEST(Slider, PressAndReleaseHoldAndFreeThePositionTimer) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.player.SliderPress();
  EXPECT_FALSE(h.controls.tmrTimer.Ticking());
  h.player.SliderRelease();
  EXPECT_TRUE(h.controls.tmrTimer.Ticking());
  EXPECT_EQ(h.controls.tmrTimer.Interval.Get(), 100);
}

TEST(Slider, ReleaseBeforeAnyPlayOfTheRunSetsTheFlagButNothingTicks) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.SliderPress();
  h.player.SliderRelease();
  EXPECT_TRUE(h.controls.tmrTimer.Enabled.Get());
  EXPECT_EQ(h.controls.tmrTimer.Interval.Get(), 0);
  EXPECT_FALSE(h.controls.tmrTimer.Ticking());
}

TEST(Slider, ReleaseAfterAnEarlierPlayOfTheRunStartsPolling) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.Load("/music/b.wav", "8000");
  EXPECT_FALSE(h.controls.tmrTimer.Ticking()) << "the load's reset stopped the timer";
  h.player.SliderPress();
  h.player.SliderRelease();
  EXPECT_TRUE(h.controls.tmrTimer.Ticking());
}

// A click seeks to the bar's value; playback goes on only when it was running.
struct ClickCase {
  const char* name;
  friend void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(player::Player&)> before;
  Commands sent;
};

class SliderClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(SliderClick, SeeksToTheBarValue) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  GetParam().before(h.player);
  h.controls.slrTimeBar.SetValue(2750);
  const int focusBefore = h.controls.txtDispFpath.FocusRequests.Get();
  const std::size_t queriesBefore = h.media.replyLengths.size();
  h.media.Take();

  h.player.SliderClick();

  EXPECT_EQ(h.media.Take(), GetParam().sent);
  EXPECT_EQ(h.player.State().strSeekTo, "2750");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "2750/5000");
  EXPECT_EQ(h.controls.txtDispFpath.FocusRequests.Get(), focusBefore + 1);
  EXPECT_EQ(h.media.replyLengths.size(), queriesBefore) << "the seek's reply is not read";
}

INSTANTIATE_TEST_SUITE_P(
    States, SliderClick,
    ::testing::Values(ClickCase{"BeforeFirstPlay", [](player::Player&) {}, {"Seek MIDIFILE to 2750"}},
                      ClickCase{"WhilePlaying",
                                [](player::Player& p) { p.Play(); },
                                {"Seek MIDIFILE to 2750", "Play MIDIFILE"}},
                      ClickCase{"WhilePaused",
                                [](player::Player& p) {
                                  p.Play();
                                  p.Pause();
                                },
                                {"Seek MIDIFILE to 2750"}},
                      ClickCase{"AfterStop",
                                [](player::Player& p) {
                                  p.Play();
                                  p.Stop();
                                },
                                {"Seek MIDIFILE to 2750"}},
                      ClickCase{"AfterRewindThatFollowedPlay",
                                [](player::Player& p) {
                                  p.Play();
                                  p.RewindToStart();
                                },
                                {"Seek MIDIFILE to 2750", "Play MIDIFILE"}},
                      ClickCase{"AfterSeekToEndThatFollowedPlay",
                                [](player::Player& p) {
                                  p.Play();
                                  p.SeekToEnd();
                                },
                                {"Seek MIDIFILE to 2750", "Play MIDIFILE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SliderClick, AtTheEndsSendsPlainIntegers) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.controls.slrTimeBar.SetValue(0);
  h.player.SliderClick();
  h.controls.slrTimeBar.SetValue(5000);
  h.player.SliderClick();
  EXPECT_EQ(h.media.Take(), (Commands{"Seek MIDIFILE to 0", "Seek MIDIFILE to 5000"}));
}

TEST(Repeat, ToggleSwitchesTheRepeatTimer) {
  PlayerHarness h;
  h.player.ResetPlayer();
  ASSERT_EQ(h.controls.tmrRepeat.Interval.Get(), 0);
  h.player.ToggleRepeat();
  EXPECT_TRUE(h.controls.mnuRepeat.Checked.Get());
  EXPECT_TRUE(h.controls.tmrRepeat.Ticking());
  EXPECT_EQ(h.controls.tmrRepeat.Interval.Get(), 1000);
  h.player.ToggleRepeat();
  EXPECT_FALSE(h.controls.mnuRepeat.Checked.Get());
  EXPECT_FALSE(h.controls.tmrRepeat.Enabled.Get());
  EXPECT_EQ(h.controls.tmrRepeat.Interval.Get(), 1000) << "the interval stays for the rest of the run";
  EXPECT_EQ(h.media.Take(), (Commands{"stop MIDIFILE", "close MIDIFILE"})) << "toggling sends nothing";
}

// The repeat tick restarts a stopped file and leaves everything else alone.
struct ModeCase {
  const char* name;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
  const char* reply;  // nullptr: no reply
  bool restarts;
};

class RepeatTick : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RepeatTick, RestartsOnlyAStoppedFile) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.player.Pause();
  h.player.ToggleRepeat();
  h.controls.slrTimeBar.SetValue(4000);
  h.controls.lblDispDatalength.Caption = "4000/5000";
  if (GetParam().reply != nullptr) h.media.Reply(kStatusMode, GetParam().reply);
  h.media.Take();

  h.player.RepeatTick();

  if (GetParam().restarts) {
    EXPECT_EQ(h.media.Take(), (Commands{"Status MIDIFILE mode", "Seek MIDIFILE to Start", "play MIDIFILE"}));
    EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), 0);
    EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/5000");
    EXPECT_TRUE(h.player.State().blnPlaying);
  } else {
    EXPECT_EQ(h.media.Take(), (Commands{"Status MIDIFILE mode"}));
    EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), 4000);
    EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "4000/5000");
    EXPECT_FALSE(h.player.State().blnPlaying);
  }
  EXPECT_EQ(h.media.replyLengths.back(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RepeatTick,
                         ::testing::Values(ModeCase{"Stopped", "stopped", true},
                                           // Only the first seven characters count, NULs not cut off.
                                           ModeCase{"StoppedAndMore", "stoppedxyz", true},
                                           ModeCase{"FillsTheBuffer", "stopped123456789", true},
                                           ModeCase{"Paused", "paused", false},
                                           ModeCase{"Playing", "playing", false},
                                           ModeCase{"Closed", nullptr, false},
                                           ModeCase{"CaseMatters", "Stopped", false},
                                           ModeCase{"Cut", "stoppe", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Repeat, BeforeAnyLoadNothingHappens) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.player.ToggleRepeat();
  h.media.Take();
  h.player.RepeatTick();
  EXPECT_EQ(h.media.Take(), (Commands{"Status MIDIFILE mode"}));
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "");
}

TEST(Repeat, ALoadedFileNeverPlayedStartsWithoutMovingTheDisplay) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.ToggleRepeat();
  h.media.Reply(kStatusMode, "stopped");
  h.player.RepeatTick();
  EXPECT_TRUE(h.player.State().blnPlaying);
  EXPECT_FALSE(h.controls.tmrTimer.Ticking()) << "only Play arms the position timer";
}

}  // namespace
}  // namespace tunelet::testing
