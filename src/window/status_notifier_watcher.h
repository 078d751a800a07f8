// Where a StatusNotifierItem panel's watcher is found on the session bus: the names both the late
// panel's watch and our own item's registration use.
#pragma once

namespace tunelet::window {

inline constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

}  // namespace tunelet::window
