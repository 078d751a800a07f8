// Which Qt platform the window runs on. Under a Wayland session with XWayland the window runs on xcb:
// on Wayland, Qt draws a title bar of its own (which cuts the caption and adds a maximise button)
// and a client never learns that it was minimised, so minimise to tray could not work. A
// QT_QPA_PLATFORM of the user's own always wins; where it names only Wayland and Qt's Wayland
// plugin is not installed, one line says so instead of Qt's abort.
//
// Threads: the main thread, before the application object exists (IsWaylandPlatform: any thread).
#pragma once

#include <string>
#include <string_view>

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

// Whether `platform`, a Qt platform name, is one of Qt's Wayland platforms ("wayland", "wayland-egl").
bool IsWaylandPlatform(std::string_view platform);

// Whether `qtQpaPlatform`, Qt's list of platforms to try (split by ';'), names nothing but Wayland:
// without Qt's Wayland plugin, Qt would abort on it.
bool NamesOnlyWayland(std::string_view qtQpaPlatform);

// Reads the variables and sets QT_QPA_PLATFORM to the choice, if any; on X, repaints go over the
// socket rather than through shared memory (QT_XCB_NO_MITSHM). False, after one line on standard
// error, where the platform asked for is not installed.
bool ChooseQtPlatform();

}  // namespace tunelet::window
