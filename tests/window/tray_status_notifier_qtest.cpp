// The notification-area icon as a StatusNotifierItem panel sees it (KDE Plasma, GNOME's AppIndicator
// extension, most Wayland panels): on a private X display and a private session bus, a watcher written
// here takes the item's registration; the menu is read and clicked over com.canonical.dbusmenu and the
// item activated, the way a panel does, while the real window runs with the real boxes and dialog.
#include <QAbstractButton>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMessageBox>
#include <QMutex>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "private_bus.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "window/file_dialog.h"
#include "window/late_panel.h"
#include "window/message_boxes.h"
#include "window/status_notifier_item.h"
#include "window/tray_icon.h"
#include "window_harness.h"

using namespace tunelet;
using tunelet::testing::AnswerNextModal;
using tunelet::testing::WaitFor;

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// The host side of the protocol: Qt puts its icon on D-Bus only when a watcher says that a host is
// registered, which it reads from the watcher's introspection data and properties. While `host` is
// false it says that no host is registered; while `refuse` is set it answers registrations with an
// error.
class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

 public:
  bool IsStatusNotifierHostRegistered() const { return host; }
  int ProtocolVersion() const { return 0; }
  QStringList RegisteredStatusNotifierItems() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    if (refuse) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("no items taken"));
      return;
    }
    QMutexLocker lock(&mutex_);
    items_.append(service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 public:
  std::atomic<bool> host = true;
  std::atomic<bool> refuse = false;

 private:
  mutable QMutex mutex_;
  QStringList items_;
};

// One entry of the menu as a panel reads it.
struct Entry {
  int id = 0;
  QString label;
  bool enabled = true;
};

void ReadLayout(const QDBusArgument& node, QList<Entry>& entries, bool top) {
  int id = 0;
  QVariantMap properties;
  node.beginStructure();
  node >> id >> properties;
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    ReadLayout(qvariant_cast<QDBusArgument>(child.variant()), entries, false);
  }
  node.endArray();
  node.endStructure();
  if (!top && properties.value(QStringLiteral("type")).toString() != QLatin1String("separator")) {
    entries.append({id, properties.value(QStringLiteral("label")).toString(),
                    properties.value(QStringLiteral("enabled"), true).toBool()});
  }
}

// The first Show answers with a scripted path, every later one shows Qt's real dialog.
class ScriptedThenRealDialog final : public platform::OpenFileDialog {
 public:
  std::string Show(platform::WindowHandle owner, std::string_view filter, std::string_view title) override {
    if (!scripted.empty()) return std::exchange(scripted, std::string());
    return real_.Show(owner, filter, title);
  }
  std::string scripted;

 private:
  window::QtOpenFileDialog real_;
};

// The player's own item wired to the late-watcher look as the program wires them, on the application's
// session bus.
struct OwnItem {
  OwnItem(window::NotifyTrayIcon& tray, std::function<bool()> iconShown, window::TraceSink say)
      : late(QDBusConnection::sessionBus(), std::move(iconShown)), item(tray, std::move(say)) {
    late.WhenLate([this] { item.Register(QDBusConnection::sessionBus()); });
  }
  window::LatePanel late;
  window::StatusNotifierItem item;
};

QString ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})).trimmed();
}

}  // namespace

class TrayStatusNotifierTest : public QObject {
  Q_OBJECT

