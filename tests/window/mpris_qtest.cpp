// The media controls' face on a private session bus: the name it takes, what each call runs in the
// player, and the change signals that each state change and each seek sends, as another program on
// the bus receives them.
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QFileDialog>
#include <QMessageBox>
#include <QtTest>
#include <functional>
#include <memory>

#include "private_bus.h"
#include "window/mpris.h"
#include "window/picture_button.h"
#include "window_harness.h"

using namespace tunelet;
using tunelet::testing::WaitFor;
using tunelet::testing::WindowHarness;
using Commands = std::vector<std::string>;

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
const QString kTrack1 = QStringLiteral("/org/mpris/MediaPlayer2/tunelet/track/1");

// A value as received, in a line that a table can hold: a{sv} as {key:value ...} in key order.
QString Describe(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusArgument>()) {
    const QVariantMap map = qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
      parts << it.key() + QLatin1Char(':') + Describe(it.value());
    return QLatin1Char('{') + parts.join(QLatin1Char(' ')) + QLatin1Char('}');
  }
  if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  if (value.userType() == qMetaTypeId<QDBusVariant>()) return Describe(value.value<QDBusVariant>().variant());
  return value.toString();
}

}  // namespace

// Writes each PropertiesChanged and Seeked that reaches the client, in arrival order.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  QStringList lines;

 public slots:
  void OnPropertiesChanged(const QDBusMessage& message) {
    const QVariantMap changed = qdbus_cast<QVariantMap>(message.arguments().at(1).value<QDBusArgument>());
    QStringList parts;
    for (auto it = changed.begin(); it != changed.end(); ++it)
      parts << it.key() + QLatin1Char('=') + Describe(it.value());
    lines << message.arguments().at(0).toString() + QStringLiteral(" {") + parts.join(QStringLiteral(", ")) +
                 QLatin1Char('}');
  }
  void OnSeeked(qlonglong position) { lines << QStringLiteral("Seeked %1").arg(position); }
};

// The window over its recording stand-ins, its face on the bus, and a client on a connection of its own.
struct OnTheBus {
  WindowHarness h;
  bool boxUp = false;
  std::unique_ptr<window::MprisPlayer> mpris;
  QDBusConnection service;
  QDBusConnection client;
  SignalLog log;

