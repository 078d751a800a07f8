// A StatusNotifierItem panel that starts after the player. Qt looks for the panel's watcher once, as
// the program's first tray icon is made, and if there is none it puts the icon into an X notification
// area for the rest of the run (a watcher that restarts later gets the icon again from Qt itself).
// So when the watcher appears only after the icon was made and no X notification area holds the icon,
// it shows nowhere: one line on standard error says so, since nothing else would.
//
// Threads: the window's event thread only. The look at the bus is answered by the bus daemon itself,
// never by the watcher.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

#include "window/trace.h"

namespace tunelet::window {

class LatePanelNotice : public QObject {
 public:
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

  // Make before the first tray icon: notes whether the watcher is on `bus` now, and from then on
  // gives `say` one line the first time it appears having been absent while `iconShown` is false.
  // Without a bus, nothing.
  LatePanelNotice(QDBusConnection bus, TraceSink say,
                  std::function<bool()> iconShown = QSystemTrayIcon::isSystemTrayAvailable);

 private:
  QDBusServiceWatcher watcher_;
  TraceSink say_;
  std::function<bool()> iconShown_;
  bool absent_ = false;  // the watcher was not there when the icon was made, and no line went out yet
};

}  // namespace tunelet::window
