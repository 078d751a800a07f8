// Whole numbers read from file bytes: MPEG audio headers are big-endian, RIFF chunks little-endian.
#pragma once

#include <cstdint>

namespace tunelet::media {

inline std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

inline std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// RF64's sizes: read as signed, so that a size past 2^63 shows as negative and is refused.
inline std::int64_t Le64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32));
}

}  // namespace tunelet::media
