// What reaches the run's private server, recorded from its null sink's monitor as float at the server's
// own rate: a file at that rate arrives untouched, a 96 kHz file arrives converted within 110 dB of
// the exact signal, and MIDI arrives as the synthesiser rendered it at that rate. And a server that
// comes back at another rate is played to at its new rate from where the sound was heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "media/device.h"
#include "media/sink.h"
#include "support/audio_analysis.h"
#include "support/midi_render.h"
#include "support/midi_writer.h"
#include "support/pulse_server.h"
#include "support/real_time.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;

// The rate the test's null sink runs at (PulseAudio's default rate, PipeWire's graph rate), from its
// line in `pactl list sinks short`: index, name, driver, then "float32le 2ch 48000Hz".
int ServerRate(const testing::TestServer& server) {
  const std::string sinks =
      testing::RunForOutput({"pactl", "list", "sinks", "short"}, {"PULSE_SERVER=" + server.server});
  const std::string sink = server.monitor.substr(0, server.monitor.rfind(".monitor"));
  std::smatch found;
  const std::regex rate("\\t" + sink + "\\t.*\\t\\S+ \\d+ch (\\d+)Hz");
  return std::regex_search(sinks, found, rate) ? std::stoi(found[1]) : 0;
}

std::string Status(Device& device, const std::string& item) {
  char reply[32] = {};
  device.Send("status a " + item, reply, sizeof reply);
  return reply;
}

// Tones across the band up to 19.5 kHz, and one at 30 kHz that a conversion to 44.1 or 48 kHz must
// take out rather than fold back into the band.
testing::WavFixture Tones(int rate, double seconds, bool withUltrasound) {
  testing::WavFixture fixture;
  fixture.rate = rate;
  fixture.frames = static_cast<std::int64_t>(seconds * rate);
  fixture.sample = testing::WavSample::kFloat32;
  fixture.signal = testing::WavSignal::kTones;
  fixture.tones = {{997, 0.2}, {6007, 0.2}, {13001, 0.2}, {19501, 0.2}};
  if (withUltrasound) fixture.tones.push_back({30011, 0.1});
  return fixture;
}

std::vector<std::uint8_t> Chords() {
  testing::MidiTrack track;
  track.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOn(0, 0, 67, 100).Program(0, 1, 40).NoteOn(240, 1, 76, 90);
  track.NoteOff(480, 0, 60).NoteOff(0, 0, 67).NoteOff(240, 1, 76).End(0);
  return testing::SmfBytes(0, 480, {track});  // 1 s at 120 bpm
}

class NativeRateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testing::RunTestServer();
    if (!server) TUNELET_SKIP_WITHOUT_REAL_SOUND("no private sound server in this run");
    server_ = *server;
  }

  // Plays `path` to its end on a float null sink at the server's rate and returns what was heard, with
  // `after` more for what sounds past the length (a synthesiser's release).
  testing::Recording PlayAndRecord(const std::filesystem::path& path, int rate,
                                   std::chrono::milliseconds after) {
    testing::ScopedNullSink output(server_.server,
                                   {"format=float32le", "channels=2", "rate=" + std::to_string(rate)});
    EXPECT_TRUE(output.loaded());
    testing::MonitorRecorder recorder(server_.server, output.monitor(), dir_ / "monitor.raw", rate);
    EXPECT_TRUE(recorder.running());
    Device device(MakePulseSink);
    EXPECT_EQ(device.Send("open \"" + path.string() + "\" alias a", nullptr, 0), Result::kSuccess);
    EXPECT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
    EXPECT_TRUE(testing::WaitFor([&] { return Status(device, "mode") == "stopped"; }, 10s));
    std::this_thread::sleep_for(after);
    device.Send("close a", nullptr, 0);
    return recorder.Stop();
  }

  testing::TestServer server_;
  testing::TempDir dir_;
};

