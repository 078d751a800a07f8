// Open file: the dialog, the open command, the length and the refusal of a file that cannot play.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/using_api.h"
#include "player/fakes.h"

namespace tunelet::testing {
namespace {

using Commands = std::vector<std::string>;

TEST(OpenFile, LoadsTheChosenFile) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.media.Take();
  h.media.Reply(kStatusLength, "5000");
  h.dialog.answers = {"/home/user/My Music/song one.mp3"};

  h.player.OpenFile();

  EXPECT_EQ(h.media.Take(),
            (Commands{"stop MIDIFILE", "close MIDIFILE",
                      "Open \"/home/user/My Music/song one.mp3\" alias MIDIFILE", "Status MIDIFILE length"}));
  ASSERT_EQ(h.dialog.calls.size(), 1u);
  EXPECT_EQ(h.dialog.calls[0].owner, &h.ownerWindow);
  EXPECT_EQ(h.dialog.calls[0].title, "ファイルを開く");
  EXPECT_EQ(h.dialog.calls[0].filter, platform::MediaFileFilter());
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), "/home/user/My Music/song one.mp3");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/5000");
  EXPECT_EQ(h.controls.slrTimeBar.Max.Get(), 5000);
  EXPECT_TRUE(h.controls.slrTimeBar.Enabled.Get());
  EXPECT_EQ(h.Transport(), "enabled");
  EXPECT_EQ(h.player.State().lngLength, 5000);
  EXPECT_TRUE(h.player.State().blnOpened);
  EXPECT_FALSE(h.player.State().blnPlaying);
  EXPECT_FALSE(h.controls.tmrTimer.Enabled.Get()) << "loading does not start playback";
  EXPECT_TRUE(h.boxes.shown.empty());
  EXPECT_EQ(h.media.replyLengths, (std::vector<std::size_t>{16}));
}

TEST(OpenFile, CancelLeavesThePlayerEmpty) {
  PlayerHarness h;
  h.Load("/music/a.wav", "5000");
  h.player.Play();
  h.media.Take();

  h.player.OpenFile();  // no answer scripted: the user cancels

  EXPECT_EQ(h.media.Take(), (Commands{"stop MIDIFILE", "close MIDIFILE"})) << "the old file is not restored";
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), "");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "");
  EXPECT_EQ(h.Transport(), "disabled");
  EXPECT_FALSE(h.player.State().blnOpened);
  EXPECT_TRUE(h.boxes.shown.empty());
}

