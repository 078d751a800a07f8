// The platform the window runs on, from the session's variables.
#include "window/platform_choice.h"

#include <gtest/gtest.h>

namespace tunelet::window {
namespace {

TEST(PlatformChoice, XWaylandUnderAWaylandSessionAndTheUsersOwnChoiceAlwaysWins) {
  const struct {
    const char* name;
    SessionVariables session;
    const char* platform;
  } cases[] = {
      {"X11 session", {"", "", "x11", ":0"}, ""},
      {"no session type, X only", {"", "", "", ":0"}, ""},
      {"Wayland with XWayland", {"", "wayland-0", "wayland", ":0"}, "xcb"},
      {"WAYLAND_DISPLAY alone marks Wayland", {"", "wayland-0", "", ":1"}, "xcb"},
      {"XDG_SESSION_TYPE alone marks Wayland", {"", "", "wayland", ":1"}, "xcb"},
      {"Wayland without XWayland stays on Wayland", {"", "wayland-0", "wayland", ""}, ""},
      {"the user's wayland wins", {"wayland", "wayland-0", "wayland", ":0"}, ""},
      {"the user's offscreen wins", {"offscreen", "", "", ""}, ""},
      {"the user's xcb stands as it is", {"xcb", "wayland-0", "wayland", ":0"}, ""},
      {"a tty", {"", "", "tty", ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ChosenPlatform(c.session), c.platform) << c.name;
}

// Without Qt's Wayland plugin, only a list with nothing but Wayland would make Qt abort.
TEST(PlatformChoice, AListOfNothingButWaylandIsTheOneQtCannotStartWithout) {
  const struct {
    const char* qtQpaPlatform;
    bool onlyWayland;
    bool firstIsWayland;
  } cases[] = {
      {"wayland", true, true},
      {"wayland-egl", true, true},
      {"wayland:nodecorations", true, true},
      {"wayland-egl;wayland", true, true},
      {"wayland;", true, true},
      {"wayland;xcb", false, true},
      {"xcb;wayland", false, false},
      {"xcb", false, false},
      {"offscreen", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamesOnlyWayland(c.qtQpaPlatform), c.onlyWayland) << c.qtQpaPlatform;
    EXPECT_EQ(IsWaylandPlatform(c.qtQpaPlatform), c.firstIsWayland) << c.qtQpaPlatform;
  }
}

}  // namespace
}  // namespace tunelet::window
