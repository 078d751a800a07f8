// Driving a Device by its command texts, as the window does, for tests that read its answers.
#pragma once

#include <cstdint>
#include <string>

#include "media/device.h"

namespace tunelet::testing {

// Sends `command`; `reply`, when given, gets the answer text.
media::Result SendCommand(media::Device& device, const std::string& command, std::string* reply = nullptr);

// The number `command` answers (a length or a position); -1, and a test failure, when it answers none.
std::int64_t CommandNumber(media::Device& device, const std::string& command);

}  // namespace tunelet::testing
