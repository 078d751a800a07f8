// Bounded waits on the event loop, for the window's tests of either kind (Qt Test and GoogleTest).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace tunelet::testing {

// Runs the event loop until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Lets queued calls and posted events run once.
inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace tunelet::testing
