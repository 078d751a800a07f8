// The ALSA sink's heard count as a table: each row is what the sink learnt from a device, step by step,
// and the heard count after each step. The rate is 1000 frames a second, so a millisecond is a frame.
#include "media/alsa_heard_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 1000;
constexpr std::int64_t kBuffer = 1000;
constexpr std::int64_t kPeriod = 100;
constexpr std::int64_t kDelayFailed = -1;

enum class Op {
  kWrite,     // the device took `frames` of sound (no look)
  kEnd,       // the end of the data, then a look while running, the device holding `frames`
  kPad,       // the sink writes the silence due while the device has `frames` of room
  kRun,       // a look while running, the device holding `frames` (kDelayFailed: snd_pcm_delay failed)
  kStill,     // a look while not started or paused
  kUnderrun,  // a look after the device ran dry
  kPause,     // the sink pauses: a look with play off
  kPlay,      // the sink plays again (a resume)
  kDrop,      // a Drop, then a look at the prepared device
  kDiscard,   // a pause the device cannot make: it throws away what it holds
  kLose,      // the device is gone
  kClock,     // no look: only PlayedFrames, `ms` later
};

struct Step {
  Op op;
  std::int64_t frames = 0;
  int ms = 0;               // the clock moves on this much before the step
  std::int64_t heard = 0;   // Heard() after the step
  std::int64_t played = 0;  // PlayedFrames() after it
  std::int64_t padded = 0;  // kPad: the silence written
};

struct Row {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class Runner {
 public:
  Runner() { count_.SetDevice(kBuffer, kPeriod); }

  void Run(const Step& step) {
    now_ += std::chrono::milliseconds(step.ms);
    std::int64_t padded = 0;
    switch (step.op) {
      case Op::kWrite:
        count_.Wrote(step.frames);
        break;
      case Op::kEnd:
        count_.BeginEnd(now_);
        Look(AlsaLook::kRunning, step.frames);
        break;
      case Op::kPad:
        for (std::int64_t room = step.frames; count_.WantsSilence() && room > 0;) {
          const std::int64_t frames = count_.SilenceDue(room);
          EXPECT_LE(frames, kPeriod) << "one write of silence at a time";
          count_.WroteSilence(frames);
          padded += frames;
          room -= frames;
        }
        EXPECT_EQ(padded, step.padded) << "silence written";
        break;
      case Op::kRun:
        Look(AlsaLook::kRunning,
             step.frames == kDelayFailed ? std::nullopt : std::optional<std::int64_t>(step.frames));
        break;
      case Op::kStill:
        Look(AlsaLook::kStill, std::nullopt);
        break;
      case Op::kUnderrun:
        Look(AlsaLook::kUnderrun, std::nullopt);
        break;
      case Op::kPause:
        playing_ = false;
        Look(AlsaLook::kStill, std::nullopt);
        break;
      case Op::kPlay:
        playing_ = true;
        count_.Resumed(now_);
        break;
      case Op::kDrop:
        count_.Forget();
        Look(AlsaLook::kStill, std::nullopt);
        break;
      case Op::kDiscard:
        count_.KeepOnlyHeard();
        Look(AlsaLook::kStill, std::nullopt);
        break;
      case Op::kLose:
        count_.Lost();
        Look(AlsaLook::kNoDevice, std::nullopt);
        break;
      case Op::kClock:
        break;
    }
  }

  std::int64_t Heard() const { return count_.Heard(); }
  std::int64_t Played() { return count_.PlayedFrames(now_); }

 private:
  void Look(AlsaLook look, std::optional<std::int64_t> delay) {
    count_.Look(look, delay, playing_, kRate, now_);
  }

  AlsaHeardCount count_;
  AlsaHeardCount::Clock::time_point now_{};
  bool playing_ = true;
};

class AlsaHeardCountTest : public ::testing::TestWithParam<Row> {};

TEST_P(AlsaHeardCountTest, CountsWhatTheDevicePlayed) {
  Runner runner;
  const auto& steps = GetParam().steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    runner.Run(steps[i]);
    EXPECT_EQ(runner.Heard(), steps[i].heard);
    EXPECT_EQ(runner.Played(), steps[i].played);
  }
}

