#include "window/late_panel.h"

#include <QDBusConnectionInterface>

namespace tunelet::window {

LatePanel::LatePanel(QDBusConnection bus, std::function<bool()> iconShown)
    : iconShown_(std::move(iconShown)) {
  if (!bus.isConnected()) return;
  absent_ = !bus.interface()->isServiceRegistered(QLatin1String(kWatcherService)).value();
  if (!absent_) return;
  watcher_.setConnection(bus);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
  watcher_.addWatchedService(QLatin1String(kWatcherService));
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    if (!absent_) return;
    absent_ = false;
    watcher_.setWatchedServices({});
    if (!iconShown_() && arrived_) arrived_();
  });
}

}  // namespace tunelet::window
