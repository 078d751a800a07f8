// Turning the device's trimmed replies into the player's 32-bit numbers. Both round halves to even
// and hold a number beyond the 32-bit range at the nearer end of it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tunelet::player {

// The length reply with ".0" appended, as a number: the empty reply is 0. A reply that does not
// make a decimal number so (optional sign, digits, then the ".0") throws Failure(kTypeMismatch).
std::int32_t LengthFromReply(std::string_view reply);

// The leading decimal number of the position reply (optional sign, digits, optional fraction; it ends
// at the first other character); 0 when there is none.
std::int32_t PositionFromReply(std::string_view reply);

}  // namespace tunelet::player
