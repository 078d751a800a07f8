// A session bus of the test's own: a dbus-daemon started for the test program and stopped with it,
// so that nothing a test registers or sends reaches the user's desktop. It needs no Qt application,
// so a test can start it before the application connects to the bus.
#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <fstream>
#include <iterator>
#include <string>

#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace tunelet::testing {

class PrivateBus {
 public:
  // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it; Address() is empty when it could
  // not start within 10 s.
  PrivateBus() {
    daemon_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}, {},
                    dir_ / "address");
    if (daemon_ <= 0) return;
    QElapsedTimer clock;
    clock.start();
    while (address_.isEmpty() && clock.elapsed() < 10000) {
      std::ifstream in(dir_ / "address");
      address_ = QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})).trimmed();
      if (address_.isEmpty()) QThread::msleep(10);
    }
    if (!address_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }
  ~PrivateBus() {
    if (daemon_ > 0) EndProcess(daemon_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& Address() const { return address_; }
  // A connection of its own under `name`, as another program would have.
  QDBusConnection Connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

 private:
  TempDir dir_;
  pid_t daemon_ = -1;
  QString address_;
};

}  // namespace tunelet::testing
