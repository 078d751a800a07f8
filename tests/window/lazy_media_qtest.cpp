// The window program's media device, loaded from its module only when a command needs it.
#include <QtTest>
#include <array>
#include <cstring>
#include <string>

#include "window/lazy_media.h"

using tunelet::window::LazyMediaCommands;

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
