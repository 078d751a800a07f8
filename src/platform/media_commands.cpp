#include "platform/media_commands.h"

#include "media/device.h"

namespace tunelet::platform {
namespace {

class DeviceMediaCommands final : public MediaCommands {
 public:
  int SendString(std::string_view command, char* reply, std::size_t replyLength) override {
    return static_cast<int>(media::Device::Instance().Send(command, reply, replyLength));
  }
};

}  // namespace

MediaCommands& SystemMediaCommands() {
  static DeviceMediaCommands commands;
  return commands;
}

}  // namespace tunelet::platform