const Row kRows[] = {
    // What the device no longer holds, carried on by the clock between looks, never backwards.
    {"TheClockCarriesTheCountBetweenLooks",
     {{Op::kWrite, 500, 0, 0, 0},
      {Op::kRun, 400, 100, 100, 100},
      {Op::kClock, 0, 50, 100, 150},
      {Op::kRun, 380, 0, 120, 150},
      {Op::kRun, kDelayFailed, 30, 120, 150},
      {Op::kRun, 300, 50, 200, 200}}},
    // Paused, the clock stops; the device's delay then says nothing more.
    {"APauseHoldsTheCountStill",
     {{Op::kWrite, 500, 0, 0, 0},
      {Op::kRun, 300, 0, 200, 200},
      {Op::kPause, 0, 0, 200, 200},
      {Op::kClock, 0, 500, 200, 200},
      {Op::kPlay, 0, 0, 200, 200},
      {Op::kRun, 250, 50, 250, 250}}},
    {"AnUnderrunPlayedEverything", {{Op::kWrite, 500, 0, 0, 0}, {Op::kUnderrun, 0, 10, 500, 500}}},
    // A Drop counts from 0 again, and nothing from before it is reported.
    {"ADropStartsAgainFrom0",
     {{Op::kWrite, 500, 0, 0, 0},
      {Op::kRun, 200, 0, 300, 300},
      {Op::kDrop, 0, 0, 0, 0},
      {Op::kWrite, 100, 0, 0, 0},
      {Op::kRun, 50, 50, 50, 50}}},
    // What was written less what the device held at the last look.
    {"ALostDeviceHeardWhatItNoLongerHeld",
     {{Op::kWrite, 500, 0, 0, 0},
      {Op::kRun, 300, 0, 200, 200},
      {Op::kWrite, 100, 0, 200, 200},
      {Op::kLose, 0, 0, 300, 300}}},
    {"APauseThatLosesTheBufferKeepsTheHeard",
     {{Op::kWrite, 500, 0, 0, 0},
      {Op::kRun, 300, 0, 200, 200},
      {Op::kDiscard, 0, 0, 200, 200},
      {Op::kWrite, 100, 0, 200, 200},
      {Op::kRun, 50, 0, 250, 250}}},
    // At the end a whole buffer of silence follows, as the room allows: a device whose start threshold is
    // more than a period plays the last frames only once that much is queued. The silence is not
    // counted, nor is sound written after it.
    {"TheEndIsPaddedWithABufferOfSilence",
     {{Op::kWrite, 300, 0, 0, 0},
      {Op::kRun, 300, 0, 0, 0},
      {Op::kEnd, 300, 0, 0, 0},
      {Op::kPad, 400, 0, 0, 0, 400},
      {Op::kRun, 700, 0, 0, 0},
      {Op::kPad, 700, 0, 0, 0, 600},
      {Op::kPad, 700, 0, 0, 0, 0},
      {Op::kRun, 1300, 0, 0, 0},
      {Op::kRun, 650, 350, 300, 300},
      {Op::kWrite, 200, 0, 300, 300},
      {Op::kRun, 100, 100, 400, 400}}},
    // The clock stops a frame short of an end not yet heard; once the device has made no progress for
    // 2 s since the end or the last resume, the rest counts as heard.
    {"ADeviceThatStopsMakingProgress",
     {{Op::kWrite, 300, 0, 0, 0},
      {Op::kRun, 300, 0, 0, 0},
      {Op::kEnd, 300, 0, 0, 0},
      {Op::kClock, 0, 1000, 0, 299},
      {Op::kPause, 0, 500, 0, 299},
      {Op::kPlay, 0, 1000, 0, 299},
      {Op::kRun, 300, 1999, 0, 299},
      {Op::kRun, 300, 1, 300, 300}}},
    // Heard at the end: the silence still due is not written.
    {"AnEndAlreadyHeardWantsNoSilence",
     {{Op::kWrite, 300, 0, 0, 0},
      {Op::kRun, 0, 0, 300, 300},
      {Op::kEnd, 0, 0, 300, 300},
      {Op::kPad, 500, 0, 300, 300, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, AlsaHeardCountTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tunelet::media
