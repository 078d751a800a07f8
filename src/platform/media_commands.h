// The one call through which the player speaks to the media device: a command text in, a result code
// out, and for status queries a reply in a buffer the caller supplies.
//
// Threads: the player calls it from the window's event thread only.
#pragma once

#include <cstddef>
#include <string_view>

namespace tunelet::platform {

class MediaCommands {
 public:
  virtual ~MediaCommands() = default;

  // Runs `command`. A status query writes its reply into reply[0..replyLength), NUL-terminated within
  // it; a failed command leaves the buffer untouched. Returns the device's result code, 0 on success.
  virtual int SendString(std::string_view command, char* reply, std::size_t replyLength) = 0;
};

// The media device of this process.
MediaCommands& SystemMediaCommands();

}  // namespace tunelet::platform
