#include "window/session_end.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <cerrno>
#include <csignal>

namespace tunelet::window {

namespace {

// The signal handler may only write: the window's thread reads the other end through a notifier.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void RestoreTerminationSignals() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

bool CancelSessionEnd(bool allowsInteraction, const SessionEndSteps& steps) {
  // Without interaction nothing can be asked; the session goes on ending and its SIGTERM ends us.
  if (!allowsInteraction) return false;
  return !steps.askExit();
}

SessionEnd::SessionEnd(SessionEndSteps steps, QObject* parent) : QObject(parent), steps_(std::move(steps)) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(app, &QGuiApplication::commitDataRequest, this, &SessionEnd::OnCommitData,
                     Qt::DirectConnection);
  }
  if (signalPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  // Bytes left by an earlier owner of the pipe are no signal to this one.
  char stale[16];
  while (::read(signalPipe[0], stale, sizeof stale) > 0) {
  }
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &SessionEnd::OnSignal);
  CatchTerminationSignals();
}

SessionEnd::~SessionEnd() {
  if (notifier_) RestoreTerminationSignals();
}

void SessionEnd::OnCommitData(QSessionManager& manager) {
  const bool allowsInteraction = manager.allowsInteraction();
  const bool cancel = CancelSessionEnd(allowsInteraction, steps_);
  if (allowsInteraction) manager.release();
  if (cancel) manager.cancel();
}

void SessionEnd::OnSignal() {
  char bytes[16];
  while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
  }
  // A second signal while the first one's end is running must not start it again.
  if (ending_) return;
  ending_ = true;
  steps_.endNow();
}

}  // namespace tunelet::window
