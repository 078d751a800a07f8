// The ends of a run that do not come from the window: the desktop session ending, which asks the
// exit question where the session manager allows it and cancels the shutdown on No, and SIGTERM or
// SIGINT, which end the program without asking (they are no close request).
//
// Threads: the window's event thread, except the signal handler, which only writes to a pipe.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class QSessionManager;

namespace tunelet::window {

struct SessionEndSteps {
  // Asks the exit question and, on Yes, carries out the confirmed exit; true on Yes.
  std::function<bool()> askExit;
  // Stops and closes the device, removes the icon and ends the program, without asking.
  std::function<void()> endNow;
};

// What the session manager is told: true when the shutdown must be cancelled.
bool CancelSessionEnd(bool allowsInteraction, const SessionEndSteps& steps);

class SessionEnd : public QObject {
 public:
  // Connects to the application's commitDataRequest and catches SIGTERM and SIGINT from now on.
  explicit SessionEnd(SessionEndSteps steps, QObject* parent = nullptr);
  ~SessionEnd() override;

  void OnCommitData(QSessionManager& manager);

 private:
  void OnSignal();

  SessionEndSteps steps_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool ending_ = false;
};

}  // namespace tunelet::window