  // `blocked` stands for the check whether a box is up; by default the test's own `boxUp`.
  OnTheBus(const tunelet::testing::PrivateBus& bus, const QString& name, std::function<bool()> blocked = {})
      : service(bus.Connect(name + QStringLiteral("-service"))),
        client(bus.Connect(name + QStringLiteral("-client"))) {
    h.form.FormLoad();
    if (!blocked) blocked = [this] { return boxUp; };
    mpris = std::make_unique<window::MprisPlayer>(h.form.player(), h.form.controls(), h.form, blocked);
    mpris->Register(service);
    client.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                   SLOT(OnPropertiesChanged(QDBusMessage)));
    client.connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"), &log, SLOT(OnSeeked(qlonglong)));
    WaitFor([this] { return !mpris->OwnedName().isEmpty(); });
    Sync();
  }
  ~OnTheBus() {
    mpris.reset();
    QDBusConnection::disconnectFromBus(service.name());
    QDBusConnection::disconnectFromBus(client.name());
  }

  // A call from the client, waited for without holding the event loop that answers it.
  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(mpris->OwnedName(), kPath, interface, method);
    call.setArguments(arguments);
    QDBusPendingCall pending = client.asyncCall(call);
    WaitFor([&pending] { return pending.isFinished(); });
    // What the client received before the reply is queued for the log by now.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return pending.reply();
  }
  QDBusMessage Player(const QString& method, const QVariantList& arguments = {}) {
    return Call(kPlayer, method, arguments);
  }
  QVariant Get(const QString& interface, const QString& property) {
    const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), {interface, property});
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().at(0).value<QDBusVariant>().variant();
  }
  void Set(const QString& property, const QVariant& value) {
    Call(kProperties, QStringLiteral("Set"),
         {QString::fromLatin1(kPlayer), property, QVariant::fromValue(QDBusVariant(value))});
  }
  // Every signal sent so far has reached the log: the bus keeps one sender's messages in order.
  void Sync() { Call(QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")); }
  QStringList TakeLog() {
    Sync();
    return std::exchange(log.lines, {});
  }

  void Tick(const std::string& position) {
    h.media.Reply(tunelet::testing::kStatusPosition, position);
    h.form.player().PositionTick();
  }
};

class MprisTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<tunelet::testing::PrivateBus> bus_;
  int connections_ = 0;
  QString NextName() { return QStringLiteral("test%1").arg(++connections_); }

 private slots:
  void initTestCase() {
    bus_ = std::make_unique<tunelet::testing::PrivateBus>();
    if (bus_->Address().isEmpty()) QSKIP("no dbus-daemon to start a private session bus with");
  }
  void cleanupTestCase() { bus_.reset(); }

  void TakesTheNameOrAnInstanceNameWhenItIsTaken() {
    OnTheBus first(*bus_, NextName());
    QCOMPARE(first.mpris->OwnedName(), QStringLiteral("org.mpris.MediaPlayer2.tunelet"));
    OnTheBus second(*bus_, NextName());
    QCOMPARE(
        second.mpris->OwnedName(),
        QStringLiteral("org.mpris.MediaPlayer2.tunelet.instance%1").arg(QCoreApplication::applicationPid()));
    first.mpris->Unregister();
    QVERIFY(WaitFor([&] {
      return !second.client.interface()->isServiceRegistered(
          QStringLiteral("org.mpris.MediaPlayer2.tunelet"));
    }));
  }

  void WithoutABusNothingHappens() {
    WindowHarness h;
    window::MprisPlayer mpris(h.form.player(), h.form.controls(), h.form);
    mpris.Register(QDBusConnection(QStringLiteral("no such connection")));
    h.Load();
    h.form.cmdPlay->click();
    QVERIFY(mpris.OwnedName().isEmpty());
  }

  void ThePropertiesDescribeThePlayerAndTheLoadedFile() {
    OnTheBus b(*bus_, NextName());
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    QCOMPARE(b.Get(root, QStringLiteral("Identity")).toString(), QString::fromUtf8("ちゅーれっと"));
    QCOMPARE(b.Get(root, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("tunelet"));
    QCOMPARE(b.Get(root, QStringLiteral("CanRaise")).toBool(), true);
    QCOMPARE(b.Get(root, QStringLiteral("CanQuit")).toBool(), false);
    QCOMPARE(b.Get(root, QStringLiteral("HasTrackList")).toBool(), false);
    QCOMPARE(Describe(b.Get(kPlayer, QStringLiteral("Metadata"))),
             QStringLiteral("{mpris:trackid:/org/mpris/MediaPlayer2/TrackList/NoTrack}"));
    QCOMPARE(b.Get(kPlayer, QStringLiteral("CanPlay")).toBool(), false);

    b.h.Load("/music/テスト 曲/a b.wav", "5000");
    QCOMPARE(
        Describe(b.Get(kPlayer, QStringLiteral("Metadata"))),
        QStringLiteral("{mpris:length:5000000 mpris:trackid:") + kTrack1 +
            QString::fromUtf8(" xesam:title:a b.wav "
                              "xesam:url:file:///music/%E3%83%86%E3%82%B9%E3%83%88%20%E6%9B%B2/a%20b.wav}"));
    for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanControl"}) {
      QVERIFY2(b.Get(kPlayer, QLatin1String(name)).toBool(), name);
    }
    for (const char* name : {"CanGoNext", "CanGoPrevious"})
      QVERIFY2(!b.Get(kPlayer, QLatin1String(name)).toBool(), name);
    for (const char* name : {"Rate", "MinimumRate", "MaximumRate", "Volume"}) {
      QCOMPARE(b.Get(kPlayer, QLatin1String(name)).toDouble(), 1.0);
    }
    b.Set(QStringLiteral("Volume"), 0.5);
    b.Set(QStringLiteral("Rate"), 2.0);
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Volume")).toDouble(), 1.0);
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Rate")).toDouble(), 1.0);
  }

  // The position: the last polled one, or where a seek went until the next tick reads the device.
  void ThePositionIsThePolledOneOrTheSeekTargetUntilTheNextTick() {
    OnTheBus b(*bus_, NextName());
    b.h.Load();
    b.h.form.cmdPlay->click();
    b.Tick("2000");
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Position")).toLongLong(), 2000000);
    b.h.media.Take();
    b.Player(QStringLiteral("SetPosition"),
             {QVariant::fromValue(QDBusObjectPath(kTrack1)), qlonglong{4000000}});
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Position")).toLongLong(), 4000000);
    // Two seeks between ticks add up.
    b.Player(QStringLiteral("Seek"), {qlonglong{500000}});
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Position")).toLongLong(), 4500000);
    QCOMPARE(b.h.media.Take(),
             (Commands{"Seek MIDIFILE to 4000", "Play MIDIFILE", "Seek MIDIFILE to 4500", "Play MIDIFILE"}));
    b.Tick("4510");
    QCOMPARE(b.Get(kPlayer, QStringLiteral("Position")).toLongLong(), 4510000);
  }

  void EachCallRunsTheOperationOfItsControlOnlyWhileItCanBeUsed() {
    enum Start { kNothingLoaded, kLoaded, kPlaying, kPaused, kPlayingAt2000 };
    const auto track = QVariant::fromValue(QDBusObjectPath(kTrack1));
    const auto stale =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/tunelet/track/0")));
    const struct {
      const char* name;
      Start start;
      bool boxUp;
      const char* method;
      QVariantList arguments;
      Commands sent;
    } cases[] = {
        {"Play", kLoaded, false, "Play", {}, {"Play MIDIFILE"}},
        {"Play with nothing loaded", kNothingLoaded, false, "Play", {}, {}},
        {"Play under a box", kLoaded, true, "Play", {}, {}},
        {"Pause", kPlaying, false, "Pause", {}, {"Pause MIDIFILE"}},
        {"Pause with nothing loaded", kNothingLoaded, false, "Pause", {}, {}},
        {"Pause under a box", kPlaying, true, "Pause", {}, {}},
        {"PlayPause while playing", kPlaying, false, "PlayPause", {}, {"Pause MIDIFILE"}},
        {"PlayPause while paused", kPaused, false, "PlayPause", {}, {"Play MIDIFILE"}},
        {"PlayPause under a box", kPlaying, true, "PlayPause", {}, {}},
        {"Stop", kPlaying, false, "Stop", {}, {"Stop MIDIFILE", "Close MIDIFILE"}},
        {"Stop with nothing loaded", kNothingLoaded, false, "Stop", {}, {}},
        {"Stop under a box", kPlaying, true, "Stop", {}, {}},
        {"SetPosition while playing",
         kPlaying,
         false,
         "SetPosition",
         {track, qlonglong{1500000}},
         {"Seek MIDIFILE to 1500", "Play MIDIFILE"}},
        {"SetPosition while paused",
         kPaused,
         false,
         "SetPosition",
         {track, qlonglong{1500999}},
         {"Seek MIDIFILE to 1500"}},
        {"SetPosition to the end",
         kPaused,
         false,
         "SetPosition",
         {track, qlonglong{5000000}},
         {"Seek MIDIFILE to 5000"}},
        {"SetPosition past the end", kPaused, false, "SetPosition", {track, qlonglong{5000001}}, {}},
        {"SetPosition before the start", kPaused, false, "SetPosition", {track, qlonglong{-1}}, {}},
        {"SetPosition of a stale track", kPaused, false, "SetPosition", {stale, qlonglong{1500000}}, {}},
        {"SetPosition under a box", kPaused, true, "SetPosition", {track, qlonglong{1500000}}, {}},
        {"Seek forward",
         kPlayingAt2000,
         false,
         "Seek",
         {qlonglong{1000000}},
         {"Seek MIDIFILE to 3000", "Play MIDIFILE"}},
        {"Seek back before the start",
         kPlayingAt2000,
         false,
         "Seek",
         {qlonglong{-5000000}},
         {"Seek MIDIFILE to 0", "Play MIDIFILE"}},
        {"Seek to the very end",
         kPlayingAt2000,
         false,
         "Seek",
         {qlonglong{3000000}},
         {"Seek MIDIFILE to 5000", "Play MIDIFILE"}},
        {"Seek past the end", kPlayingAt2000, false, "Seek", {qlonglong{3001000}}, {}},
        {"Seek with nothing loaded", kNothingLoaded, false, "Seek", {qlonglong{1000000}}, {}},
        {"Seek under a box", kPlayingAt2000, true, "Seek", {qlonglong{1000000}}, {}},
        {"Next", kPlaying, false, "Next", {}, {}},
        {"Previous", kPlaying, false, "Previous", {}, {}},
        {"OpenUri", kLoaded, false, "OpenUri", {QStringLiteral("file:///music/b.wav")}, {}},
    };
    for (const auto& c : cases) {
      OnTheBus b(*bus_, NextName());
      if (c.start != kNothingLoaded) b.h.Load();
      if (c.start == kPlaying || c.start == kPaused || c.start == kPlayingAt2000) b.h.form.cmdPlay->click();
      if (c.start == kPaused) b.h.form.cmdPause->click();
      if (c.start == kPlayingAt2000) b.Tick("2000");
      b.h.media.Take();
      b.boxUp = c.boxUp;
      const QDBusMessage reply = b.Player(QLatin1String(c.method), c.arguments);
      QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, c.name);
      QVERIFY2(b.h.media.Take() == c.sent, c.name);
    }
  }

  void LoopStatusFollowsRepeatAndASetThatDiffersTogglesIt() {
    const struct {
      const char* name;
      bool repeatOn;
      bool boxUp;
      const char* set;
      bool repeatAfter;
    } cases[] = {
        {"Track while off", false, false, "Track", true},
        {"None while on", true, false, "None", false},
        {"Track while on", true, false, "Track", true},
        {"None while off", false, false, "None", false},
        {"Playlist while off", false, false, "Playlist", false},
        {"Track under a box", false, true, "Track", false},
    };
    for (const auto& c : cases) {
      OnTheBus b(*bus_, NextName());
      b.h.Load();
      if (c.repeatOn) b.h.form.mnuRepeat->trigger();
      QCOMPARE(b.Get(kPlayer, QStringLiteral("LoopStatus")).toString(),
               c.repeatOn ? QStringLiteral("Track") : QStringLiteral("None"));
      b.boxUp = c.boxUp;
      b.Set(QStringLiteral("LoopStatus"), QString::fromLatin1(c.set));
      QVERIFY2(b.h.form.controls().mnuRepeat.Checked.Get() == c.repeatAfter, c.name);
      QVERIFY2(b.h.form.mnuRepeat->isChecked() == c.repeatAfter, c.name);
      QVERIFY2(b.h.form.tmrRepeat.isActive() == c.repeatAfter, c.name);
    }
  }

  void RaiseShowsAHiddenWindowUnlessABoxIsUp() {
    for (bool boxUp : {false, true}) {
      OnTheBus b(*bus_, NextName());
      b.h.form.hide();
      b.boxUp = boxUp;
      b.Call(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Raise"));
      QCOMPARE(b.h.form.isVisible(), !boxUp);
      b.h.form.hide();
    }
  }

  // A real box or dialog up: nothing can be used, the client hears so, and hears it again on close.
  void WhileABoxIsUpNothingCanBeUsedAndTheSignalsSayIt() {
    const QString p = QString::fromLatin1(kPlayer) + QLatin1Char(' ');
    const struct {
      const char* name;
      bool loaded;
      std::function<QWidget*()> make;
      QStringList opened, closed;
    } cases[] = {
        {"a box, loaded",
         true,
         [] { return new QMessageBox(QMessageBox::NoIcon, "t", "p", QMessageBox::Yes | QMessageBox::No); },
         {p + "{CanPause=false, CanPlay=false, CanSeek=false}"},
         {p + "{CanPause=true, CanPlay=true, CanSeek=true}"}},
        {"the dialog, loaded",
         true,
         [] { return new QFileDialog; },
         {p + "{CanPause=false, CanPlay=false, CanSeek=false}"},
         {p + "{CanPause=true, CanPlay=true, CanSeek=true}"}},
        {"a box, nothing loaded",
         false,
         [] { return new QMessageBox(QMessageBox::NoIcon, "t", "p", QMessageBox::Ok); },
         {},
         {}},
    };
    for (const auto& c : cases) {
      OnTheBus b(*bus_, NextName(), window::ModalBoxUp);
      if (c.loaded) b.h.Load();
      b.h.form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&b.h.form));
      b.TakeLog();
      std::unique_ptr<QWidget> modal(c.make());
      modal->setWindowModality(Qt::ApplicationModal);
      modal->show();
      QCoreApplication::processEvents();
      QVERIFY2(b.TakeLog() == c.opened, c.name);
      for (const char* name : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
        QVERIFY2(!b.Get(kPlayer, QLatin1String(name)).toBool(), qPrintable(QString(c.name) + " " + name));
      // Calls stay ignored while it is up.
      b.h.media.Take();
      b.Player(QStringLiteral("Play"));
      QVERIFY2(b.h.media.Take().empty(), c.name);
      modal->hide();
      QCoreApplication::processEvents();
      QVERIFY2(b.TakeLog() == c.closed, c.name);
      QVERIFY2(b.Get(kPlayer, QStringLiteral("CanPlay")).toBool() == c.loaded, c.name);
      b.h.form.hide();
    }
  }

  // One walk through a session; after each step, exactly the signals it must send.
  void EachStateChangeSendsItsPropertiesChangedAndEachSeekOneSeeked() {
    OnTheBus b(*bus_, NextName());
    const QString p = QString::fromLatin1(kPlayer) + QLatin1Char(' ');
    const QString track1 = QStringLiteral("Metadata={mpris:length:5000000 mpris:trackid:") + kTrack1 +
                           QStringLiteral(" xesam:title:a b.wav xesam:url:file:///music/a%20b.wav}");
    const QString noTrack =
        QStringLiteral("Metadata={mpris:trackid:/org/mpris/MediaPlayer2/TrackList/NoTrack}");
    auto& f = b.h.form;
    auto& player = f.player();
    const struct {
      const char* name;
      std::function<void()> step;
      QStringList signals_;
    } steps[] = {
        {"load",
         [&] { b.h.Load(); },
         {p + "{CanSeek=true}", p + "{CanPlay=true}", p + "{CanPause=true}", p + "{" + track1 + "}"}},
        {"Play", [&] { f.cmdPlay->click(); }, {p + "{PlaybackStatus=Playing}"}},
        {"a tick", [&] { b.Tick("1000"); }, {}},
        {"Pause", [&] { f.cmdPause->click(); }, {p + "{PlaybackStatus=Paused}"}},
        {"Play from the popup", [&] { f.mnuPlay->trigger(); }, {p + "{PlaybackStatus=Playing}"}},
        {"Slider click",
         [&] {
           b.h.form.controls().slrTimeBar.SetValue(3000);
           player.SliderClick();
         },
         {"Seeked 3000000"}},
        {"SetPosition",
         [&] {
           b.Player(QStringLiteral("SetPosition"),
                    {QVariant::fromValue(QDBusObjectPath(kTrack1)), qlonglong{2500000}});
         },
         {"Seeked 2500000"}},
        {"Seek", [&] { b.Player(QStringLiteral("Seek"), {qlonglong{-1000000}}); }, {"Seeked 1500000"}},
        {"Rewind to start", [&] { f.cmdBack->click(); }, {"Seeked 0"}},
        {"Seek to end", [&] { f.cmdEnd->click(); }, {"Seeked 5000000"}},
        {"a tick at the end", [&] { b.Tick("5000"); }, {p + "{PlaybackStatus=Stopped}"}},
        {"repeat on", [&] { f.mnuRepeat->trigger(); }, {p + "{LoopStatus=Track}"}},
        {"a repeat tick that finds it playing",
         [&] {
           b.h.media.Reply(tunelet::testing::kStatusMode, "playing");
           player.RepeatTick();
         },
         {}},
        {"the repeat restart",
         [&] {
           b.h.media.Reply(tunelet::testing::kStatusMode, "stopped");
           player.RepeatTick();
         },
         {p + "{PlaybackStatus=Playing}", "Seeked 0"}},
        {"Stop", [&] { f.cmdStop->click(); }, {p + "{PlaybackStatus=Stopped}"}},
        {"repeat off", [&] { f.mnuRepeat->trigger(); }, {p + "{LoopStatus=None}"}},
        {"Play after Stop", [&] { f.cmdPlay->click(); }, {p + "{PlaybackStatus=Playing}"}},
        {"repeat on again", [&] { f.mnuRepeat->trigger(); }, {p + "{LoopStatus=Track}"}},
        // Open file's Reset empties the player before the dialog; the cancelled dialog adds nothing.
        {"Open file, cancelled",
         [&] { f.mnuFopen->trigger(); },
         {p + "{CanSeek=false}", p + "{LoopStatus=None}", p + "{CanPlay=false}", p + "{CanPause=false}",
          p + "{" + noTrack + ", PlaybackStatus=Stopped}"}},
        {"the same file again is another track",
         [&] { b.h.Load(); },
         {p + "{CanSeek=true}", p + "{CanPlay=true}", p + "{CanPause=true}",
          p + "{" + QString(track1).replace(QLatin1String("track/1"), QLatin1String("track/2")) + "}"}},
    };
    b.TakeLog();
    for (const auto& s : steps) {
      s.step();
      const QStringList received = b.TakeLog();
      if (received != s.signals_) {
        qWarning() << s.name << "\n received" << received << "\n expected" << s.signals_;
        QFAIL(s.name);
      }
    }
  }
};

QTEST_MAIN(MprisTest)
#include "mpris_qtest.moc"
