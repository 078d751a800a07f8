// The notification-area icon of the player window: present from form load to the confirmed exit.
// The default adds and removes nothing, for systems and tests without a notification area.
//
// Threads: the window's event thread only.
#pragma once

namespace tunelet::platform {

class NotificationArea {
 public:
  virtual ~NotificationArea() = default;

  // Form load, before Reset: the icon appears with the window's image.
  virtual void Add() {}
  // The confirmed exit, after the device is stopped and closed: the icon goes away.
  virtual void Remove() {}
};

}  // namespace tunelet::platform
