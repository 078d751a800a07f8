// Placeholder until the device lands: every command fails as unknown.
#include "media/device.h"

namespace tunelet::media {

struct Device::Impl {};

Device::Device(SinkFactory) : impl_(std::make_unique<Impl>()) {}
Device::~Device() = default;

Result Device::Send(std::string_view, char*, std::size_t) { return Result::kUnknownCommand; }

Device& Device::Instance() {
  static Device device;
  return device;
}

std::unique_ptr<Sink> MakeSinkFromEnvironment(Result& error) {
  error = Result::kNoAudioOutput;
  return nullptr;
}

}  // namespace tunelet::media
