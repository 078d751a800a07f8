// Long MP3 files made in a moment from a short encode: its audio frames repeated, behind its Xing or Info
// tag set for the whole (frame count, byte count and table of contents, as an encoder writes them), so
// that no test encodes hours of audio.
#pragma once

#include <cstdint>
#include <vector>

namespace tunelet::testing {

// `encoded` (an MP3 file with an ID3v2 tag or none, then a Xing or Info frame, then audio frames) with its
// audio frames `times` over. With `keepTag` false the tag's frame is left out, so that the file is
// indexed by a scan of every frame and its frames keep their places. Throws std::runtime_error when
// `encoded` is not laid out so.
std::vector<std::uint8_t> RepeatedMp3(const std::vector<std::uint8_t>& encoded, int times,
                                      bool keepTag = true);

}  // namespace tunelet::testing
