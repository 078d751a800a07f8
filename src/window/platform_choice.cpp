#include "window/platform_choice.h"

#include <cstdlib>

namespace tunelet::window {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string ChosenPlatform(const SessionVariables& session) {
  if (!session.qtQpaPlatform.empty() || session.display.empty()) return {};
  const bool wayland = !session.waylandDisplay.empty() || session.xdgSessionType == "wayland";
  return wayland ? "xcb" : std::string();
}

void ChooseQtPlatform() {
  const std::string platform = ChosenPlatform({Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"),
                                               Variable("XDG_SESSION_TYPE"), Variable("DISPLAY")});
  if (!platform.empty()) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  // On X, every repaint through shared memory waits for a completion event from the server: two more
  // wake-ups for each position tick. The window is 224 x 95, so its few changed pixels cost nothing
  // over the socket.
  ::setenv("QT_XCB_NO_MITSHM", "1", 0);
}

}  // namespace tunelet::window
