// Minimising hides the window only while there is a notification area to bring it back from, and
// never on Wayland.
#include <gtest/gtest.h>

#include "window/minimise_to_tray.h"
#include "window/tray_qt_app.h"

namespace tunelet::window {
namespace {

using testing::Settle;

enum class Change { kMinimise, kResize, kRestoreFromMinimised, kMinimiseThenRestoreAtOnce };

TEST(WindowResized, HidesAMinimisedWindowOnlyWithANotificationAreaAndNeverOnWayland) {
  const struct {
    const char* name;
    const char* platform;
    bool trayAvailable;
    Change change;
    bool visibleAfter;
    bool minimisedAfter;
  } cases[] = {
      {"minimise with a notification area", "xcb", true, Change::kMinimise, false, true},
      {"minimise without one stays in the taskbar", "xcb", false, Change::kMinimise, true, true},
      {"resize", "xcb", true, Change::kResize, true, false},
      {"restore", "xcb", true, Change::kRestoreFromMinimised, true, false},
      {"restored before the hide ran", "xcb", true, Change::kMinimiseThenRestoreAtOnce, true, false},
      {"minimise on Wayland stays with the compositor", "wayland", true, Change::kMinimise, true, true},
      {"minimise on wayland-egl too", "wayland-egl", true, Change::kMinimise, true, true},
      {"restore on Wayland", "wayland", true, Change::kRestoreFromMinimised, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    int asked = 0;
    const bool available = c.trayAvailable;
    new MinimiseToTray(
        window,
        [&] {
          ++asked;
          return available;
        },
        c.platform);
    window.show();
    Settle();

    switch (c.change) {
      case Change::kMinimise:
        window.setWindowState(Qt::WindowMinimized);
        break;
      case Change::kResize:
        window.resize(300, 200);
        break;
      case Change::kRestoreFromMinimised:
        window.setWindowState(Qt::WindowMinimized);
        Settle();
        window.show();
        window.setWindowState(Qt::WindowNoState);
        break;
      case Change::kMinimiseThenRestoreAtOnce:
        window.setWindowState(Qt::WindowMinimized);
        window.setWindowState(Qt::WindowNoState);
        break;
    }
    Settle();

    EXPECT_EQ(window.isVisible(), c.visibleAfter);
    EXPECT_EQ(window.isMinimized(), c.minimisedAfter);
    if (c.change == Change::kMinimise && std::string(c.platform) == "xcb") {
      EXPECT_GE(asked, 1) << "availability is asked at the minimise";
    }
  }
}

}  // namespace
}  // namespace tunelet::window
