#include "window/first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace tunelet::window {
namespace {

class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // Reported once the paint and its flush to the screen have returned to the event loop.
      QTimer::singleShot(0, [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("first-paint %.6f\n", std::chrono::duration<double>(now).count());
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

void ExitAfterFirstPaintWhenAsked(QWidget& window) {
  if (!qEnvironmentVariableIsSet("TUNELET_EXIT_AFTER_FIRST_PAINT")) return;
  auto* filter = new FirstPaint(&window);
  // The client area paints first; any of the window's own widgets counts.
  window.installEventFilter(filter);
  for (QWidget* child : window.findChildren<QWidget*>()) child->installEventFilter(filter);
}

}  // namespace tunelet::window
