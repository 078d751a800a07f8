// The window program's media device, loaded from its module only when a command needs it.
#include <unistd.h>

#include <QTemporaryFile>
#include <QtTest>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "window/lazy_media.h"
#include "window/picture_button.h"
#include "window_harness.h"

using tunelet::window::LazyMediaCommands;

namespace {

// Runs `act` with standard error written to a file; returns the lines that say the device cannot load.
QStringList LoadFailuresWhile(const std::function<void()>& act) {
  QTemporaryFile file;
  if (!file.open()) return {QStringLiteral("no temporary file")};
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(file.handle(), STDERR_FILENO);
  act();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  file.seek(0);
  QStringList failures;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.contains(QStringLiteral("cannot load the media device"))) failures.append(line);
  }
  return failures;
}

// The window over the module at `modulePath`, with a dialog that picks `path` and boxes answered OK.
struct ModuleWindow {
  explicit ModuleWindow(const QString& modulePath) : media(modulePath) {
    boxes.answer = tunelet::platform::MessageBoxAnswer::kOk;
    form.SetNotificationArea(area);
  }
  LazyMediaCommands media;
  tunelet::testing::ScriptedDialog dialog;
  tunelet::testing::AnsweringBoxes boxes;
  std::vector<std::string> trayLog;
  tunelet::testing::RecordingArea area{trayLog};
  tunelet::window::frmTunelet form{media, dialog, boxes};
};

}  // namespace

class LazyMediaTest : public QObject {
  Q_OBJECT

 private slots:
  void StopAndCloseBeforeAnyOpenNeedNoDevice() {
    // A module that does not exist shows whether anything tried to load it.
    LazyMediaCommands media(QStringLiteral("/nonexistent/libtunelet_engine.so"));
    const char* commands[] = {"stop MIDIFILE", "close MIDIFILE", "Stop MIDIFILE", "Close MIDIFILE",
                              "  CLOSE a"};
    for (const char* command : commands) {
      QVERIFY2(media.SendString(command, nullptr, 0) == 20, command);  // not open
      QVERIFY2(!media.Loaded(), command);
    }
  }

  void AModuleThatCannotLoadFailsEveryOtherCommandAndLeavesTheReply() {
    LazyMediaCommands media(QStringLiteral("/nonexistent/libtunelet_engine.so"));
    const char* commands[] = {"status MIDIFILE length", "open \"/tmp/a.wav\" alias MIDIFILE", "stopped", ""};
    for (const char* command : commands) {
      std::array<char, 16> reply{};
      reply[0] = 'x';
      QVERIFY2(media.SendString(command, reply.data(), reply.size()) == 60, command);  // internal error
      QVERIFY2(reply[0] == 'x' && reply[1] == '\0', command);
    }
    QVERIFY(!media.Loaded());
  }

  void AMalformedStopOrCloseGetsTheDevicesOwnAnswer() {
    LazyMediaCommands media(QStringLiteral(TUNELET_ENGINE_MODULE));
    QCOMPARE(media.SendString("close", nullptr, 0), 3);  // missing argument, as the device says
    QVERIFY(media.Loaded());
    QCOMPARE(media.SendString("stop a b", nullptr, 0), 4);  // extra argument
  }

  void AModuleOfAnotherVersionCannotLoad() {
    LazyMediaCommands media(QStringLiteral(TUNELET_OTHER_ENGINE_MODULE));
    const QStringList failures = LoadFailuresWhile([&media] {
      for (const char* command :
           {"status MIDIFILE length", "open \"/tmp/a.wav\" alias MIDIFILE", "play MIDIFILE"}) {
        std::array<char, 16> reply{};
        QVERIFY2(media.SendString(command, reply.data(), reply.size()) == 60, command);
        QVERIFY2(reply[0] == '\0', command);
      }
    });
    QVERIFY(!media.Loaded());
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(QStringLiteral("version 0.99")), qPrintable(failures[0]));
    QVERIFY2(failures[0].contains(QStringLiteral("tunelet is version 1.03")), qPrintable(failures[0]));
  }

  void FormLoadResetAndFirstPaintLeaveTheModuleUnloaded() {
    ModuleWindow w(QStringLiteral(TUNELET_ENGINE_MODULE));
    w.form.FormLoad();
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    QCoreApplication::processEvents();
    w.form.mnuFopen->trigger();  // the dialog is cancelled: Reset alone
    QVERIFY(!w.media.Loaded());
  }

  void AMissingModuleIsReportedOnceAndOpenFileShowsOnlyTheInvalidFileWarning() {
    ModuleWindow w(QStringLiteral("/nonexistent/libtunelet_engine.so"));
    const QStringList failures = LoadFailuresWhile([&w] {
      w.form.FormLoad();
      w.dialog.answers.push_back("/music/a.wav");
      w.form.mnuFopen->trigger();
      // Whatever the user does next reaches no device and breaks nothing.
      w.dialog.answers.push_back("/music/b.wav");
      w.form.mnuFopen->trigger();
      w.form.controls().txtDispFpath.Text = "/music/c.wav";
      w.form.cmdPlay->click();
      w.form.cmdPause->click();
      w.form.cmdStop->click();
    });
    QCOMPARE(failures.size(), 1);
    QCOMPARE(w.boxes.shown.size(), std::size_t{2});
    for (const auto& box : w.boxes.shown) {
      QCOMPARE(QString::fromStdString(box.prompt), QString::fromUtf8(tunelet::testing::kInvalidFile));
    }
  }

  void TheRealModuleAnswersAsTheDevice() {
    LazyMediaCommands media(QStringLiteral(TUNELET_ENGINE_MODULE));
    std::array<char, 16> reply{};
    // Still nothing open: a status query reaches the device, which loads for it.
    QCOMPARE(media.SendString("status MIDIFILE length", reply.data(), reply.size()), 20);
    QVERIFY(media.Loaded());
    QCOMPARE(media.SendString("close MIDIFILE", nullptr, 0), 20);
    QCOMPARE(media.SendString("bogus words", nullptr, 0), 2);  // unknown command
  }
};

QTEST_MAIN(LazyMediaTest)
#include "lazy_media_qtest.moc"
