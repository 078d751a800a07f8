#include "window/status_notifier_item.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>
#include <QtEndian>
#include <string>

#include "window/status_notifier_watcher.h"

namespace tunelet::window {

QDBusArgument& operator<<(QDBusArgument& out, const ItemPixmap& pixmap) {
  out.beginStructure();
  out << pixmap.width << pixmap.height << pixmap.argb;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ItemPixmap& pixmap) {
  in.beginStructure();
  in >> pixmap.width >> pixmap.height >> pixmap.argb;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ItemToolTip& tip) {
  out.beginStructure();
  out << tip.iconName << tip.pixmaps << tip.title << tip.text;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ItemToolTip& tip) {
  in.beginStructure();
  in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
  in.endStructure();
  return in;
}

namespace {

// RequestName's flag and answers, as the bus daemon defines them.
constexpr unsigned kDoNotQueue = 4;
constexpr unsigned kPrimaryOwner = 1;
constexpr unsigned kAlreadyOwner = 4;

QDBusMessage BusCall(const char* method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                        QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
}

// The one line for an item that shows nowhere because the bus refused `what`.
void SayTaken(const TraceSink& say, const QString& what) {
  say(QStringLiteral("tunelet: the notification-area icon cannot go on the session bus: %1 is taken")
          .arg(what)
          .toStdString());
}

}  // namespace

ItemPixmaps PixmapsOf(const QIcon& icon) {
  ItemPixmaps pixmaps;
  for (const int size : {16, 24, 32, 48}) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    ItemPixmap pixmap{image.width(), image.height(), QByteArray(image.width() * image.height() * 4, '\0')};
    char* out = pixmap.argb.data();
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian(line[x], out);
    }
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

StatusNotifierItem::StatusNotifierItem(NotifyTrayIcon& tray, TraceSink say)
    : tray_(tray), say_(std::move(say)) {
  qDBusRegisterMetaType<ItemPixmap>();
  qDBusRegisterMetaType<ItemPixmaps>();
  qDBusRegisterMetaType<ItemToolTip>();
  // A panel that restarts forgets its items: each new watcher is told again.
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            registered_ = false;
            if (!owner.isEmpty() && nameOwned_) RegisterWithWatcher();
          });
}

StatusNotifierItem::~StatusNotifierItem() { Unregister(); }

QString StatusNotifierItem::ServiceName() {
  // Numbered 0: Qt numbers its own items from 1, and a process may hold both on one bus.
  return QStringLiteral("org.kde.StatusNotifierItem-%1-0").arg(QCoreApplication::applicationPid());
}

// --- what the panel reads ------------------------------------------------------------------------

QString StatusNotifierItem::title() const { return tray_.icon().toolTip(); }

ItemPixmaps StatusNotifierItem::iconPixmap() const { return PixmapsOf(tray_.icon().icon()); }

ItemToolTip StatusNotifierItem::toolTip() const { return {iconName(), {}, title(), {}}; }

// --- what each call reaches ----------------------------------------------------------------------

void StatusNotifierItem::Activate(int, int) { tray_.OnActivated(QSystemTrayIcon::Trigger); }

void StatusNotifierItem::ContextMenu(int x, int y) { tray_.popup().popup(QPoint(x, y)); }

// --- the bus -------------------------------------------------------------------------------------

void StatusNotifierItem::Register(QDBusConnection bus) {
  if (bus_ || !bus.isConnected()) return;
  if (!bus.registerObject(QLatin1String(kObjectPath), this,
                          QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                              QDBusConnection::ExportAllSignals)) {
    SayTaken(say_, QLatin1String(kObjectPath));
    return;
  }
  bus_ = bus;
  watcher_.setConnection(bus);
  watcher_.addWatchedService(QLatin1String(kWatcherService));
  RequestName();
}

void StatusNotifierItem::RequestName() {
  QDBusMessage call = BusCall("RequestName");
  call << ServiceName() << kDoNotQueue;
  auto* reply = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(reply, &QDBusPendingCallWatcher::finished, this, [this, bus = *bus_](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<unsigned> answer = *w;
    const bool granted =
        !answer.isError() && (answer.value() == kPrimaryOwner || answer.value() == kAlreadyOwner);
    if (!bus_) {
      // Unregistered while the bus was still answering: the name goes straight back.
      if (granted) QDBusConnection(bus).asyncCall(BusCall("ReleaseName") << ServiceName());
      return;
    }
    if (!granted) {
      SayTaken(say_, ServiceName());
      return;
    }
    nameOwned_ = true;
    RegisterWithWatcher();
  });
}

void StatusNotifierItem::RegisterWithWatcher() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kWatcherService), QLatin1String(kWatcherPath), QLatin1String(kWatcherService),
      QStringLiteral("RegisterStatusNotifierItem"));
  call << ServiceName();
  auto* reply = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (!bus_) return;
    const QDBusPendingReply<> answer = *w;
    registered_ = !answer.isError();
    if (answer.isError()) {
      say_(QStringLiteral("tunelet: the StatusNotifierItem panel did not take the icon: %1")
               .arg(answer.error().message())
               .toStdString());
    }
  });
}

void StatusNotifierItem::Unregister() {
  if (!bus_) return;
  watcher_.setWatchedServices({});
  bus_->unregisterObject(QLatin1String(kObjectPath));
  if (nameOwned_) bus_->asyncCall(BusCall("ReleaseName") << ServiceName());
  bus_.reset();
  nameOwned_ = false;
  registered_ = false;
}

}  // namespace tunelet::window
