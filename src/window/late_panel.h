// A StatusNotifierItem panel that starts after the player. Qt looks for the panel once, as the
// program's first tray icon is made: with no watcher on the bus, or one that no panel has registered
// with yet, it puts the icon into an X notification area for the rest of the run; hiding and showing
// the icon, or making another, does not change that (a panel that was there at the start and restarts
// later gets the icon again from Qt itself). So when the panel comes only after the icon was made and
// no X notification area holds the icon, Qt's icon shows nowhere, and the player puts an item of its
// own on the bus (status_notifier_item.h).
//
// Threads: the window's event thread only. The look for the watcher's name is answered by the bus
// daemon itself; the watcher is only asked without waiting.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

namespace tunelet::window {

class LatePanel : public QObject {
  Q_OBJECT

 public:
  // Make before the first tray icon: looks, as Qt is about to, whether a panel is on `bus` now.
  // `iconShown` tells whether an X notification area holds Qt's icon. Without a bus, nothing.
  explicit LatePanel(QDBusConnection bus,
                     std::function<bool()> iconShown = QSystemTrayIcon::isSystemTrayAvailable);

  // `arrived` runs once, the first time a watcher appears or a panel registers with the watcher,
  // having been absent when the icon was made, unless `iconShown` is true then.
  void WhenLate(std::function<void()> arrived) { arrived_ = std::move(arrived); }

 private slots:
  void Arrive();

 private:
  QDBusServiceWatcher watcher_;
  std::function<bool()> iconShown_;
  std::function<void()> arrived_;
  bool absent_ = false;  // no panel was there when the icon was made, and none has come since
};

}  // namespace tunelet::window
