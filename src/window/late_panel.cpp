#include "window/late_panel.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "window/status_notifier_watcher.h"

namespace tunelet::window {

LatePanel::LatePanel(QDBusConnection bus, std::function<bool()> iconShown)
    : iconShown_(std::move(iconShown)) {
  if (!bus.isConnected()) return;
  watcher_.setConnection(bus);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &LatePanel::Arrive);
  if (!bus.interface()->isServiceRegistered(QLatin1String(kWatcherService)).value()) {
    absent_ = true;
    watcher_.addWatchedService(QLatin1String(kWatcherService));
    return;
  }
  // A watcher without a panel (its panel not started yet) counts as none. Asked before Qt asks the
  // same on this connection, so both answers say the same.
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << QLatin1String(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* reply = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
  connect(reply, &QDBusPendingCallWatcher::finished, this, [this, bus](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusVariant> answer = *w;
    if (!answer.isError() && answer.value().variant().toBool()) return;
    absent_ = true;
    watcher_.addWatchedService(QLatin1String(kWatcherService));
    QDBusConnection(bus).connect(QLatin1String(kWatcherService), QLatin1String(kWatcherPath),
                                 QLatin1String(kWatcherService),
                                 QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(Arrive()));
  });
}

void LatePanel::Arrive() {
  if (!absent_) return;
  absent_ = false;
  watcher_.setWatchedServices({});
  if (!iconShown_() && arrived_) arrived_();
}

}  // namespace tunelet::window