TEST_F(NativeRateTest, EachFileReachesTheServerUntouchedOrConvertedOnceAtFullQuality) {
  const int rate = ServerRate(server_);
  ASSERT_GT(rate, 0) << "pactl gave no rate for the test's sink";
  struct Case {
    std::string name;
    std::function<std::filesystem::path()> file;
    std::function<std::vector<float>()> expected;  // at the server's rate
    bool exact;
    std::chrono::milliseconds after = 300ms;
  };
  const auto wav = [this](const std::string& name, const testing::WavFixture& fixture) {
    testing::WriteWav(dir_ / name, fixture);
    return dir_ / name;
  };
  const std::string midi = (dir_ / "chords.mid").string();
  testing::WriteBytes(midi, Chords());
  const Case cases[] = {
      {"a file at the server's rate", [&] { return wav("same.wav", Tones(rate, 1.5, false)); },
       [&] { return testing::WavSignalSamples(Tones(rate, 1.5, false)); }, true},
      // The exact tones at the server's rate: the conversion is measured against the signal itself.
      {"a 96 kHz file", [&] { return wav("high.wav", Tones(96000, 1.5, true)); },
       [&] { return testing::WavSignalSamples(Tones(rate, 1.5, false)); }, false},
      {"a MIDI file", [&] { return std::filesystem::path(midi); },
       [&] { return testing::RenderMidi(midi, rate); }, true, 2500ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " on a " + std::to_string(rate) + " Hz server");
    const std::vector<float> expected = c.expected();
    ASSERT_FALSE(expected.empty());
    const testing::Recording heard = PlayAndRecord(c.file(), rate, c.after);
    // The file's abrupt start and end ring through any band-limited conversion: 50 ms of each are left out.
    const testing::Match match = testing::MatchRecording(heard, expected, rate / 20);
    ASSERT_TRUE(match.found) << "the recording does not hold the sound to its end";
    EXPECT_GE(match.frames, rate) << "less than a second of the sound was compared";
    if (c.exact) {
      EXPECT_TRUE(match.exact) << "largest difference " << match.maxError;
    } else {
      EXPECT_GE(match.snrDb, 110.0);
    }
  }
}

// The alias pauses where the old server was heard; the server it finds on the next Play runs at
// 48 kHz instead of 44.1, and the rest of the file is heard there, in tune, from where it was heard.
TEST_F(NativeRateTest, AReconnectAtAnotherRateGoesOnFromTheHeardPositionInTune) {
  if (!testing::TimingChecksEnabled()) GTEST_SKIP() << "a killed server's loss is timed in real time";
  testing::PrivatePulseServer server;
  if (server.pipewire()) GTEST_SKIP() << "the private PipeWire's graph runs at one rate only";
  ASSERT_TRUE(server.Start(44100));
  testing::ScopedEnv pulseServer("PULSE_SERVER", server.server());
  testing::ScopedEnv pulseSink("PULSE_SINK", server.sink());
  testing::WavFixture tone;
  tone.frames = 44100 * 3;
  testing::WriteWav(dir_ / "tone.wav", tone);
  Device device(MakePulseSink);
  ASSERT_EQ(device.Send("open \"" + (dir_ / "tone.wav").string() + "\" alias a", nullptr, 0),
            Result::kSuccess);
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  ASSERT_TRUE(testing::WaitFor([&] { return std::stoi(Status(device, "position")) >= 800; }, 5s));
  server.Kill();
  ASSERT_TRUE(testing::WaitFor([&] { return Status(device, "mode") == "paused"; }, 3s));
  const int heard = std::stoi(Status(device, "position"));

  ASSERT_TRUE(server.Start(48000));
  testing::MonitorRecorder recorder(server.server(), server.monitor(), dir_ / "monitor.raw", 48000);
  ASSERT_TRUE(recorder.running());
  ASSERT_EQ(device.Send("play a", nullptr, 0), Result::kSuccess);
  EXPECT_GE(std::stoi(Status(device, "position")), heard);
  ASSERT_TRUE(testing::WaitFor([&] { return Status(device, "mode") == "stopped"; }, 10s));
  EXPECT_EQ(Status(device, "position"), "3000");
  std::this_thread::sleep_for(300ms);
  const testing::Recording recording = recorder.Stop();
  const auto spans = testing::NonSilentSpans(recording);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(testing::EstimateFrequency(recording, spans[0]), 440.0, 2.0) << "converted for the old rate";
  // Neither the whole file again nor a gap of what the old server had been given but not played.
  EXPECT_NEAR(recording.Milliseconds(spans[0].frames()), 3000 - heard, 100);
}

}  // namespace
}  // namespace tunelet::media
