// Reset, the transport commands and the states they walk through.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "player/fakes.h"

namespace tunelet::testing {
namespace {

using Commands = std::vector<std::string>;

TEST(ResetPlayer, EmptiesTheWindowAndClosesTheDevice) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.controls.slrTimeBar.SetValue(1200);
  h.player.ToggleRepeat();
  h.player.Play();
  h.media.Take();

  h.player.ResetPlayer();

  EXPECT_EQ(h.media.Take(), (Commands{"stop MIDIFILE", "close MIDIFILE"}));
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), "");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "");
  EXPECT_FALSE(h.controls.slrTimeBar.Enabled.Get());
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), 0);
  EXPECT_EQ(h.controls.slrTimeBar.Max.Get(), 5000) << "the bar keeps its range";
  EXPECT_FALSE(h.controls.mnuRepeat.Checked.Get());
  EXPECT_FALSE(h.controls.tmrTimer.Enabled.Get());
  EXPECT_FALSE(h.controls.tmrRepeat.Enabled.Get());
  EXPECT_EQ(h.Transport(), "disabled");
  EXPECT_FALSE(h.player.State().blnOpened);
  EXPECT_FALSE(h.player.State().blnPlaying);
  EXPECT_EQ(h.player.State().lngLength, 5000) << "only a load sets the length";
}

TEST(ResetPlayer, DisablesThePopupEntriesBeforeTheButtons) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  std::vector<std::string> order;
  auto watch = [&order](player::Control& control, std::string name) {
    control.Enabled.Listen([&order, name](bool) { order.push_back(name); });
  };
  auto& c = h.controls;
  watch(c.mnuPop, "mnuPop"), watch(c.mnuPlay, "mnuPlay"), watch(c.mnuStop, "mnuStop");
  watch(c.mnuPause, "mnuPause"), watch(c.mnuBack, "mnuBack"), watch(c.mnuFF, "mnuFF");
  watch(c.mnuPEnd, "mnuPEnd"), watch(c.cmdPlay, "cmdPlay"), watch(c.cmdStop, "cmdStop");
  watch(c.cmdPause, "cmdPause"), watch(c.cmdBack, "cmdBack"), watch(c.cmdEnd, "cmdEnd");

  h.player.ResetPlayer();

  EXPECT_EQ(order,
            (std::vector<std::string>{"mnuPop", "mnuPlay", "mnuStop", "mnuPause", "mnuBack", "mnuFF",
                                      "mnuPEnd", "cmdPlay", "cmdStop", "cmdPause", "cmdBack", "cmdEnd"}));
}

// What a user does, one step at a time, so that each row below reads as the walk it is.
enum class Step {
  kLoad,         // the window's load of a 5-second file
  kLoadRefused,  // a file the device refuses
  kCancelOpen,   // the open-file dialog cancelled
  kPlay,
  kPause,
  kStop,
  kRewind,
  kRewindFromPopup,
  kSeekToEnd,
  kClosePopup,
  kExit,
};
using Steps = std::vector<Step>;

void Take(PlayerHarness& h, Step step) {
  switch (step) {
    case Step::kLoad:
      return h.Load("/music/a.wav", "5000");
    case Step::kLoadRefused:
      return h.Load("/music/broken.wav", "");
    case Step::kCancelOpen:
      return h.player.OpenFile();
    case Step::kPlay:
      return h.player.Play();
    case Step::kPause:
      return h.player.Pause();
    case Step::kStop:
      return h.player.Stop();
    case Step::kRewind:
      return h.player.RewindToStart();
    case Step::kRewindFromPopup:
      return h.player.RewindToStartFromPopup();
    case Step::kSeekToEnd:
      return h.player.SeekToEnd();
    case Step::kClosePopup:
      return h.player.ClosePopup();
    case Step::kExit:
      return h.player.StopForExit();
  }
}

void TakeAll(PlayerHarness& h, const Steps& steps) {
  for (Step step : steps) Take(h, step);
}

// Each transport command after a load: the exact commands it sends.
struct CommandCase {
  const char* name;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
  Steps before;
  Step operation;
  Commands sent;
};

class TransportCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TransportCommands, SendExactlyTheseTexts) {
  PlayerHarness h;
  h.Load("/music/My Song.wav", "5000");
  TakeAll(h, GetParam().before);
  h.media.Take();
  Take(h, GetParam().operation);
  EXPECT_EQ(h.media.Take(), GetParam().sent);
}

const char* const kReopen = "open \"/music/My Song.wav\" alias MIDIFILE";

INSTANTIATE_TEST_SUITE_P(
    FromLoaded, TransportCommands,
    ::testing::Values(
        CommandCase{"PlayAfterLoadDoesNotReopen", {}, Step::kPlay, {"Play MIDIFILE"}},
        CommandCase{"PlayWhilePlayingPlaysAgain", {Step::kPlay}, Step::kPlay, {"Play MIDIFILE"}},
        CommandCase{"PauseThenPlayResumes", {Step::kPause}, Step::kPlay, {"Play MIDIFILE"}},
        CommandCase{"StopThenPlayReopens", {Step::kStop}, Step::kPlay, {kReopen, "Play MIDIFILE"}},
        CommandCase{"StopThenPauseThenPlayStillReopens",
                    {Step::kPlay, Step::kStop, Step::kPause},
                    Step::kPlay,
                    {kReopen, "Play MIDIFILE"}},
        CommandCase{"Pause", {}, Step::kPause, {"Pause MIDIFILE"}},
        CommandCase{"Stop", {}, Step::kStop, {"Stop MIDIFILE", "Close MIDIFILE"}},
        CommandCase{"RewindToStart", {}, Step::kRewind, {"Seek MIDIFILE to Start"}},
        CommandCase{"RewindToStartFromPopup", {}, Step::kRewindFromPopup, {"Seek MIDIFILE to Start"}},
        CommandCase{"SeekToEnd", {}, Step::kSeekToEnd, {"Seek MIDIFILE to End"}},
        CommandCase{"ClosePopupSendsNothing", {}, Step::kClosePopup, {}},
        CommandCase{"ExitStopsAndCloses", {Step::kPlay}, Step::kExit, {"Stop MIDIFILE", "Close MIDIFILE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transport, ExitStopsAndClosesWithNothingLoaded) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.media.Take();
  h.player.StopForExit();
  EXPECT_EQ(h.media.Take(), (Commands{"Stop MIDIFILE", "Close MIDIFILE"}));
  EXPECT_FALSE(h.player.State().blnOpened);
  EXPECT_FALSE(h.player.State().blnPlaying);
}

// The states of the player, reached by a walk of steps from an empty window.
struct WalkCase {
  const char* name;
  friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
  Steps walk;
  bool opened;
  bool playing;
  const char* transport;
};

class StateWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(StateWalk, EndsInTheExpectedState) {
  PlayerHarness h;
  h.player.ResetPlayer();
  TakeAll(h, GetParam().walk);
  EXPECT_EQ(h.player.State().blnOpened, GetParam().opened);
  EXPECT_EQ(h.player.State().blnPlaying, GetParam().playing);
  EXPECT_EQ(h.Transport(), GetParam().transport);
}

INSTANTIATE_TEST_SUITE_P(
    States, StateWalk,
    ::testing::Values(
        WalkCase{"Empty", {}, false, false, "disabled"},
        WalkCase{"EmptyAfterCancel", {Step::kCancelOpen}, false, false, "disabled"},
        WalkCase{"Refused", {Step::kLoadRefused}, true, false, "disabled"},
        WalkCase{"Loaded", {Step::kLoad}, true, false, "enabled"},
        WalkCase{"Playing", {Step::kLoad, Step::kPlay}, true, true, "enabled"},
        WalkCase{"Paused", {Step::kLoad, Step::kPlay, Step::kPause}, true, false, "enabled"},
        WalkCase{"Closed", {Step::kLoad, Step::kPlay, Step::kStop}, false, false, "enabled"},
        WalkCase{"StopThenPauseStaysClosed",
                 {Step::kLoad, Step::kPlay, Step::kStop, Step::kPause},
                 false,
                 false,
                 "enabled"},
        WalkCase{"RewindKeepsPlaying", {Step::kLoad, Step::kPlay, Step::kRewind}, true, true, "enabled"},
        WalkCase{
            "SeekToEndKeepsPlaying", {Step::kLoad, Step::kPlay, Step::kSeekToEnd}, true, true, "enabled"},
        WalkCase{"PlayFromClosedPlaysAgain", {Step::kLoad, Step::kStop, Step::kPlay}, true, true, "enabled"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Play, ArmsThePositionTimer) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  ASSERT_FALSE(h.controls.tmrTimer.Enabled.Get());
  h.player.Play();
  EXPECT_TRUE(h.controls.tmrTimer.Enabled.Get());
  EXPECT_EQ(h.controls.tmrTimer.Interval.Get(), 100);
  EXPECT_TRUE(h.controls.tmrTimer.Ticking());
  h.player.SliderPress();
  h.player.Play();
  EXPECT_TRUE(h.controls.tmrTimer.Ticking()) << "playing again re-arms a held timer";
}

TEST(Play, OpensWhateverThePathBoxHoldsAfterStop) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Stop();
  h.controls.txtDispFpath.Text = "/music/other.mid";
  h.media.Take();
  h.player.Play();
  EXPECT_EQ(h.media.Take(), (Commands{"open \"/music/other.mid\" alias MIDIFILE", "Play MIDIFILE"}));
}

TEST(Stop, LeavesTheWindowAsItWas) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.controls.slrTimeBar.SetValue(700);
  h.player.Stop();
  EXPECT_EQ(h.Transport(), "enabled");
  EXPECT_TRUE(h.controls.slrTimeBar.Enabled.Get());
  EXPECT_EQ(h.controls.slrTimeBar.Max.Get(), 5000);
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), 700);
  EXPECT_TRUE(h.controls.tmrTimer.Ticking()) << "the position timer keeps polling";
}

