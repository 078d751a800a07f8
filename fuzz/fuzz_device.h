// What the fuzz targets drive: a device whose aliases play into an unpaced sink that only counts, so a
// fuzzed file plays as fast as it decodes and nothing it produces is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "media/device.h"

namespace tunelet::fuzz {

class FuzzDevice {
 public:
  FuzzDevice();

  // Sends `command`; a status reply lands in `reply` when given.
  media::Result Send(std::string_view command, std::string* reply = nullptr);

  // Plays `alias` from where it stands until it stops by itself or `frameBound` more frames have been
  // written. Traps when the device breaks its own promises (position past the length).
  void PlayUntilStopped(std::string_view alias, std::int64_t frameBound);

  std::int64_t FramesWritten() const { return frames_.load(); }
  media::Device& device() { return device_; }

 private:
  std::atomic<std::int64_t> frames_{0};
  media::Device device_;
};

// Writes `bytes` to `name` in a folder of this process, made on first use and removed at exit; returns
// the path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

}  // namespace tunelet::fuzz