// Replies that make the file refused: the warning, the path box emptied, the controls disabled.
struct RefusalCase {
  const char* name;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  std::deque<std::string> lengthReplies;  // one per length query, the last repeated
  Commands sent;                          // after the open command
  const char* label;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, WarnsAndEmptiesThePathBox) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.controls.slrTimeBar.Max = 10;
  h.media.Take();
  h.media.ReplyInTurn(kStatusLength, GetParam().lengthReplies);
  h.dialog.answers = {"/music/bad.wav"};

  h.player.OpenFile();

  Commands expected{"stop MIDIFILE", "close MIDIFILE", "Open \"/music/bad.wav\" alias MIDIFILE"};
  expected.insert(expected.end(), GetParam().sent.begin(), GetParam().sent.end());
  EXPECT_EQ(h.media.Take(), expected);
  ASSERT_EQ(h.boxes.shown.size(), 1u);
  EXPECT_EQ(h.boxes.shown[0].prompt, kInvalidFile);
  EXPECT_EQ(h.boxes.shown[0].title, "エラー");
  EXPECT_EQ(h.boxes.shown[0].style, platform::MessageBoxStyle::kOkExclamation);
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), "");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), GetParam().label);
  EXPECT_FALSE(h.controls.slrTimeBar.Enabled.Get());
  EXPECT_EQ(h.controls.slrTimeBar.Max.Get(), 10) << "the refused maximum is not taken";
  EXPECT_EQ(h.Transport(), "disabled");
  EXPECT_TRUE(h.player.State().blnOpened);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refusal,
    ::testing::Values(
        // The device could not open it: no reply at all.
        RefusalCase{"Unreadable", {}, {"Status MIDIFILE length"}, "0/0"},
        RefusalCase{"LengthZero", {"0"}, {"Status MIDIFILE length"}, "0/0"},
        // Not a number: one more try; a second failure refuses the file too. A reply with a point is
        // none once ".0" is appended.
        RefusalCase{"LengthWithAPoint", {"0.4"}, {"Status MIDIFILE length", "Status MIDIFILE length"}, ""},
        RefusalCase{"NotANumberTwice", {"abc"}, {"Status MIDIFILE length", "Status MIDIFILE length"}, ""},
        RefusalCase{
            "NotANumberThenZero", {"abc", "0"}, {"Status MIDIFILE length", "Status MIDIFILE length"}, "0/0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFile, NotANumberThenALengthLoadsOnTheSecondTry) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.media.Take();
  h.media.ReplyInTurn(kStatusLength, {"x1", "4200"});
  h.dialog.answers = {"/music/a.wav"};

  h.player.OpenFile();

  EXPECT_EQ(h.media.Take(),
            (Commands{"stop MIDIFILE", "close MIDIFILE", "Open \"/music/a.wav\" alias MIDIFILE",
                      "Status MIDIFILE length", "Status MIDIFILE length"}));
  EXPECT_TRUE(h.boxes.shown.empty());
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/4200");
  EXPECT_EQ(h.Transport(), "enabled");
}

TEST(OpenFile, WorksNormallyAfterARefusedFile) {
  PlayerHarness h;
  h.Load("/music/bad.wav", "");
  ASSERT_EQ(h.boxes.shown.size(), 1u);

  h.media.Reply(kStatusLength, "900");
  h.dialog.answers = {"/music/good.wav"};
  h.player.OpenFile();

  EXPECT_EQ(h.media.Take(), (Commands{"stop MIDIFILE", "close MIDIFILE",
                                      "Open \"/music/good.wav\" alias MIDIFILE", "Status MIDIFILE length"}));
  EXPECT_EQ(h.boxes.shown.size(), 1u);
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), "/music/good.wav");
  EXPECT_EQ(h.controls.lblDispDatalength.Caption.Get(), "0/900");
  EXPECT_EQ(h.controls.slrTimeBar.Max.Get(), 900);
  EXPECT_TRUE(h.controls.slrTimeBar.Enabled.Get());
  EXPECT_EQ(h.Transport(), "enabled");
}

TEST(OpenFile, DoesNotTouchRepeatOrPlayback) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.player.ToggleRepeat();
  h.media.Reply(kStatusLength, "5000");
  h.dialog.answers = {"/music/a.wav"};
  h.player.OpenFile();
  EXPECT_FALSE(h.controls.mnuRepeat.Checked.Get()) << "the reset switched repeat off";
  EXPECT_FALSE(h.controls.tmrRepeat.Enabled.Get());
  EXPECT_FALSE(h.player.State().blnPlaying);
}

// Paths reach both open commands whole; a double quote in one cannot end the quoted argument.
struct PathCase {
  const char* name;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
  const char* path;
  const char* quoted;
};

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, AreQuotedInBothOpenCommands) {
  PlayerHarness h;
  h.player.ResetPlayer();
  h.media.Reply(kStatusLength, "5000");
  h.dialog.answers = {GetParam().path};
  h.media.Take();
  h.player.OpenFile();
  h.player.Stop();
  h.player.Play();
  const Commands sent = h.media.Take();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2], std::string("Open ") + GetParam().quoted + " alias MIDIFILE");
  EXPECT_EQ(sent[6], std::string("open ") + GetParam().quoted + " alias MIDIFILE");
  EXPECT_EQ(h.controls.txtDispFpath.Text.Get(), GetParam().path) << "the path box shows the path as it is";
}

INSTANTIATE_TEST_SUITE_P(
    Names, Paths,
    ::testing::Values(PathCase{"Plain", "/m/a.wav", "\"/m/a.wav\""},
                      PathCase{"Spaces", "/m/My Music/a b.mp3", "\"/m/My Music/a b.mp3\""},
                      PathCase{"Japanese", "/m/音楽/ちゅーれっと.mid", "\"/m/音楽/ちゅーれっと.mid\""},
                      PathCase{"Apostrophe", "/m/it's.wav", "\"/m/it's.wav\""},
                      PathCase{"DoubleQuote", "/m/say \"hi\".wav", "\"/m/say \"\"hi\"\".wav\""},
                      PathCase{"QuoteThenAlias", "/m/x\" alias other \"y.wav",
                               "\"/m/x\"\" alias other \"\"y.wav\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunelet::testing
