// The device against a sound server that goes wrong, for TUNELET_AUDIO=auto and pulse: absent, killed
// in the middle of playback, stopped (SIGSTOP, as a wedged or swapped-out server looks) before the open
// or in the middle of playback, and a socket that takes connections and never answers. Every command
// answers; an unreachable server pauses the alias where it was heard, a stalled one leaves the mode as
// it was and the position still, and sound comes back by itself when it answers again. Each test stops
// or kills only a server of its own. A command that takes over 1 s fails; sanitizer builds skip these.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "media/device.h"
#include "support/black_hole_socket.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;

// The most the heard position may move in a second while the server is stopped, once the position has
// found the server silent (within the server's time to answer a renewal of its timing, 1.1 s).
constexpr int kStillMs = 50;
constexpr auto kFindsTheServerSilent = std::chrono::milliseconds(1200);

class SoundServerFaultTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "freeze checks need real time";
    if (!testing::RunTestServer())
      TUNELET_SKIP_WITHOUT_REAL_SOUND("no PulseAudio for this run (scripts/test starts one)");
    audio_.emplace("TUNELET_AUDIO", GetParam());
    testing::WavFixture tone;
    tone.frames = 44100 * 6;
    tone.frequency = 440;
    testing::WriteWav(dir_ / "tone.wav", tone);
  }

  // Every command is timed: a frozen window is a command that does not answer.
  Result Send(const std::string& command, char* reply = nullptr, std::size_t size = 0) {
    const auto start = std::chrono::steady_clock::now();
    const Result result = device_->Send(command, reply, size);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << command << " did not answer";
    return result;
  }
  std::string Status(const std::string& item) {
    char reply[32] = {};
    return Send("status a " + item, reply, sizeof reply) == Result::kSuccess ? reply : "";
  }
  int Position() { return std::atoi(Status("position").c_str()); }
  bool WaitForMode(const std::string& mode, std::chrono::milliseconds timeout = 5s) {
    return testing::WaitFor([&] { return Status("mode") == mode; }, timeout);
  }
  bool WaitForPosition(int ms, std::chrono::milliseconds timeout = 5s) {
    return testing::WaitFor([&] { return Position() >= ms; }, timeout);
  }
  void Open() { ASSERT_EQ(Send("open \"" + (dir_ / "tone.wav").string() + "\" alias a"), Result::kSuccess); }
  void OpenAndPlay() {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(Send("play a"), Result::kSuccess);
    EXPECT_EQ(Status("mode"), "playing") << "play makes the mode playing at once";
  }
  // A stalled server: the mode stays, the position stands still, and every command still answers.
  void ExpectStalled(const std::string& mode) {
    const auto until = std::chrono::steady_clock::now() + kFindsTheServerSilent;
    while (std::chrono::steady_clock::now() < until) {
      Position();  // polled as the window does, ten times a second
      std::this_thread::sleep_for(100ms);
    }
    const int before = Position();
    std::this_thread::sleep_for(1s);
    const int after = Position();
    EXPECT_LE(after - before, kStillMs) << "the position ran on while nothing was heard";
    EXPECT_EQ(Status("mode"), mode);
    EXPECT_EQ(Status("length"), "6000");
  }

  // Points every new alias at `server`, started here, for the rest of the test.
  bool UseOwn(testing::PrivatePulseServer& server) {
    if (!server.Start()) return false;
    pulseServer_.emplace("PULSE_SERVER", server.server());
    pulseSink_.emplace("PULSE_SINK", server.sink());
    return true;
  }

  testing::TempDir dir_;
  std::optional<testing::ScopedEnv> audio_;
  std::optional<testing::ScopedEnv> pulseServer_;
  std::optional<testing::ScopedEnv> pulseSink_;
  std::optional<Device> device_{std::in_place};
};