TEST(Pause, KeepsThePositionTimerRunning) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.player.Pause();
  EXPECT_TRUE(h.controls.tmrTimer.Ticking());
}

struct JumpCase {
  const char* name;
  friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }
  Step jump;
  int value;
  const char* label;
  bool popupClosed;
};

class Jumps : public ::testing::TestWithParam<JumpCase> {};

TEST_P(Jumps, MoveTheBarAndLabel) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.controls.slrTimeBar.SetValue(1234);
  Take(h, GetParam().jump);
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), GetParam().value);
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), GetParam().label);
  EXPECT_EQ(h.controls.mnuPop.Enabled.Get(), !GetParam().popupClosed);
  EXPECT_FALSE(h.controls.mnuPop.Visible.Get());
  EXPECT_TRUE(h.controls.mnuPlay.Enabled.Get()) << "only the popup itself is closed";
}

INSTANTIATE_TEST_SUITE_P(RewindAndEnd, Jumps,
                         ::testing::Values(JumpCase{"Rewind", Step::kRewind, 0, "0/5000", false},
                                           JumpCase{"RewindFromPopup", Step::kRewindFromPopup, 0, "0/5000",
                                                    true},
                                           JumpCase{"SeekToEnd", Step::kSeekToEnd, 5000, "5000/5000", false},
                                           JumpCase{"ClosePopup", Step::kClosePopup, 1234, "0/5000", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClosePopup, StaysClosedUntilTheNextLoad) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.controls.mnuPop.Visible = true;  // as the window shows it while it pops up
  h.player.ClosePopup();
  EXPECT_FALSE(h.controls.mnuPop.Enabled.Get());
  EXPECT_FALSE(h.controls.mnuPop.Visible.Get());
  h.player.Play();
  h.player.Stop();
  EXPECT_FALSE(h.controls.mnuPop.Enabled.Get());
  h.Load("/music/b.wav", "100");
  EXPECT_TRUE(h.controls.mnuPop.Enabled.Get());
}

}  // namespace
}  // namespace tunelet::testing
