#include "window/platform_choice.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace tunelet::window {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Whether a Wayland platform plugin lies where Qt looks for platform plugins.
bool WaylandPluginInstalled() {
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
  for (const QString& path :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    folders.append(path + QStringLiteral("/platforms"));
  }
  folders.append(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
  for (const QString& folder : folders) {
    if (!folder.isEmpty() &&
        !QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
      return true;
  }
  return false;
}

}  // namespace

std::string ChosenPlatform(const SessionVariables& session) {
  if (!session.qtQpaPlatform.empty() || session.display.empty()) return {};
  const bool wayland = !session.waylandDisplay.empty() || session.xdgSessionType == "wayland";
  return wayland ? "xcb" : std::string();
}

bool IsWaylandPlatform(std::string_view platform) { return platform.substr(0, 7) == "wayland"; }

bool NamesOnlyWayland(std::string_view qtQpaPlatform) {
  if (qtQpaPlatform.empty()) return false;
  // Qt tries each platform of the list in turn and gives up only after the last.
  for (std::string_view rest = qtQpaPlatform; !rest.empty();) {
    const auto semicolon = rest.find(';');
    const std::string_view platform = rest.substr(0, semicolon);
    // Anything after a colon is the platform's options, as in "wayland:nodecorations".
    if (!platform.empty() && !IsWaylandPlatform(platform.substr(0, platform.find(':')))) return false;
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
  }
  return true;
}

bool ChooseQtPlatform() {
  const std::string asked = Variable("QT_QPA_PLATFORM");
  if (NamesOnlyWayland(asked) && !WaylandPluginInstalled()) {
    std::fprintf(stderr,
                 "tunelet: QT_QPA_PLATFORM=%s asks for Qt's Wayland platform, which is not installed (Debian "
                 "package qt6-wayland); QT_QPA_PLATFORM='wayland;xcb' falls back to X\n",
                 asked.c_str());
    return false;
  }
  const std::string platform =
      ChosenPlatform({asked, Variable("WAYLAND_DISPLAY"), Variable("XDG_SESSION_TYPE"), Variable("DISPLAY")});
  if (!platform.empty()) ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  // On X, every repaint through shared memory waits for a completion event from the server: two more
  // wake-ups for each position tick. The window is 224 x 95, so its few changed pixels cost nothing
  // over the socket.
  ::setenv("QT_XCB_NO_MITSHM", "1", 0);
  return true;
}

}  // namespace tunelet::window
