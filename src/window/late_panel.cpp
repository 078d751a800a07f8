#include "window/late_panel.h"

#include <QDBusConnectionInterface>

namespace tunelet::window {

LatePanelNotice::LatePanelNotice(QDBusConnection bus, TraceSink say, std::function<bool()> iconShown)
    : say_(std::move(say)), iconShown_(std::move(iconShown)) {
  if (!bus.isConnected()) return;
  absent_ = !bus.interface()->isServiceRegistered(QLatin1String(kWatcherService)).value();
  if (!absent_) return;
  watcher_.setConnection(bus);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
  watcher_.addWatchedService(QLatin1String(kWatcherService));
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    if (!absent_) return;
    absent_ = false;
    if (iconShown_()) return;
    say_(
        "tunelet: a StatusNotifierItem panel started after the player; Qt does not move the icon to it, "
        "so it shows there once the player is started again");
  });
}

}  // namespace tunelet::window
