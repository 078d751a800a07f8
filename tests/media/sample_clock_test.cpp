// Placing demuxed frames by count and timestamp, and starting a seek's decode early enough.
#include "media/sample_clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tunelet::media {
namespace {

constexpr std::int64_t kFrame = 2048;  // samples in one frame of the codec
constexpr std::int64_t kResync = 22050;
constexpr std::int64_t kNone = -1;  // a frame without a timestamp

struct PlaceCase {
  std::string name;
  bool coarse;
  std::vector<std::int64_t> stamps;     // each frame's timestamp in samples, or kNone
  std::vector<std::int64_t> positions;  // where each frame is placed
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class SampleClockPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SampleClockPlaces, EachFrame) {
  const PlaceCase& c = GetParam();
  SampleClock clock(kResync, c.coarse);
  // The stream starts at 0 and states 10 s at 44.1 kHz; 5 s of slack either side.
  clock.SetBounds(-220500, 441000 + 220500, 441000);
  std::vector<std::int64_t> placed;
  for (std::int64_t stamp : c.stamps) {
    placed.push_back(clock.Place(stamp == kNone ? std::nullopt : std::optional(stamp), kFrame));
  }
  EXPECT_EQ(placed, c.positions);
}

INSTANTIATE_TEST_SUITE_P(
    Demuxed, SampleClockPlaces,
    ::testing::Values(
        PlaceCase{"counted_from_the_first_timestamp", false, {4096, 6100, 8200}, {4096, 6144, 8192}},
        PlaceCase{"no_timestamp_counts_from_0", false, {kNone, kNone}, {0, 2048}},
        PlaceCase{"one_bad_timestamp_moves_nothing", false, {0, 300000, 4096}, {0, 2048, 4096}},
        PlaceCase{"a_gap_counts_once_the_next_frame_agrees",
                  false,
                  {0, 100000, 102048, 104096},
                  {0, 2048, 102048, 104096}},
        PlaceCase{"a_gap_never_lands_past_the_stated_end", false, {0, 500000, 502048}, {0, 2048, 4096}},
        PlaceCase{"an_implausible_first_frame_reads_as_past_the_end", false, {999999999}, {661500}},
        PlaceCase{"coarse_timestamps_snap_to_the_frame_grid", true, {4100, 6150}, {4096, 6144}}),
    [](const auto& info) { return info.param.name; });

TEST(SampleClock, AFramePlacedByOtherMeansGoesOnCounting) {
  SampleClock clock(kResync, false);
  clock.Place(0, kFrame);
  EXPECT_EQ(clock.PlaceAt(50000, kFrame), 50000);
  EXPECT_EQ(clock.Place(52100, kFrame), 52048);
  clock.Unanchor();
  EXPECT_EQ(clock.Place(90000, kFrame), 90000) << "after a seek the timestamp places the count";
}

// A demuxer over frames on a grid of kFrame samples, whose seek lands `late` samples after where it
// was asked to (an index that points too far on); the start is frame 0 of the output at `skip`.
struct SeekCase {
  std::string name;
  std::int64_t target;
  std::int64_t late;
  bool byTimestamp = true;
  std::vector<std::int64_t> asked;  // where each decode was asked to start (kFromStart: the start)
};
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

constexpr int kRate = 44100;
constexpr std::int64_t kSkip = 1024;
constexpr std::int64_t kLead = kRate / 5;  // 0.2 s

class SeekStart : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekStart, PrimesTheCodecBeforeTheTarget) {
  const SeekCase& c = GetParam();
  std::vector<std::int64_t> asked;
  std::optional<FirstFrame> accepted;
  const bool started = StartDecodeBefore(c.target, kSkip, kRate, c.byTimestamp, [&](std::int64_t from) {
    asked.push_back(from);
    const std::int64_t landed = from == kFromStart ? kSkip : from + c.late;
    accepted = FirstFrame{kSkip + (landed - kSkip) / kFrame * kFrame, kFrame};
    return accepted;
  });
  ASSERT_TRUE(started);
  EXPECT_EQ(asked, c.asked);
  if (asked.back() != kFromStart) {
    EXPECT_LE(accepted->start + 2 * kFrame, c.target) << "two frames prime the codec before the target";
  }
}

constexpr std::int64_t kTen = 10 * kRate;

INSTANTIATE_TEST_SUITE_P(
    Demuxed, SeekStart,
    ::testing::Values(
        // One decode, from 0.2 s before the target: not from the start.
        SeekCase{"lands_where_asked", kTen, 0, true, {kTen - kLead}},
        // Landing late, the first frame would start after the target: an earlier start each time.
        SeekCase{
            "lands_late", kTen, kRate * 35 / 100, true, {kTen - kLead, kTen - 2 * kLead, kTen - 4 * kLead}},
        SeekCase{"near_the_start", kSkip + kLead, 0, true, {kFromStart}},
        SeekCase{"never_primed_ends_at_the_start",
                 kTen,
                 20 * kRate,
                 true,
                 {kTen - kLead, kTen - 2 * kLead, kTen - 4 * kLead, kTen - 8 * kLead, kTen - 16 * kLead,
                  kFromStart}},
        SeekCase{"no_timestamps_to_seek_by", kTen, 0, false, {kFromStart}}),
    [](const auto& info) { return info.param.name; });

TEST(SeekStart, FailsWhenNothingDecodes) {
  int asked = 0;
  EXPECT_FALSE(StartDecodeBefore(kTen, kSkip, kRate, true, [&asked](std::int64_t) {
    ++asked;
    return std::optional<FirstFrame>();
  }));
  EXPECT_EQ(asked, 6);
}

}  // namespace
}  // namespace tunelet::media
