// Opens each input as a file of one type (TUNELET_FUZZ_LAYOUT), plays it to its end, seeks into its
// middle and plays again, then closes it: no input may crash, hang or leak the device.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "file_layouts.h"
#include "fuzz_device.h"

namespace {

// 30 s of audio: enough to reach any corruption a small input holds, short enough that a file claiming
// hours (a MIDI tempo of a minute per beat) does not stall the run.
constexpr std::int64_t kFrameBound = 30 * 44100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tunelet::media::Result;
  static const tunelet::fuzz::FileLayout* layout = tunelet::fuzz::FindFileLayout(TUNELET_FUZZ_LAYOUT);
  const std::string path = tunelet::fuzz::WriteScratchFile(
      "input.bin", tunelet::fuzz::SpliceMarks(*layout, {reinterpret_cast<const char*>(data), size}));

  tunelet::fuzz::FuzzDevice device;
  if (device.Send("open \"" + path + "\" alias f") != Result::kSuccess) return 0;
  device.PlayUntilStopped("f", kFrameBound);
  std::string length;
  if (device.Send("status f length", &length) == Result::kSuccess) {
    device.Send("seek f to " + std::to_string(std::strtoll(length.c_str(), nullptr, 10) / 2));
    device.PlayUntilStopped("f", kFrameBound);
  }
  device.Send("pause f");
  device.Send("seek f to end");
  device.Send("play f");
  device.Send("close f");
  return 0;
}
