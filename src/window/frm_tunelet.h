// The player window: the path box, five picture buttons, the position label and bar, a hidden
// picture box, two timers, the menu bar and the popup menu. It shows the core's control models and
// routes every event to one operation of the core.
//
// Threads: the window's event thread only.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/media_commands.h"
#include "platform/message_box.h"
#include "platform/notification_area.h"
#include "platform/open_file_dialog.h"
#include "player/controls.h"
#include "player/player.h"

class QAction;
class QLineEdit;
class QMenu;

namespace tunelet::window {

class PictureButton;
class PositionLabel;
class PositionSlider;

class frmTunelet : public QMainWindow {
 public:
  static constexpr const char* kCaption = "ちゅーれっとVer1.03";
  static constexpr int kClientWidth = 224;
  static constexpr int kClientHeight = 95;

  // The three faces must outlive the window.
  frmTunelet(platform::MediaCommands& media, platform::OpenFileDialog& dialog, platform::MessageBoxes& boxes);
  ~frmTunelet() override;

  // Form load, once, before the window is first shown: Add tray icon, then Reset.
  void FormLoad();

  // Where the icon goes; the default one shows nothing. `area` must outlive the window.
  void SetNotificationArea(platform::NotificationArea& area) { notificationArea_ = &area; }
  // What ends the program after a confirmed exit; QCoreApplication::exit(0) unless replaced.
  void SetEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }

  // The exit question; on Yes the confirmed exit runs and the answer is true.
  bool AskExit();
  // The confirmed exit without asking: stop and close the device, remove the icon, end at once.
  void EndNow();
  bool Ended() const { return ended_; }

  // The popup's seven entries, in order, for the notification-area icon.
  QList<QAction*> PopupEntries() const;

  player::Controls& controls() { return controls_; }
  player::Player& player() { return *player_; }
  const player::PlayerState& state() const { return player_->State(); }

  // The widgets by their names, for the tray, the tests and the trace.
  QLineEdit* txtDispFpath = nullptr;
  PictureButton *cmdPlay = nullptr, *cmdStop = nullptr, *cmdPause = nullptr, *cmdBack = nullptr,
                *cmdEnd = nullptr;
  PositionLabel* lblDispDatalength = nullptr;
  PositionSlider* slrTimeBar = nullptr;
  QWidget* picTrayIcon = nullptr;
  QTimer tmrTimer, tmrRepeat;
  QMenu *mnuFile = nullptr, *mnuPlayOption = nullptr, *mnuPop = nullptr;
  QAction *mnuFopen = nullptr, *mnuRepeat = nullptr, *mnuEnd = nullptr;
  QAction *mnuPlay = nullptr, *mnuStop = nullptr, *mnuPause = nullptr, *mnuBack = nullptr, *mnuFF = nullptr,
          *mnuPEnd = nullptr, *mnuClose = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  void BindModels();
  void WireEvents();

  player::Controls controls_;
  platform::MessageBoxes& boxes_;
  std::unique_ptr<player::Player> player_;
  platform::NotificationArea noNotificationArea_;
  platform::NotificationArea* notificationArea_ = &noNotificationArea_;
  std::function<void()> endProgram_;
  bool ended_ = false;
};

}  // namespace tunelet::window
