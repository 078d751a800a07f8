// Window resized: a minimised window hides itself, taskbar button included, and lives on as the
// notification-area icon — but only while a notification area is there to bring it back from.
//
// Threads: the window's event thread only.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>

namespace tunelet::window {

class MinimiseToTray : public QObject {
 public:
  // Watches `window`'s state changes from now on; `trayAvailable` is asked at each minimise.
  explicit MinimiseToTray(QWidget& window,
                          std::function<bool()> trayAvailable = QSystemTrayIcon::isSystemTrayAvailable);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  std::function<bool()> trayAvailable_;
};

}  // namespace tunelet::window
