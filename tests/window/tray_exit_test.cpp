// Leaving the player with its notification-area icon: the exit question on every route with both
// answers, the icon's presence from form load to the end, and the ends that do not ask.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "player/fakes.h"
#include "window/frm_tunelet.h"
#include "window/message_boxes.h"
#include "window/picture_button.h"
#include "window/session_end.h"
#include "window/tray_icon.h"
#include "window/tray_qt_app.h"

namespace tunelet::window {
namespace {

using platform::MessageBoxAnswer;
using testing::Settle;
using testing::WaitFor;
using tunelet::testing::RecordingMedia;
using tunelet::testing::ScriptedDialog;

// The real icon, with its adds and removes written into the same log, and whether the icon was
// there at each command sent to the device.
class LoggedTray final : public platform::NotificationArea {
 public:
  LoggedTray(NotifyTrayIcon& icon, std::vector<std::string>& log) : icon_(icon), log_(log) {}
  void Add() override {
    log_.push_back("tray add");
    icon_.Add();
  }
  void Remove() override {
    log_.push_back("tray remove");
    icon_.Remove();
  }

 private:
  NotifyTrayIcon& icon_;
  std::vector<std::string>& log_;
};

class PresenceMedia final : public platform::MediaCommands {
 public:
  PresenceMedia(RecordingMedia& inner, const NotifyTrayIcon*& icon) : inner_(inner), icon_(icon) {}
  int SendString(std::string_view command, char* reply, std::size_t replyLength) override {
    iconAtEachCommand.push_back(icon_ != nullptr && icon_->Present());
    return inner_.SendString(command, reply, replyLength);
  }
  std::vector<bool> iconAtEachCommand;

 private:
  RecordingMedia& inner_;
  const NotifyTrayIcon*& icon_;
};

struct Player {
  RecordingMedia recorded;
  const NotifyTrayIcon* iconSeen = nullptr;
  PresenceMedia media{recorded, iconSeen};
  ScriptedDialog dialog;
  tunelet::testing::AnsweringBoxes boxes{recorded.sent, MessageBoxAnswer::kNo};
  frmTunelet form{media, dialog, boxes};
  NotifyTrayIcon icon{form, form.PopupEntries()};
  LoggedTray tray{icon, recorded.sent};
  int ends = 0;

  Player() {
    iconSeen = &icon;
    form.SetNotificationArea(tray);
    form.SetEndProgram([this] { ++ends; });
  }

