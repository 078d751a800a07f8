// Device replies turned into the player's numbers.
#include "player/reply_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "player/failure.h"

namespace tunelet::player {
namespace {

struct NumberCase {
  const char* reply;
  std::int32_t value;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.reply << '"'; }
};

class Length : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Length, ConvertsTheReplyWithPointZero) {
  EXPECT_EQ(LengthFromReply(GetParam().reply), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Length,
    ::testing::Values(NumberCase{"5000", 5000}, NumberCase{"0", 0}, NumberCase{"", 0}, NumberCase{"-", 0},
                      NumberCase{"+7", 7}, NumberCase{"-12", -12}, NumberCase{"007", 7},
                      NumberCase{" 42", 42},
                      // beyond 32 bits: held at the nearer end
                      NumberCase{"2147483647", 2147483647}, NumberCase{"2147483648", 2147483647},
                      NumberCase{"99999999999999", 2147483647}, NumberCase{"-2147483648", -2147483647 - 1},
                      NumberCase{"-2147483649", -2147483647 - 1},
                      NumberCase{"-99999999999999", -2147483647 - 1}, NumberCase{"0000000000005000", 5000}));

class LengthMismatch : public ::testing::TestWithParam<const char*> {};

TEST_P(LengthMismatch, FailsWithTypeMismatch) {
  try {
    LengthFromReply(GetParam());
    ADD_FAILURE() << "no failure for \"" << GetParam() << '"';
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::kTypeMismatch);
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, LengthMismatch,
                         ::testing::Values("abc", "12abc", ".", "1.2.3", "--1", "1 2", "stopped", "0x10",
                                           "1e3", "12 ",
                                           // a point of its own and the appended ".0" make two
                                           "2.5", "3.5", "0.5", "1.5", "2.51", "2.4999", "-2.5", "-3.5", "5.",
                                           ".5", ".6", "2147483647.5"));

class Position : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Position, TakesTheLeadingNumber) { EXPECT_EQ(PositionFromReply(GetParam().reply), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Replies, Position,
                         ::testing::Values(NumberCase{"1520", 1520}, NumberCase{"", 0}, NumberCase{"-", 0},
                                           NumberCase{"12abc", 12}, NumberCase{"abc", 0}, NumberCase{".", 0},
                                           NumberCase{"1.2.3", 1}, NumberCase{"-7", -7}, NumberCase{" 9", 9},
                                           NumberCase{"2.5", 2}, NumberCase{"3.5", 4}, NumberCase{"3.5x", 4},
                                           NumberCase{"0.5000001", 1}, NumberCase{"-0.5", 0},
                                           NumberCase{"2147483648", 2147483647},
                                           NumberCase{"123456789012345", 2147483647},
                                           NumberCase{"-2147483649", -2147483647 - 1}));

}  // namespace
}  // namespace tunelet::player