 public:
  // The display and the bus exist before the application, which connects to both when it starts.
  static bool StartPrivateSession(tunelet::testing::TempDir& dir, const tunelet::testing::PrivateBus& bus,
                                  std::vector<pid_t>& started) {
    const pid_t x = tunelet::testing::Spawn(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, {}, dir / "display");
    if (x > 0) started.push_back(x);
    QString display;
    QElapsedTimer clock;
    clock.start();
    while (display.isEmpty() && clock.elapsed() < 10000) {
      display = ReadAll(dir / "display");
      QThread::msleep(20);
    }
    if (display.isEmpty() || bus.Address().isEmpty()) return false;
    qputenv("DISPLAY", (QLatin1Char(':') + display).toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir / "runtime").string()));
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("WAYLAND_DISPLAY");
    return true;
  }

 private slots:
  void initTestCase() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    watcherBus_.emplace(QDBusConnection::connectToBus(address, QStringLiteral("watcher")));
    panelBus_.emplace(QDBusConnection::connectToBus(address, QStringLiteral("panel")));
    QVERIFY(watcherBus_->isConnected() && panelBus_->isConnected());
    // The watcher answers from a thread of its own: Qt asks it synchronously from the window's thread.
    QVERIFY(watcherBus_->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                                        QDBusConnection::ExportAllSlots |
                                            QDBusConnection::ExportAllProperties |
                                            QDBusConnection::ExportAllSignals));
    watcher_.moveToThread(&watcherThread_);
    watcherThread_.start();
    QVERIFY(watcherBus_->registerService(QString::fromLatin1(kWatcherService)));
  }

  void cleanupTestCase() {
    watcherBus_->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QThread* main = thread();
    QMetaObject::invokeMethod(
        &watcher_, [this, main] { watcher_.moveToThread(main); }, Qt::BlockingQueuedConnection);
    watcherThread_.quit();
    watcherThread_.wait();
    watcherBus_.reset();
    panelBus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
  }

  void init() {
    h_.emplace();
    tray_.emplace(h_->form, h_->form.PopupEntries());
    h_->form.SetNotificationArea(*tray_);
    const qsizetype registered = watcher_.RegisteredStatusNotifierItems().size();
    h_->form.FormLoad();
    QVERIFY(WaitFor([&] { return watcher_.RegisteredStatusNotifierItems().size() > registered; }));
    item_ = watcher_.RegisteredStatusNotifierItems().last();
    const QVariant menu = Property("Menu");
    menuPath_ = qvariant_cast<QDBusObjectPath>(menu).path();
    QVERIFY2(!menuPath_.isEmpty(), "the item names its menu");
  }

  void cleanup() {
    h_->form.EndNow();
    tray_.reset();
    h_.reset();
    QCoreApplication::processEvents();
  }

  void TheItemRegistersWithTheSevenEntriesInTheirEnabledStates() {
    QCOMPARE(Property("Id").toString().isEmpty(), false);
    const QStringList captions{"再生", "停止", "一時停止", "巻き戻し", "早送り", "終了", "閉じる"};
    const auto check = [&](const char* when) {
      const QList<Entry> entries = Layout();
      QCOMPARE(entries.size(), 7);
      const QList<QAction*> actions = h_->form.PopupEntries();
      for (int i = 0; i < 7; ++i) {
        QCOMPARE(entries[i].label, captions[i]);
        QVERIFY2(entries[i].enabled == actions[i]->isEnabled(), qPrintable(captions[i] + " " + when));
      }
    };
    check("before a file is loaded");
    for (QAction* a : h_->form.PopupEntries().mid(0, 6)) QVERIFY(!a->isEnabled());
    h_->Load();
    QVERIFY(WaitFor([&] { return Layout().value(0).enabled; }));
    check("with a file loaded");
    for (QAction* a : h_->form.PopupEntries()) QVERIFY(a->isEnabled());
  }

  void ActivateRestoresAHiddenWindow() { ActivateRestoresTheHiddenWindow(); }

  // A watcher that restarts gets the icon again from Qt and nothing of ours; one that first appears
  // after the icon was made gets ours, once, unless an X notification area shows Qt's icon.
  void AWatcherThatRestartsGetsQtsIconAndOneThatStartsLateGetsOurs() {
    std::vector<std::string> said;
    const auto say = [&said](std::string_view line) { said.emplace_back(line); };
    const QString ours = window::StatusNotifierItem::ServiceName();
    {
      const OwnItem own(
          *tray_, [] { return false; }, say);
      const qsizetype registered = watcher_.RegisteredStatusNotifierItems().size();
      RestartWatcher();
      QVERIFY(WaitFor([&] { return watcher_.RegisteredStatusNotifierItems().size() > registered; }));
      QVERIFY(WaitFor([] { return WatcherSeen(true); }));
      QTest::qWait(200);  // the name's change reaches the look after the bus reports it
      QVERIFY(!watcher_.RegisteredStatusNotifierItems().contains(ours));
      QVERIFY(!own.item.Registered());
      QVERIFY(said.empty());
    }
    const struct {
      const char* name;
      bool iconShown;
      qsizetype ourRegistrations;
    } cases[] = {{"shown nowhere", false, 2}, {"held by an X notification area", true, 0}};
    for (const auto& c : cases) {
      QVERIFY(watcherBus_->unregisterService(QString::fromLatin1(kWatcherService)));
      QVERIFY(WaitFor([] { return WatcherSeen(false); }));
      const qsizetype before = watcher_.RegisteredStatusNotifierItems().count(ours);
      const OwnItem own(
          *tray_, [&] { return c.iconShown; }, say);
      // The watcher comes, goes and comes again: ours is registered with each, as a new item.
      for (int round = 0; round < 2; ++round) {
        if (round == 0) {
          QVERIFY(watcherBus_->registerService(QString::fromLatin1(kWatcherService)));
        } else {
          RestartWatcher();
        }
        QVERIFY(WaitFor([] { return WatcherSeen(true); }));
        if (c.ourRegistrations > 0) {
          QVERIFY2(
              WaitFor([&] { return watcher_.RegisteredStatusNotifierItems().count(ours) - before > round; }),
              c.name);
        }
      }
      QTest::qWait(200);
      QVERIFY2(watcher_.RegisteredStatusNotifierItems().count(ours) - before == c.ourRegistrations, c.name);
      QVERIFY2(own.item.Registered() == (c.ourRegistrations > 0), c.name);
    }
    QVERIFY(said.empty());
  }

  // A watcher that is there before its panel (a panel restarting while the watcher lives elsewhere)
  // gets ours once the panel registers with it, and not before.
  void AWatcherWithoutAPanelAtTheStartGetsOursWhenThePanelComes() {
    const QString ours = window::StatusNotifierItem::ServiceName();
    const qsizetype before = watcher_.RegisteredStatusNotifierItems().count(ours);
    watcher_.host = false;
    const OwnItem own(
        *tray_, [] { return false; }, [](std::string_view) {});
    QTest::qWait(200);  // the watcher's answer reaches the look
    const bool early = watcher_.RegisteredStatusNotifierItems().count(ours) > before;
    watcher_.host = true;
    QVERIFY(!early);
    QMetaObject::invokeMethod(&watcher_, [this] { emit watcher_.StatusNotifierHostRegistered(); });
    QVERIFY(WaitFor([&] { return own.item.Registered(); }));
    QCOMPARE(watcher_.RegisteredStatusNotifierItems().count(ours), before + 1);
  }

  // Our item reads as the tray icon, its clicks reach the window and the popup as the tray icon's do,
  // and at the end its name goes from the bus.
  void OurItemShowsTheIconAndItsClicksReachTheWindowAndThePopup() {
    std::vector<std::string> said;
    QVERIFY(watcherBus_->unregisterService(QString::fromLatin1(kWatcherService)));
    QVERIFY(WaitFor([] { return WatcherSeen(false); }));
    std::optional<OwnItem> own;
    own.emplace(
        *tray_, [] { return false; }, [&said](std::string_view line) { said.emplace_back(line); });
    QVERIFY(watcherBus_->registerService(QString::fromLatin1(kWatcherService)));
    item_ = window::StatusNotifierItem::ServiceName();
    QVERIFY(WaitFor([&] { return own->item.Registered(); }));
    QVERIFY(watcher_.RegisteredStatusNotifierItems().contains(item_));

    const struct {
      const char* property;
      QVariant value;
    } reads[] = {
        {"Category", QStringLiteral("ApplicationStatus")},
        {"Id", QStringLiteral("tunelet")},
        {"Title", QString::fromUtf8(window::NotifyTrayIcon::kTip)},
        {"Status", QStringLiteral("Active")},
        {"IconName", QStringLiteral("tunelet")},
        {"ItemIsMenu", false},
        {"Menu", QVariant::fromValue(QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")))},
    };
    for (const auto& r : reads) QVERIFY2(Property(r.property) == r.value, r.property);
    const auto tip = qdbus_cast<window::ItemToolTip>(qvariant_cast<QDBusArgument>(Property("ToolTip")));
    QCOMPARE(tip.title, QString::fromUtf8(window::NotifyTrayIcon::kTip));
    // Network byte order puts the alpha first: the note's black reads ff 00 00 00 (00 00 00 ff in the
    // machine's own order).
    const auto pixmaps =
        qdbus_cast<window::ItemPixmaps>(qvariant_cast<QDBusArgument>(Property("IconPixmap")));
    QVERIFY(!pixmaps.isEmpty());
    for (const window::ItemPixmap& p : pixmaps) {
      QVERIFY(p.width > 0 && p.argb.size() == qsizetype{p.width} * p.height * 4);
      int black = 0;
      for (qsizetype i = 0; i < p.argb.size(); i += 4) {
        if (p.argb.mid(i, 4) == QByteArray::fromHex("ff000000")) ++black;
      }
      QVERIFY2(black > 0, qPrintable(QString::number(p.width)));
    }

    ActivateRestoresTheHiddenWindow();
    if (QTest::currentTestFailed()) return;
    Call(kItemInterface, "/StatusNotifierItem", "ContextMenu", {40, 30});
    QVERIFY(WaitFor([this] { return tray_->popup().isVisible(); }));
    QCOMPARE(tray_->popup().actions(), h_->form.PopupEntries());
    tray_->popup().close();

    own.reset();
    QVERIFY(WaitFor([this] { return !panelBus_->interface()->isServiceRegistered(item_).value(); }));
    QVERIFY(said.empty());
  }

  // A watcher that will not take the item leaves it nowhere: one line says so.
  void AWatcherThatRefusesOurItemIsToldOfInOneLine() {
    std::vector<std::string> said;
    QVERIFY(watcherBus_->unregisterService(QString::fromLatin1(kWatcherService)));
    QVERIFY(WaitFor([] { return WatcherSeen(false); }));
    const OwnItem own(
        *tray_, [] { return false; }, [&said](std::string_view line) { said.emplace_back(line); });
    watcher_.refuse = true;
    QVERIFY(watcherBus_->registerService(QString::fromLatin1(kWatcherService)));
    const bool told = WaitFor([&] { return !said.empty(); });
    watcher_.refuse = false;
    QVERIFY(told);
    QTest::qWait(200);
    QCOMPARE(said.size(), std::size_t{1});
    QVERIFY(QString::fromStdString(said[0]).contains(QLatin1String("no items taken")));
    QVERIFY(!own.item.Registered());
  }

  // A panel's clicks and Activate reach the window (the first rows), and under the exit question or
  // the dialog neither does anything: no playback behind the box, no second question, no window.
  void UnderABoxOrTheDialogNeitherMenuEntriesNorActivateDoAnything() {
    window::QtMessageBoxes boxes;
    ScriptedThenRealDialog dialog;
    tunelet::testing::RecordingMedia media;
    window::frmTunelet form(media, dialog, boxes);
    window::NotifyTrayIcon tray(form, form.PopupEntries());
    int ends = 0;
    form.SetEndProgram([&ends] { ++ends; });
    form.SetNotificationArea(tray);
    const qsizetype registered = watcher_.RegisteredStatusNotifierItems().size();
    form.FormLoad();
    QVERIFY(WaitFor([&] { return watcher_.RegisteredStatusNotifierItems().size() > registered; }));
    item_ = watcher_.RegisteredStatusNotifierItems().last();
    menuPath_ = qvariant_cast<QDBusObjectPath>(Property("Menu")).path();
    media.Reply(tunelet::testing::kStatusLength, "5000");
    dialog.scripted = "/music/a.wav";
    form.mnuFopen->trigger();
    QVERIFY(WaitFor([&] { return Layout().value(0).enabled; }));
    const QList<Entry> entries = Layout();
    QCOMPARE(entries.size(), 7);
    const int play = entries[0].id, exit = entries[5].id;

    // With nothing up, a click on 再生 plays and Activate shows the window.
    media.Take();
    Click(play);
    QVERIFY(WaitFor([&] { return Sent(media, "Play MIDIFILE"); }));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.hide();
    Call(kItemInterface, "/StatusNotifierItem", "Activate", {0, 0});
    QVERIFY(WaitFor([&] { return form.isVisible(); }));
    form.hide();

    const struct {
      const char* name;
      QAction* opens;
      int boxes;
    } unders[] = {{"the exit question", form.mnuEnd, 1}, {"the dialog", form.mnuFopen, 0}};
    for (const auto& under : unders) {
      int boxesSeen = -1;
      bool answered = false;
      std::vector<std::string> sentUnder;
      AnswerNextModal(
          [&](QWidget* modal) {
            media.Take();
            // A second question would wait inside the click: it is counted and answered after a second.
            QTimer extra;
            extra.setSingleShot(true);
            QObject::connect(&extra, &QTimer::timeout, [&] { boxesSeen = VisibleBoxes(modal, true); });
            extra.start(1000);
            Click(play);
            Click(exit);
            Call(kItemInterface, "/StatusNotifierItem", "Activate", {0, 0});
            QTest::qWait(300);
            // The position tick goes on under the box; nothing else may be sent.
            for (std::string& command : media.Take()) {
              if (command.rfind("status ", 0) != 0 && command.rfind("Status ", 0) != 0)
                sentUnder.push_back(command);
            }
            if (boxesSeen < 0) boxesSeen = VisibleBoxes(modal, false);
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
              box->button(QMessageBox::No)->click();
            } else {
              modal->close();
            }
          },
          &answered);
      under.opens->trigger();
      QVERIFY2(answered, under.name);
      QVERIFY2(sentUnder.empty(), qPrintable(QString::fromUtf8(under.name) + ": sent " +
                                             QString::fromStdString(sentUnder.empty() ? "" : sentUnder[0])));
      QVERIFY2(boxesSeen == under.boxes,
               qPrintable(QString::fromUtf8(under.name) + ": boxes " + QString::number(boxesSeen)));
      QVERIFY2(!form.isVisible(), under.name);
      QCOMPARE(ends, 0);
      QVERIFY(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    }
  }

 private:
  // The harness's window, shown and hidden, comes back in its normal state on item_'s Activate.
  void ActivateRestoresTheHiddenWindow() {
    h_->form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&h_->form));
    h_->form.hide();
    Call(kItemInterface, "/StatusNotifierItem", "Activate", {0, 0});
    QVERIFY(WaitFor([this] { return h_->form.isVisible(); }));
    QCOMPARE(h_->form.windowState(), Qt::WindowNoState);
  }

  // A call to the item, as the panel makes it.
  QDBusMessage Call(const char* interface, const QString& path, const char* method,
                    const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(item_, path, QString::fromLatin1(interface),
                                                          QString::fromLatin1(method));
    message.setArguments(args);
    // The item answers from the window's thread, so the call is waited for with its event loop running.
    QDBusPendingCall call = panelBus_->asyncCall(message, 5000);
    WaitFor([&] { return call.isFinished(); }, 6000);
    return call.reply();
  }

  QVariant Property(const char* name) {
    const QDBusMessage reply = Call("org.freedesktop.DBus.Properties", QStringLiteral("/StatusNotifierItem"),
                                    "Get", {QString::fromLatin1(kItemInterface), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
  }

  QList<Entry> Layout() {
    const QDBusMessage reply = Call(kMenuInterface, menuPath_, "GetLayout", {0, -1, QStringList()});
    QList<Entry> entries;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
      ReadLayout(qvariant_cast<QDBusArgument>(reply.arguments()[1]), entries, true);
    }
    return entries;
  }

  void Click(int id) {
    Call(kMenuInterface, menuPath_, "Event",
         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
  }

  // The visible message boxes besides `modal` (plus `modal` itself if it is a box); with `answer`,
  // those besides `modal` are answered No.
  static int VisibleBoxes(QWidget* modal, bool answer) {
    int count = qobject_cast<QMessageBox*>(modal) != nullptr ? 1 : 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || w == modal || !w->isVisible()) continue;
      ++count;
      if (answer) box->button(QMessageBox::No)->click();
    }
    return count;
  }

  // The watcher's name given up and taken again on its bus, as a restarted panel does.
  void RestartWatcher() {
    QVERIFY(watcherBus_->unregisterService(QString::fromLatin1(kWatcherService)));
    QVERIFY(WaitFor([] { return WatcherSeen(false); }));
    QVERIFY(watcherBus_->registerService(QString::fromLatin1(kWatcherService)));
  }

  // Whether the application's own connection sees the watcher's name owned.
  static bool WatcherSeen(bool owned) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
               QString::fromLatin1(kWatcherService)) == owned;
  }

  static bool Sent(const tunelet::testing::RecordingMedia& media, const char* command) {
    return std::find(media.sent.begin(), media.sent.end(), command) != media.sent.end();
  }

  std::optional<QDBusConnection> watcherBus_, panelBus_;
  Watcher watcher_;
  QThread watcherThread_;
  std::optional<tunelet::testing::WindowHarness> h_;
  std::optional<window::NotifyTrayIcon> tray_;
  QString item_, menuPath_;
};

int main(int argc, char** argv) {
  tunelet::testing::TempDir dir;
  tunelet::testing::PrivateBus bus;
  std::vector<pid_t> started;
  int status = 0;
  if (!TrayStatusNotifierTest::StartPrivateSession(dir, bus, started)) {
    std::fprintf(stderr,
                 "no private X display or session bus (Xvfb, dbus-daemon: scripts/setup installs them)\n");
    status = 1;
  } else {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TrayStatusNotifierTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  for (pid_t pid : started) tunelet::testing::EndProcess(pid);
  return status;
}

#include "tray_status_notifier_qtest.moc"
