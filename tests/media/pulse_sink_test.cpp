// The PulseAudio sink against the run's private server, on its own and through the device: the shared
// audible scenarios (checked in a recording of a null sink's monitor), files heard for their length, the
// position against the recording, and a server that dies in the middle of playback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/device.h"
#include "media/sink.h"
#include "support/ffmpeg_fixtures.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/sink_feeder.h"
#include "support/sink_scenarios.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;
using testing::SinkFrames;

std::unique_ptr<Sink> MakeSink() {
  Result error = Result::kSuccess;
  auto sink = MakePulseSink("", testing::kFeedRate, error);
  EXPECT_NE(sink, nullptr) << ResultText(error);
  return sink;
}

class PulseSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    if (!server)
      TUNELET_SKIP_WITHOUT_REAL_SOUND("no private PulseAudio server for this run (scripts/test starts one)");
    server_ = *server;
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

class PulseSinkScenarioTest : public PulseSinkTest,
                              public ::testing::WithParamInterface<testing::SinkScenario> {};

TEST_P(PulseSinkScenarioTest, Plays) { GetParam().run(MakeSink, server_, dir_.path()); }

INSTANTIATE_TEST_SUITE_P(Audible, PulseSinkScenarioTest, ::testing::ValuesIn(testing::RealSinkScenarios()),
                         [](const auto& info) { return info.param.name; });

// A second server of the test's own is killed in the middle of playback and started again.
TEST_F(PulseSinkTest, LostServerNeverHangsAndPlayConnectsAgain) {
  testing::LoseTheServerDuringPlayback(MakeSink);
}

// The sink is made at once, and its first writes report the refused connection as a lost output.
TEST_F(PulseSinkTest, NoServerIsALostOutput) {
  testing::ScopedEnv pulse_server("PULSE_SERVER", "unix:" + (dir_ / "no-such-socket").string());
  Result error = Result::kSuccess;
  auto sink = MakePulseSink("", testing::kFeedRate, error);
  ASSERT_NE(sink, nullptr);
  const float frames[2 * 64] = {};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::int64_t taken = 0;
  while ((taken = sink->Write(frames, 64)) == 0 && std::chrono::steady_clock::now() < deadline) {
    sink->Wait(10ms);
  }
  EXPECT_EQ(taken, -1);
  EXPECT_EQ(sink->PlayedFrames(), 0);
}

// Through the device, as the player uses it: files are heard, pause is heard, the position agrees with
// the recording, and a dying server leaves the alias paused with commands still answering.
class PulseDeviceTest : public PulseSinkTest {
 protected:
  std::string Status(Device& device, const std::string& what) {
    char reply[32] = {};
    if (device.Send("status a " + what, reply, sizeof reply) != Result::kSuccess) return {};
    return reply;
  }

  // Polls `status a mode` until it reads `mode`; false at the timeout.
  bool WaitForMode(Device& device, const std::string& mode, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Status(device, "mode") != mode) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Polls `status a position` until it reaches `ms`; false at the timeout.
  bool WaitForPosition(Device& device, int ms, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::atoi(Status(device, "position").c_str()) < ms) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::filesystem::path ToneWav(double seconds, const std::string& name = "tone.wav") {
    testing::WavFixture fixture;
    fixture.frames = SinkFrames(seconds);
    fixture.frequency = 440;
    WriteWav(dir_ / name, fixture);
    return dir_ / name;
  }

  Result Open(Device& device, const std::filesystem::path& path) {
    return device.Send("open \"" + path.string() + "\" alias a", nullptr, 0);
  }
};

struct FileCase {
  const char* name;
  bool mp3;
};

void PrintTo(const FileCase& file, std::ostream* out) { *out << file.name; }

