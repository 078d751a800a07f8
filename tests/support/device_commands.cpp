#include "support/device_commands.h"

#include <gtest/gtest.h>

namespace tunelet::testing {

media::Result SendCommand(media::Device& device, const std::string& command, std::string* reply) {
  char buffer[32] = {};
  const media::Result result = device.Send(command, buffer, sizeof buffer);
  if (reply) *reply = buffer;
  return result;
}

std::int64_t CommandNumber(media::Device& device, const std::string& command) {
  std::string reply;
  EXPECT_EQ(SendCommand(device, command, &reply), media::Result::kSuccess) << command;
  return reply.empty() ? -1 : std::stoll(reply);
}

}  // namespace tunelet::testing
