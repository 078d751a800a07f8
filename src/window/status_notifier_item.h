// The notification-area icon as a StatusNotifierItem of the player's own, for a panel that Qt's icon
// cannot reach (see late_panel.h): the object /StatusNotifierItem under the name
// org.kde.StatusNotifierItem-<pid>-0, showing the tray icon's picture and tip. A left click reaches
// the tray icon's own activation route and a right click pops up its popup, so every rule of the
// tray icon (nothing under a box) holds here too. There is no com.canonical.dbusmenu menu: the panel
// asks for the popup with ContextMenu.
//
// Threads: the window's event thread only (Qt D-Bus delivers calls to the object's thread). Nothing
// here waits on the bus: the name, the registration with the watcher and their withdrawal are sent
// without waiting for the answer.
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "window/trace.h"
#include "window/tray_icon.h"

class QDBusArgument;

namespace tunelet::window {

// One picture of the icon as the protocol carries it: ARGB32 pixels in network byte order.
struct ItemPixmap {
  int width = 0;
  int height = 0;
  QByteArray argb;
};
using ItemPixmaps = QList<ItemPixmap>;

// The tip as the protocol carries it: an icon name, its pictures, a title and a text.
struct ItemToolTip {
  QString iconName;
  ItemPixmaps pixmaps;
  QString title;
  QString text;
};

QDBusArgument& operator<<(QDBusArgument& out, const ItemPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& in, ItemPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& out, const ItemToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& in, ItemToolTip& tip);

// `icon` at 16, 24, 32 and 48 pixels, sizes the note is drawn at.
ItemPixmaps PixmapsOf(const QIcon& icon);

class StatusNotifierItem : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ category)
  Q_PROPERTY(QString Id READ id)
  Q_PROPERTY(QString Title READ title)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QString IconName READ iconName)
  Q_PROPERTY(tunelet::window::ItemPixmaps IconPixmap READ iconPixmap)
  Q_PROPERTY(tunelet::window::ItemToolTip ToolTip READ toolTip)
  Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ menu)

 public:
  static constexpr const char* kObjectPath = "/StatusNotifierItem";

  // `tray` gives the picture, the tip, the activation route and the popup, and must outlive this
  // object. `say` gets one line for each registration that fails, since the icon then shows nowhere.
  StatusNotifierItem(NotifyTrayIcon& tray, TraceSink say);
  ~StatusNotifierItem() override;

  // Puts the object on `bus`, asks for the name and, once it is granted, registers with the watcher;
  // from then on registers again whenever a watcher takes the watcher's name. Once until Unregister;
  // on a bus that is not connected nothing happens.
  void Register(QDBusConnection bus);
  // Takes the object off the bus and gives the name back; also done on destruction.
  void Unregister();
  // True while a watcher holds the item, as the last registration's answer said.
  bool Registered() const { return registered_; }
  // The name asked for.
  static QString ServiceName();

  QString category() const { return QStringLiteral("ApplicationStatus"); }
  QString id() const { return QStringLiteral("tunelet"); }
  QString title() const;
  QString status() const { return QStringLiteral("Active"); }
  QString iconName() const { return QStringLiteral("tunelet"); }
  ItemPixmaps iconPixmap() const;
  ItemToolTip toolTip() const;
  bool itemIsMenu() const { return false; }
  QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

 public slots:
  // The panel's left click: the tray icon's left press.
  void Activate(int x, int y);
  // The panel's right click: the tray icon's popup at the pointer.
  void ContextMenu(int x, int y);
  void SecondaryActivate(int, int) {}
  void Scroll(int, const QString&) {}

 signals:
  // The picture, the tip and the status stay as they are while the item lives, so these never go
  // out; a panel subscribes to them all the same.
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  void RequestName();
  void RegisterWithWatcher();

  NotifyTrayIcon& tray_;
  TraceSink say_;
  std::optional<QDBusConnection> bus_;
  QDBusServiceWatcher watcher_;
  bool nameOwned_ = false;
  bool registered_ = false;
};

}  // namespace tunelet::window

Q_DECLARE_METATYPE(tunelet::window::ItemPixmap)
Q_DECLARE_METATYPE(tunelet::window::ItemToolTip)
