// The notification-area icon: the window's icon with the tip "ちゅーれっと", present from form load to
// the confirmed exit. A left press shows the window in its normal state; the right press pops the
// player's popup entries, which Qt does by itself from the context menu (so SNI hosts show it too).
// While one of our boxes or the dialog is up, presses, the popup and its entries do nothing, whether
// they come from an X notification area or from a StatusNotifierItem panel over D-Bus.
//
// Threads: the window's event thread only.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

#include "platform/notification_area.h"

namespace tunelet::window {

// What a press on the icon does; everything but a left press does nothing here.
enum class TrayAction { kNothing, kShowWindow };

TrayAction TrayActionFor(QSystemTrayIcon::ActivationReason reason);

// Visible, then the normal window state, the way back from the notification area; on Wayland also
// raised and activated.
void ShowNormal(QWidget& window);

// True while one of our modal boxes or dialogs is up, when presses on the icon must do nothing.
bool ModalBoxUp();

class NotifyTrayIcon : public QObject, public platform::NotificationArea {
 public:
  static constexpr const char* kTip = "ちゅーれっと";

  // `window` gives the image and is shown again by a left press. The popup shows `entries`, each with
  // its own enabled state, whether or not the menu they came from is enabled.
  NotifyTrayIcon(QWidget& window, const QList<QAction*>& entries, std::function<bool()> blocked = ModalBoxUp);

  void Add() override;
  void Remove() override;
  bool Present() const { return icon_.isVisible(); }

  // The activation route, also of the player's own StatusNotifierItem, and open to tests because
  // offscreen platforms have no notification area.
  void OnActivated(QSystemTrayIcon::ActivationReason reason);

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& popup() { return popup_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  std::function<bool()> blocked_;
  QMenu popup_;
  QSystemTrayIcon icon_;
};

}  // namespace tunelet::window