TEST_P(SoundServerFaultTest, AbsentServerPausesTheAliasAndEachPlayTriesAgain) {
  testing::ScopedEnv server("PULSE_SERVER", "unix:" + (dir_ / "no-server").string());
  ASSERT_NO_FATAL_FAILURE(Open());
  // Play makes the mode playing, and the playback thread may find the server missing before the mode
  // is read: each play ends paused.
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("paused", 3s));
  EXPECT_EQ(Position(), 0);
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  ASSERT_TRUE(WaitForMode("paused", 3s));
  EXPECT_EQ(Send("seek a to 1000"), Result::kSuccess);
  EXPECT_EQ(Position(), 1000);
  EXPECT_EQ(Send("close a"), Result::kSuccess);
}

TEST_P(SoundServerFaultTest, KilledServerPausesWhereItWasHeardAndPlayAfterARestartSounds) {
  testing::PrivatePulseServer server;
  ASSERT_TRUE(UseOwn(server));
  OpenAndPlay();
  ASSERT_TRUE(WaitForPosition(300));
  server.Kill();
  ASSERT_TRUE(WaitForMode("paused", 3s));
  const int frozen = Position();
  EXPECT_GE(frozen, 300);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Position(), frozen);

  ASSERT_TRUE(server.Start());
  ASSERT_EQ(Send("play a"), Result::kSuccess);
  EXPECT_TRUE(WaitForPosition(frozen + 300)) << "no sound after the restart";
  EXPECT_EQ(Send("close a"), Result::kSuccess);
}

TEST_P(SoundServerFaultTest, ServerStoppedAtOpenStallsAndSoundStartsWhenItGoesOn) {
  testing::PrivatePulseServer server;
  ASSERT_TRUE(UseOwn(server));
  server.Stop();
  OpenAndPlay();
  ExpectStalled("playing");
  EXPECT_EQ(Position(), 0);
  server.Continue();
  EXPECT_TRUE(WaitForPosition(300)) << "sound did not start by itself";
  EXPECT_EQ(Send("close a"), Result::kSuccess);
}

TEST_P(SoundServerFaultTest, ServerStoppedInPlaybackStallsAndSoundGoesOnWhenItGoesOn) {
  testing::PrivatePulseServer server;
  ASSERT_TRUE(UseOwn(server));
  OpenAndPlay();
  ASSERT_TRUE(WaitForPosition(300));
  server.Stop();
  ExpectStalled("playing");
  // Pause and play reach the server once it answers; neither waits for it.
  EXPECT_EQ(Send("pause a"), Result::kSuccess);
  EXPECT_EQ(Send("play a"), Result::kSuccess);
  const int stalledAt = Position();
  server.Continue();
  EXPECT_TRUE(WaitForPosition(stalledAt + 300)) << "sound did not go on by itself";
  EXPECT_EQ(Send("close a"), Result::kSuccess);
}

TEST_P(SoundServerFaultTest, SocketThatNeverAnswersStallsEveryCommandAnswers) {
  testing::BlackHoleSocket hole(dir_ / "hole");
  ASSERT_TRUE(hole.listening());
  testing::ScopedEnv server("PULSE_SERVER", "unix:" + (dir_ / "hole").string());
  OpenAndPlay();
  ExpectStalled("playing");
  EXPECT_EQ(Position(), 0);
  EXPECT_EQ(Send("pause a"), Result::kSuccess);
  EXPECT_EQ(Send("seek a to 2000"), Result::kSuccess);
  EXPECT_EQ(Position(), 2000);
  EXPECT_EQ(Send("play a"), Result::kSuccess);
  EXPECT_EQ(Send("stop a"), Result::kSuccess);
  EXPECT_EQ(Send("close a"), Result::kSuccess);
  // A second alias on the same socket opens and closes as quickly.
  OpenAndPlay();
  const auto start = std::chrono::steady_clock::now();
  device_.reset();  // as at exit: closes every alias
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the device's end waited on the socket";
}

INSTANTIATE_TEST_SUITE_P(Settings, SoundServerFaultTest, ::testing::Values("auto", "pulse"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tunelet::media
