// A StatusNotifierItem panel that starts after the player. Qt looks for the panel's watcher once, as
// the program's first tray icon is made, and if there is none it puts the icon into an X notification
// area for the rest of the run; hiding and showing the icon, or making another, does not change that
// (a watcher that was there at the start and restarts later gets the icon again from Qt itself). So
// when the watcher appears only after the icon was made and no X notification area holds the icon,
// Qt's icon shows nowhere, and the player puts an item of its own on the bus (status_notifier_item.h).
//
// Threads: the window's event thread only. The look at the bus is answered by the bus daemon itself,
// never by the watcher.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace tunelet::window {

class LatePanel : public QObject {
 public:
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

  // Make before the first tray icon: notes whether the watcher is on `bus` now. `iconShown` tells
  // whether an X notification area holds Qt's icon. Without a bus, nothing.
  explicit LatePanel(QDBusConnection bus,
                     std::function<bool()> iconShown = QSystemTrayIcon::isSystemTrayAvailable);

  // `arrived` runs once, the first time the watcher appears having been absent when the icon was
  // made, unless `iconShown` is true then.
  void WhenLate(std::function<void()> arrived) { arrived_ = std::move(arrived); }

 private:
  QDBusServiceWatcher watcher_;
  std::function<bool()> iconShown_;
  std::function<void()> arrived_;
  bool absent_ = false;  // the watcher was not there when the icon was made, and has not come since
};

}  // namespace tunelet::window
