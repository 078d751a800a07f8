// Reset, the transport commands and the states they walk through.
#include <gtest/gtest.h>

#include <functional>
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

// Each transport command from a loaded file: the exact commands it sends.
struct CommandCase {
  const char* name;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(player::Player&)> before;
  std::function<void(player::Player&)> operation;
  Commands sent;
};

class TransportCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TransportCommands, SendExactlyTheseTexts) {
  PlayerHarness h;
  h.Load("/music/My Song.wav", "5000");
  GetParam().before(h.player);
  h.media.Take();
  GetParam().operation(h.player);
  EXPECT_EQ(h.media.Take(), GetParam().sent);
}

auto nothing = [](player::Player&) {};

INSTANTIATE_TEST_SUITE_P(
    FromLoaded, TransportCommands,
    ::testing::Values(
        CommandCase{
            "PlayAfterLoadDoesNotReopen", nothing, [](player::Player& p) { p.Play(); }, {"Play MIDIFILE"}},
        CommandCase{"PlayWhilePlayingPlaysAgain",
                    [](player::Player& p) { p.Play(); },
                    [](player::Player& p) { p.Play(); },
                    {"Play MIDIFILE"}},
        CommandCase{"PauseThenPlayResumes",
                    [](player::Player& p) { p.Pause(); },
                    [](player::Player& p) { p.Play(); },
                    {"Play MIDIFILE"}},
        CommandCase{"StopThenPlayReopens",
                    [](player::Player& p) { p.Stop(); },
                    [](player::Player& p) { p.Play(); },
                    {"open \"/music/My Song.wav\" alias MIDIFILE", "Play MIDIFILE"}},
        CommandCase{"StopThenPauseThenPlayStillReopens",
                    [](player::Player& p) {
                      p.Play();
                      p.Stop();
                      p.Pause();
                    },
                    [](player::Player& p) { p.Play(); },
                    {"open \"/music/My Song.wav\" alias MIDIFILE", "Play MIDIFILE"}},
        CommandCase{"Pause", nothing, [](player::Player& p) { p.Pause(); }, {"Pause MIDIFILE"}},
        CommandCase{
            "Stop", nothing, [](player::Player& p) { p.Stop(); }, {"Stop MIDIFILE", "Close MIDIFILE"}},
        CommandCase{"RewindToStart",
                    nothing,
                    [](player::Player& p) { p.RewindToStart(); },
                    {"Seek MIDIFILE to Start"}},
        CommandCase{"RewindToStartFromPopup",
                    nothing,
                    [](player::Player& p) { p.RewindToStartFromPopup(); },
                    {"Seek MIDIFILE to Start"}},
        CommandCase{"SeekToEnd", nothing, [](player::Player& p) { p.SeekToEnd(); }, {"Seek MIDIFILE to End"}},
        CommandCase{"ClosePopupSendsNothing", nothing, [](player::Player& p) { p.ClosePopup(); }, {}},
        CommandCase{"ExitStopsAndCloses",
                    [](player::Player& p) { p.Play(); },
                    [](player::Player& p) { p.StopForExit(); },
                    {"Stop MIDIFILE", "Close MIDIFILE"}}),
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

// The states of the player, reached by a walk of operations from the window's load.
struct WalkCase {
  const char* name;
  friend void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(PlayerHarness&)> walk;
  bool opened;
  bool playing;
  const char* transport;
};

class StateWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(StateWalk, EndsInTheExpectedState) {
  PlayerHarness h;
  h.player.ResetPlayer();
  GetParam().walk(h);
  EXPECT_EQ(h.player.State().blnOpened, GetParam().opened);
  EXPECT_EQ(h.player.State().blnPlaying, GetParam().playing);
  EXPECT_EQ(h.Transport(), GetParam().transport);
}

INSTANTIATE_TEST_SUITE_P(
    States, StateWalk,
    ::testing::Values(
        WalkCase{"Empty", [](PlayerHarness&) {}, false, false, "disabled"},
        WalkCase{"EmptyAfterCancel", [](PlayerHarness& h) { h.player.OpenFile(); }, false, false, "disabled"},
        WalkCase{"Refused", [](PlayerHarness& h) { h.Load("/music/broken.wav", ""); }, true, false,
                 "disabled"},
        WalkCase{"Loaded", [](PlayerHarness& h) { h.Load("/music/a.wav", "5000"); }, true, false, "enabled"},
        WalkCase{"Playing",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                 },
                 true, true, "enabled"},
        WalkCase{"Paused",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                   h.player.Pause();
                 },
                 true, false, "enabled"},
        WalkCase{"Closed",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                   h.player.Stop();
                 },
                 false, false, "enabled"},
        WalkCase{"StopThenPauseStaysClosed",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                   h.player.Stop();
                   h.player.Pause();
                 },
                 false, false, "enabled"},
        WalkCase{"RewindKeepsPlaying",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                   h.player.RewindToStart();
                 },
                 true, true, "enabled"},
        WalkCase{"SeekToEndKeepsPlaying",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Play();
                   h.player.SeekToEnd();
                 },
                 true, true, "enabled"},
        WalkCase{"PlayFromClosedPlaysAgain",
                 [](PlayerHarness& h) {
                   h.Load("/music/a.wav", "5000");
                   h.player.Stop();
                   h.player.Play();
                 },
                 true, true, "enabled"}),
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
  std::function<void(player::Player&)> jump;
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
  GetParam().jump(h.player);
  EXPECT_EQ(h.controls.slrTimeBar.Value.Get(), GetParam().value);
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), GetParam().label);
  EXPECT_EQ(h.controls.mnuPop.Enabled.Get(), !GetParam().popupClosed);
  EXPECT_FALSE(h.controls.mnuPop.Visible.Get());
  EXPECT_TRUE(h.controls.mnuPlay.Enabled.Get()) << "only the popup itself is closed";
}

INSTANTIATE_TEST_SUITE_P(
    RewindAndEnd, Jumps,
    ::testing::Values(
        JumpCase{"Rewind", [](player::Player& p) { p.RewindToStart(); }, 0, "0/5000", false},
        JumpCase{"RewindFromPopup", [](player::Player& p) { p.RewindToStartFromPopup(); }, 0, "0/5000", true},
        JumpCase{"SeekToEnd", [](player::Player& p) { p.SeekToEnd(); }, 5000, "5000/5000", false},
        JumpCase{"ClosePopup", [](player::Player& p) { p.ClosePopup(); }, 1234, "0/5000", true}),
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