class PulseDeviceFileTest : public PulseDeviceTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PulseDeviceFileTest, FileIsHeardForItsLength) {
  std::filesystem::path file = ToneWav(1.0);
  if (GetParam().mp3) {
    testing::EncodeWithFfmpeg(file, dir_ / "tone.mp3", testing::Encoding::kMp3Cbr);
    file = dir_ / "tone.mp3";
  }
  testing::ScopedNullSink output(server_.server);
  ASSERT_TRUE(output.loaded());
  Device device(MakePulseSink);
  ASSERT_EQ(Open(device, file), Result::kSuccess);
  const int length = std::stoi(Status(device, "length"));
  testing::MonitorRecorder recorder(server_.server, output.monitor(), dir_ / "monitor.raw");
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(WaitForMode(device, "stopped", 5s));
  EXPECT_EQ(Status(device, "position"), std::to_string(length));
  std::this_thread::sleep_for(250ms);
  const testing::Recording recording = recorder.Stop();
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(testing::EstimateFrequency(recording, spans[0]), 440, 4.4);
  if (testing::TimingChecksEnabled()) {
    EXPECT_NEAR(testing::SinkMs(spans[0].frames()), length, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PulseDeviceFileTest,
                         ::testing::Values(FileCase{"Wav", false}, FileCase{"Mp3", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The position the label shows must be what was heard: compare it, while paused, with the sound the
// recorder took in before the pause.
TEST_F(PulseDeviceTest, PausedPositionAgreesWithTheRecording) {
  const std::filesystem::path file = ToneWav(1.5);
  testing::ScopedNullSink output(server_.server);
  ASSERT_TRUE(output.loaded());
  Device device(MakePulseSink);
  ASSERT_EQ(Open(device, file), Result::kSuccess);
  testing::MonitorRecorder recorder(server_.server, output.monitor(), dir_ / "monitor.raw");
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  std::this_thread::sleep_for(600ms);
  ASSERT_EQ(device.Send("pause a", nullptr, 0), Result::kSuccess);
  std::this_thread::sleep_for(200ms);
  const int at_pause = std::stoi(Status(device, "position"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(std::stoi(Status(device, "position")), at_pause) << "the position moved while paused";
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(WaitForMode(device, "stopped", 5s));
  std::this_thread::sleep_for(250ms);
  const testing::Recording recording = recorder.Stop();
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 2u) << "pause must fall silent and play must bring the sound back";
  if (testing::TimingChecksEnabled()) {
    EXPECT_NEAR(testing::SinkMs(spans[0].frames()), at_pause, 50);
    EXPECT_NEAR(testing::SinkMs(spans[0].frames() + spans[1].frames()), 1500, 100);
  }
}

// A volume control lists the stream by the file's name beside the player's name and icon: the
// stream's properties as the server lists them. A name that is not UTF-8 (as from an old archive)
// keeps what it can. Playing that works writes nothing on standard error.
TEST_F(PulseDeviceTest, TheStreamNamesTheFileAndThePlayer) {
  struct Case {
    const char* file;
    const char* shown;
  };
  const Case cases[] = {{"夜の歌 1.wav", "夜の歌 1.wav"}, {"\x96\xe9.wav", "__.wav"}};
  testing::ScopedNullSink output(server_.server);
  ASSERT_TRUE(output.loaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    testing::StderrCapture capture;
    Device device(MakePulseSink);
    ASSERT_EQ(Open(device, ToneWav(3.0, c.file)), Result::kSuccess);
    ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
    // The properties of the sink input that plays the file, once it is there.
    std::string stream;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (stream.empty() && std::chrono::steady_clock::now() < deadline) {
      const std::string list =
          testing::RunForOutput({"pactl", "list", "sink-inputs"}, {"PULSE_SERVER=" + server_.server});
      const std::size_t name = list.find(std::string("media.name = \"") + c.shown + "\"");
      if (name != std::string::npos) {
        const std::size_t start = list.rfind("Sink Input #", name);
        stream = list.substr(start, list.find("Sink Input #", name) - start);
      } else {
        std::this_thread::sleep_for(50ms);
      }
    }
    ASSERT_FALSE(stream.empty()) << "no stream shows the file's name";
    EXPECT_NE(stream.find("application.name = \"ちゅーれっと\""), std::string::npos) << stream;
    EXPECT_NE(stream.find("application.icon_name = \"tunelet\""), std::string::npos) << stream;
    EXPECT_EQ(device.Send("close a", nullptr, 0), Result::kSuccess);
    EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front();
  }
}

TEST_F(PulseDeviceTest, KilledServerLeavesTheAliasPausedAndTheNextPlayWorks) {
  const std::filesystem::path file = ToneWav(3.0);
  testing::PrivatePulseServer server;
  ASSERT_TRUE(server.Start());
  testing::ScopedEnv pulse_server("PULSE_SERVER", server.server());
  testing::ScopedEnv pulse_sink("PULSE_SINK", server.sink());
  Device device(MakePulseSink);
  ASSERT_EQ(Open(device, file), Result::kSuccess);
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(WaitForPosition(device, 300, 4s));
  server.Kill();
  ASSERT_TRUE(WaitForMode(device, "paused", 3s)) << "mode " << Status(device, "mode");
  const std::string frozen = Status(device, "position");
  EXPECT_GE(std::atoi(frozen.c_str()), 300);
  const auto start = std::chrono::steady_clock::now();
  // Play answers at once and tries again; the refused connection leaves the alias paused.
  EXPECT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  if (testing::TimingChecksEnabled()) {
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "commands must keep answering";
  }
  ASSERT_TRUE(WaitForMode(device, "paused", 3s)) << "mode " << Status(device, "mode");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Status(device, "position"), frozen);

  ASSERT_TRUE(server.Start());
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  EXPECT_EQ(Status(device, "mode"), "playing");
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::stoi(Status(device, "position")) < std::atoi(frozen.c_str()) + 300 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(std::stoi(Status(device, "position")), std::atoi(frozen.c_str()) + 300)
      << "playback did not resume";
  EXPECT_EQ(device.Send("close a", nullptr, 0), Result::kSuccess);
}

// A sink of the test's own whose latency is its own large buffer: module-pipe-sink writes into a FIFO
// that the test reads at real-time pace, so the FIFO stays full and what has been read is what was
// heard. PULSE_SINK names it for the scope.
class PacedPipeSink {
 public:
  PacedPipeSink(const std::string& server, const std::filesystem::path& fifo) : server_(server) {
    static int count = 0;
    name_ = "tunelet_pipe_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    const std::string index =
        testing::RunForOutput({"pactl", "load-module", "module-pipe-sink", "file=" + fifo.string(),
                               "sink_name=" + name_, "format=float32le", "rate=44100", "channels=2"},
                              {"PULSE_SERVER=" + server_});
    if (index.empty() || index.find_first_not_of("0123456789\n") != std::string::npos) return;
    module_ = index.substr(0, index.find('\n'));
    fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    sinkEnv_.emplace("PULSE_SINK", name_);
    reader_ = std::thread([this] { Read(); });
  }
  ~PacedPipeSink() {
    quit_ = true;
    if (reader_.joinable()) reader_.join();
    sinkEnv_.reset();
    if (!module_.empty())
      testing::RunForOutput({"pactl", "unload-module", module_}, {"PULSE_SERVER=" + server_});
    if (fd_ >= 0) ::close(fd_);
  }
  PacedPipeSink(const PacedPipeSink&) = delete;
  PacedPipeSink& operator=(const PacedPipeSink&) = delete;

  bool loaded() const { return fd_ >= 0; }

  // Milliseconds of sound read so far, from the first sample above silence.
  double HeardMs() {
    std::lock_guard lock(mutex_);
    return first_ < 0 ? 0 : testing::SinkMs(frames_ - first_);
  }

  // The latency the server reports for the sink, from `pactl list sinks`; -1 when it does not say.
  double LatencyMs() const {
    const std::string list = testing::RunForOutput({"pactl", "list", "sinks"}, {"PULSE_SERVER=" + server_});
    const std::size_t at = list.find("Name: " + name_);
    std::smatch latency;
    const std::string rest = at == std::string::npos ? "" : list.substr(at);
    if (!std::regex_search(rest, latency, std::regex("Latency: ([0-9]+) usec"))) return -1;
    return std::stod(latency[1]) / 1000;
  }

 private:
  void Read() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> buffer(2 * 4096);
    std::int64_t read = 0;
    while (!quit_) {
      const auto due = testing::SinkFrames(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      while (read < due) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(due - read, 4096));
        const ssize_t got = ::read(fd_, buffer.data(), want * 2 * sizeof(float));
        if (got <= 0) {
          read = due;  // nothing there: the sink is idle, and silence is what is heard
          break;
        }
        const auto frames = static_cast<std::int64_t>(got) / static_cast<std::int64_t>(2 * sizeof(float));
        std::lock_guard lock(mutex_);
        for (std::int64_t f = 0; f < frames && first_ < 0; ++f) {
          if (std::abs(buffer[2 * f]) > 0.02f) first_ = frames_ + f;
        }
        frames_ += frames;
        read += frames;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  std::string server_;
  std::string name_;
  std::string module_;
  int fd_ = -1;
  std::optional<testing::ScopedEnv> sinkEnv_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::int64_t frames_ = 0;  // read from the FIFO
  std::int64_t first_ = -1;  // the first frame of sound
  std::thread reader_;
};

// The position must leave out what the sink still holds: on a sink whose own buffer holds well over
// 100 ms, a position that counts only what the server took from the stream runs that far ahead.
TEST_F(PulseDeviceTest, PositionLeavesOutTheSinksOwnLatency) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "needs real time";
  const std::filesystem::path file = ToneWav(3.0);
  // pipewire-pulse's pipe sink reports no latency of its own, so only a PulseAudio server can show it.
  if (testing::RunForOutput({"pactl", "info"}, {"PULSE_SERVER=" + server_.server}).find("PipeWire") !=
      std::string::npos) {
    GTEST_SKIP() << "a PipeWire server's pipe sink shows no latency; the PulseAudio run covers this";
  }
  PacedPipeSink output(server_.server, dir_ / "pipe");
  ASSERT_TRUE(output.loaded());
  Device device(MakePulseSink);
  ASSERT_EQ(Open(device, file), Result::kSuccess);
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(WaitForPosition(device, 1000, 5s));
  EXPECT_GE(output.LatencyMs(), 100) << "the pipe sink's own buffer is too small to show the fault";
  for (int sample = 0; sample < 5; ++sample) {
    const double heard = output.HeardMs();
    const int position = std::stoi(Status(device, "position"));
    EXPECT_NEAR(position, heard, 50) << "sample " << sample;
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(device.Send("close a", nullptr, 0), Result::kSuccess);
}

}  // namespace
}  // namespace tunelet::media
