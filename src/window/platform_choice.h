// Which Qt platform the window runs on. Under a Wayland session with XWayland the window runs on xcb:
// on Wayland, Qt draws a title bar of its own (which cuts the caption and adds a maximise button)
// and a client never learns that it was minimised, so minimise to tray could not work. A
// QT_QPA_PLATFORM of the user's own always wins.
//
// Threads: the main thread, before the application object exists.
#pragma once

#include <string>

namespace tunelet::window {

// The variables the choice reads; an empty value counts as unset.
struct SessionVariables {
  std::string qtQpaPlatform;   // QT_QPA_PLATFORM
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string xdgSessionType;  // XDG_SESSION_TYPE
  std::string display;         // DISPLAY
};

// "xcb" where the window must run on XWayland; empty where Qt's own choice stands.
std::string ChosenPlatform(const SessionVariables& session);

// Reads the variables and sets QT_QPA_PLATFORM to the choice, if any; on X, repaints go over the
// socket rather than through shared memory (QT_XCB_NO_MITSHM).
void ChooseQtPlatform();

}  // namespace tunelet::window
