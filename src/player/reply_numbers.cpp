#include "player/reply_numbers.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "player/failure.h"

namespace tunelet::player {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as written, so that rounding is exact whatever its size.
struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
};

// Reads [blanks] [sign] [digits] [. digits] from the start of `text`; `end` is where it stopped.
Decimal ReadLeading(std::string_view text, std::size_t& end) {
  Decimal number;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
  const std::size_t wholeStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  number.whole = text.substr(wholeStart, i - wholeStart);
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    number.fraction = text.substr(fractionStart, i - fractionStart);
    // A lone point is no number; leave it unread.
    if (number.whole.empty() && number.fraction.empty()) i = fractionStart - 1;
  }
  end = i;
  return number;
}

std::int32_t RoundHalfEvenClamped(const Decimal& number) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::string_view whole = number.whole;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (whole.size() > 10)
    return number.negative ? static_cast<std::int32_t>(kMin) : static_cast<std::int32_t>(kMax);

  std::int64_t magnitude = 0;
  for (char c : whole) magnitude = magnitude * 10 + (c - '0');
  if (!number.fraction.empty()) {
    const char first = number.fraction.front();
    const bool beyondHalf = number.fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
    if (first > '5' || (first == '5' && (beyondHalf || magnitude % 2 == 1))) ++magnitude;
  }
  const std::int64_t value = number.negative ? -magnitude : magnitude;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t LengthFromReply(std::string_view reply) {
  // The appended ".0" makes a bare sign or an empty reply read as zero, and a reply that has a point
  // of its own no number at all; so does anything left over after the number.
  const std::string text = std::string(reply) + ".0";
  std::size_t end = 0;
  const Decimal number = ReadLeading(text, end);
  if (end != text.size()) throw Failure(FailureCode::kTypeMismatch);
  return RoundHalfEvenClamped(number);
}

std::int32_t PositionFromReply(std::string_view reply) {
  std::size_t end = 0;
  return RoundHalfEvenClamped(ReadLeading(reply, end));
}

}  // namespace tunelet::player
