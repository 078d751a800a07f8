#include "window/minimise_to_tray.h"

#include <QEvent>
#include <QTimer>

#include "window/platform_choice.h"

namespace tunelet::window {

MinimiseToTray::MinimiseToTray(QWidget& window, std::function<bool()> trayAvailable,
                               const std::string& platform)
    : QObject(&window),
      window_(window),
      trayAvailable_(std::move(trayAvailable)),
      hides_(!IsWaylandPlatform(platform)) {
  window_.installEventFilter(this);
}

bool MinimiseToTray::eventFilter(QObject* watched, QEvent* event) {
  if (hides_ && watched == &window_ && event->type() == QEvent::WindowStateChange && window_.isMinimized() &&
      trayAvailable_()) {
    // Hidden after the state change has run its course: hiding inside it leaves some window
    // managers with a stale iconic window. A restore in between keeps the window.
    QTimer::singleShot(0, &window_, [this] {
      if (window_.isMinimized()) window_.hide();
    });
  }
  return false;
}

}  // namespace tunelet::window
