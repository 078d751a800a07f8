// The notification-area icon: what each press does, the popup it carries, and its image and tip.
#include "window/tray_icon.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <array>

#include "window/tray_qt_app.h"

namespace tunelet::window {
namespace {

using testing::Settle;
using testing::WaitFor;

QIcon NoteIcon() {
  QPixmap picture(32, 32);
  picture.fill(Qt::black);
  return QIcon(picture);
}

TEST(TrayCallback, OnlyALeftPressShowsTheWindow) {
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    TrayAction action;
  } cases[] = {
      {QSystemTrayIcon::Trigger, TrayAction::kShowWindow},   // left press
      {QSystemTrayIcon::Context, TrayAction::kNothing},      // right press: Qt pops the menu itself
      {QSystemTrayIcon::DoubleClick, TrayAction::kNothing},  // second press of a double click
      {QSystemTrayIcon::MiddleClick, TrayAction::kNothing}, {QSystemTrayIcon::Unknown, TrayAction::kNothing},
  };
  for (const auto& c : cases) EXPECT_EQ(TrayActionFor(c.reason), c.action) << "reason " << c.reason;
}

enum class Start { kShownNormal, kHiddenMinimised };

TEST(TrayCallback, PressesOnTheIconChangeTheWindowOnlyOnALeftPressWithNoBoxUp) {
  const struct {
    const char* name;
    Start start;
    QSystemTrayIcon::ActivationReason reason;
    bool boxUp;
    bool visibleAfter;
  } cases[] = {
      {"left press on a hidden window", Start::kHiddenMinimised, QSystemTrayIcon::Trigger, false, true},
      {"left press on a shown window", Start::kShownNormal, QSystemTrayIcon::Trigger, false, true},
      {"right press leaves it hidden", Start::kHiddenMinimised, QSystemTrayIcon::Context, false, false},
      {"double click's second press", Start::kHiddenMinimised, QSystemTrayIcon::DoubleClick, false, false},
      {"middle button", Start::kHiddenMinimised, QSystemTrayIcon::MiddleClick, false, false},
      {"left press under a box", Start::kHiddenMinimised, QSystemTrayIcon::Trigger, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.setWindowIcon(NoteIcon());
    bool boxUp = c.boxUp;
    NotifyTrayIcon tray(window, {}, [&] { return boxUp; });
    window.show();
    if (c.start == Start::kHiddenMinimised) {
      window.setWindowState(Qt::WindowMinimized);
      window.hide();
    }
    Settle();

    tray.OnActivated(c.reason);
    Settle();

    EXPECT_EQ(window.isVisible(), c.visibleAfter);
    if (c.visibleAfter) {
      EXPECT_EQ(window.windowState(), Qt::WindowNoState);
    } else {
      EXPECT_TRUE(window.isMinimized()) << "a press that does nothing keeps the state";
    }
  }
}

TEST(TrayCallback, AModalMessageBoxBlocksTheIcon) {
  QWidget window;
  NotifyTrayIcon tray(window, {});
  window.show();
  window.setWindowState(Qt::WindowMinimized);
  window.hide();
  QMessageBox box(QMessageBox::NoIcon, "終了確認", "プログラムを終了しますか？",
                  QMessageBox::Yes | QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  ASSERT_TRUE(WaitFor([] { return ModalBoxUp(); }));

  tray.OnActivated(QSystemTrayIcon::Trigger);
  Settle();
  EXPECT_FALSE(window.isVisible());

  box.hide();
  ASSERT_TRUE(WaitFor([] { return !ModalBoxUp(); }));
  tray.OnActivated(QSystemTrayIcon::Trigger);
  Settle();
  EXPECT_TRUE(window.isVisible());
}

// The seven popup entries under a disabled menu, as the window holds them before the first load.
struct PopupMenu {
  QMenu mnuPop{"ポップメニュー"};
  std::array<QAction*, 7> entries{};
  PopupMenu() {
    const char* captions[] = {"再生", "停止", "一時停止", "巻き戻し", "早送り", "終了", "閉じる"};
    for (int i = 0; i < 7; ++i) entries[i] = mnuPop.addAction(QString::fromUtf8(captions[i]));
    mnuPop.menuAction()->setEnabled(false);
    mnuPop.menuAction()->setVisible(false);
  }
};

TEST(TrayPopup, CarriesTheSevenEntriesEachWithItsOwnEnabledState) {
  QWidget window;
  PopupMenu menu;
  for (int i = 0; i < 6; ++i) menu.entries[i]->setEnabled(i % 2 == 0);
  NotifyTrayIcon tray(window, menu.mnuPop.actions());

  ASSERT_EQ(tray.icon().contextMenu(), &tray.popup()) << "Qt pops the menu itself on a right press";
  const QList<QAction*> shown = tray.popup().actions();
  ASSERT_EQ(shown.size(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(shown[i], menu.entries[i]) << "entry " << i << " is the window's own entry";
    EXPECT_EQ(shown[i]->isEnabled(), menu.entries[i]->isEnabled());
  }

  // "閉じる" stays usable in the popup however often the window disables its menu.
  tray.popup().popup(QPoint(10, 10));
  ASSERT_TRUE(WaitFor([&] { return tray.popup().isVisible(); }));
  EXPECT_TRUE(shown[6]->isEnabled());
  tray.popup().close();
}

TEST(TrayPopup, ClosesAgainWhenItPopsUnderABox) {
  QWidget window;
  PopupMenu menu;
  bool boxUp = true;
  NotifyTrayIcon tray(window, menu.mnuPop.actions(), [&] { return boxUp; });

  tray.popup().popup(QPoint(10, 10));
  EXPECT_TRUE(WaitFor([&] { return !tray.popup().isVisible(); }));

  boxUp = false;
  tray.popup().popup(QPoint(10, 10));
  Settle();
  EXPECT_TRUE(tray.popup().isVisible());
  tray.popup().close();
}

TEST(TrayIcon, ShowsTheWindowIconAndTheFixedTipFromAddToRemove) {
  QWidget window;
  window.setWindowIcon(NoteIcon());
  NotifyTrayIcon tray(window, {});
  EXPECT_FALSE(tray.Present());

  tray.Add();
  EXPECT_TRUE(tray.Present());
  EXPECT_EQ(tray.icon().toolTip(), QString::fromUtf8("ちゅーれっと"));
  EXPECT_EQ(tray.icon().icon().pixmap(32).toImage(), window.windowIcon().pixmap(32).toImage());

  window.setWindowTitle("something else");
  EXPECT_EQ(tray.icon().toolTip(), QString::fromUtf8("ちゅーれっと")) << "the tip never follows the window";

  tray.Remove();
  EXPECT_FALSE(tray.Present());
}

}  // namespace
}  // namespace tunelet::window
