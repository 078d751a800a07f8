// Whole numbers written into a file's bytes, for tests that patch a field: the counterpart of the
// readers in media/byte_order.h. `at` must leave room for `width` bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tunelet::testing {

inline void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutBe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace tunelet::testing
