// Window resized: a minimised window hides itself, taskbar button included, and lives on as the
// notification-area icon — but only while a notification area is there to bring it back from, and
// never on Qt's Wayland platform: there the compositor minimises without telling the client, and a
// window hidden while minimised does not come back.
//
// Threads: the window's event thread only.
#pragma once

#include <QGuiApplication>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <string>

namespace tunelet::window {

class MinimiseToTray : public QObject {
 public:
  // Watches `window`'s state changes from now on; `trayAvailable` is asked at each minimise.
  // `platform` is the Qt platform the window runs on.
  explicit MinimiseToTray(QWidget& window,
                          std::function<bool()> trayAvailable = QSystemTrayIcon::isSystemTrayAvailable,
                          const std::string& platform = QGuiApplication::platformName().toStdString());

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  std::function<bool()> trayAvailable_;
  bool hides_;
};

}  // namespace tunelet::window