  // Form load, then a file loaded so that the popup's "終了" can be chosen; the log starts after it.
  void LoadAndShow() {
    form.FormLoad();
    recorded.Reply(tunelet::testing::kStatusLength, "5000");
    dialog.answers.push_back("/music/a b.wav");
    form.mnuFopen->trigger();
    form.show();
    Settle();
    recorded.Take();
  }
};

enum class Route { kMenuEnd, kPopupEnd, kCloseRequest };

// Runs one route; for a close request, returns whether the window accepted the close.
bool Leave(Player& p, Route route) {
  switch (route) {
    case Route::kMenuEnd:
      p.form.mnuEnd->trigger();
      return false;
    case Route::kPopupEnd:
      // Chosen from the notification-area popup, the route a hidden window is left by.
      p.icon.popup().actions().at(5)->trigger();
      return false;
    case Route::kCloseRequest:
      return p.form.close();
  }
  return false;
}

TEST(ExitQuestion, EveryRouteAsksAndOnlyYesStopsClosesRemovesTheIconAndEnds) {
  const struct {
    const char* name;
    Route route;
    MessageBoxAnswer answer;
    bool hiddenInTray;
  } cases[] = {
      {"終了(&E), Yes", Route::kMenuEnd, MessageBoxAnswer::kYes, false},
      {"終了(&E), No", Route::kMenuEnd, MessageBoxAnswer::kNo, false},
      {"popup 終了, Yes", Route::kPopupEnd, MessageBoxAnswer::kYes, true},
      {"popup 終了, No, hidden window stays hidden", Route::kPopupEnd, MessageBoxAnswer::kNo, true},
      {"close request, Yes", Route::kCloseRequest, MessageBoxAnswer::kYes, false},
      {"close request, No", Route::kCloseRequest, MessageBoxAnswer::kNo, false},
      {"close request of a hidden window, No", Route::kCloseRequest, MessageBoxAnswer::kNo, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    p.LoadAndShow();
    if (c.hiddenInTray) p.form.hide();
    p.boxes.answer = c.answer;

    const bool closed = Leave(p, c.route);
    Settle();

    const bool yes = c.answer == MessageBoxAnswer::kYes;
    const std::vector<std::string> expected =
        yes ? std::vector<std::string>{"box 終了確認", "Stop MIDIFILE", "Close MIDIFILE", "tray remove"}
            : std::vector<std::string>{"box 終了確認"};
    EXPECT_EQ(p.recorded.sent, expected);
    ASSERT_EQ(p.boxes.shown.size(), 1u);
    EXPECT_EQ(p.boxes.shown[0].prompt, "プログラムを終了しますか？");
    EXPECT_EQ(p.icon.Present(), !yes);
    EXPECT_EQ(p.ends, yes ? 1 : 0);
    if (c.route == Route::kCloseRequest) {
      EXPECT_EQ(closed, yes) << "No cancels the close";
    }
    if (!yes) {
      EXPECT_EQ(p.form.isVisible(), !c.hiddenInTray) << "No leaves the window as it was";
    }
  }
}

TEST(ExitQuestion, TheIconIsThereFromFormLoadBeforeResetUntilTheConfirmedExit) {
  Player p;
  p.form.FormLoad();
  ASSERT_FALSE(p.recorded.sent.empty());
  EXPECT_EQ(p.recorded.sent.front(), "tray add") << "the icon comes before Reset's commands";
  p.recorded.Reply(tunelet::testing::kStatusLength, "5000");
  p.dialog.answers.push_back("/music/a b.wav");
  p.form.mnuFopen->trigger();
  p.form.cmdPlay->click();
  p.form.cmdStop->click();

  p.boxes.answer = MessageBoxAnswer::kYes;
  p.form.mnuEnd->trigger();

  const std::vector<bool>& present = p.media.iconAtEachCommand;
  ASSERT_GE(present.size(), 4u);
  for (std::size_t i = 0; i < present.size(); ++i) EXPECT_TRUE(present[i]) << "command " << i;
  EXPECT_FALSE(p.icon.Present()) << "no icon outlives the program";
  EXPECT_EQ(p.icon.icon().toolTip(), QString::fromUtf8("ちゅーれっと"))
      << "loading and playing leave the tip";
}

TEST(ExitQuestion, PlaybackGoesOnWhileTheRealBoxWaits) {
  RecordingMedia media;
  ScriptedDialog dialog;
  QtMessageBoxes boxes;
  frmTunelet form(media, dialog, boxes);
  int ends = 0;
  form.SetEndProgram([&] { ++ends; });
  form.FormLoad();
  media.Reply(tunelet::testing::kStatusLength, "5000");
  media.Reply(tunelet::testing::kStatusPosition, "1200");
  dialog.answers.push_back("/music/a b.wav");
  form.mnuFopen->trigger();
  form.cmdPlay->click();
  media.Take();

  // Answers No from inside the box's own event loop once a few position ticks have run under it.
  int ticksUnderBox = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    ticksUnderBox = static_cast<int>(
        std::count(media.sent.begin(), media.sent.end(), std::string(tunelet::testing::kStatusPosition)));
    if (ticksUnderBox >= 3 || media.sent.size() > 200) box->button(QMessageBox::No)->click();
  });
  poll.start();
  QTimer::singleShot(10000, [] {
    if (auto* box = QApplication::activeModalWidget()) box->close();  // never hang
  });
  form.mnuEnd->trigger();
  poll.stop();

  EXPECT_GE(ticksUnderBox, 3) << "the position timer keeps ticking while the question waits";
  for (const std::string& command : media.sent) {
    EXPECT_NE(command, "Stop MIDIFILE") << "nothing stops before the answer";
    EXPECT_NE(command, "Pause MIDIFILE");
  }
  EXPECT_EQ(ends, 0);
}

TEST(EndsWithoutTheWindow, ASessionEndAsksLikeAnyCloseAndASignalEndsWithoutAsking) {
  const struct {
    const char* name;
    bool signal;
    MessageBoxAnswer answer;
    bool cancelled;
    std::vector<std::string> log;
  } cases[] = {
      {"session end, Yes",
       false,
       MessageBoxAnswer::kYes,
       false,
       {"box 終了確認", "Stop MIDIFILE", "Close MIDIFILE", "tray remove"}},
      {"session end, No", false, MessageBoxAnswer::kNo, true, {"box 終了確認"}},
      {"SIGTERM", true, MessageBoxAnswer::kNo, false, {"Stop MIDIFILE", "Close MIDIFILE", "tray remove"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Player p;
    p.LoadAndShow();
    p.boxes.answer = c.answer;
    const SessionEndSteps steps{[&p] { return p.form.AskExit(); }, [&p] { p.form.EndNow(); }};
    if (c.signal) {
      SessionEnd end(steps);
      std::raise(SIGTERM);
      ASSERT_TRUE(WaitFor([&] { return p.ends == 1; }));
    } else {
      EXPECT_EQ(CancelSessionEnd(true, steps), c.cancelled);
    }
    EXPECT_EQ(p.recorded.sent, c.log);
    EXPECT_EQ(p.icon.Present(), c.cancelled);
  }
}

}  // namespace
}  // namespace tunelet::window
