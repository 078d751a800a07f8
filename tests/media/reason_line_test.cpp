// An alias whose output fails says why on standard error in one line: the output, its address or
// device, and the library's own reason; once, however often Play tries again, unless TUNELET_TRACE asks
// for a line at each further try. One case per kind of output, none of which reaches a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "media/device.h"
#include "support/midi_writer.h"
#include "support/pulse_server.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::media {
namespace {

using namespace std::chrono_literals;
using Settings = std::vector<std::pair<std::string, std::string>>;

struct Failure {
  const char* name;
  const char* file;                                        // what is played: tone.wav or song.mid
  Settings (*settings)(const std::filesystem::path& dir);  // the environment that makes the output fail
  const char* line;                                        // what the line says, as a regular expression
};

const Failure kFailures[] = {
    {"MissingPulseSocket", "tone.wav",
     [](const std::filesystem::path& dir) {
       return Settings{{"TUNELET_AUDIO", "pulse"}, {"PULSE_SERVER", "unix:" + (dir / "no-server").string()}};
     },
     "no sound: PulseAudio at unix:/.*/no-server: .+"},
    {"UnknownAlsaDevice", "tone.wav",
     [](const std::filesystem::path& dir) {
       std::ofstream(dir / "asound.conf") << "pcm.!default \"tunelet_no_such_device\"\n";
       return Settings{{"TUNELET_AUDIO", "alsa"}, {"ALSA_CONFIG_PATH", (dir / "asound.conf").string()}};
     },
     "no sound: ALSA device default: snd_pcm_open: .+"},
    {"BrokenSoundfont", "song.mid",
     [](const std::filesystem::path& dir) {
       // It begins as a soundfont, so the open takes it; the load finds it cut short.
       testing::WriteBytes(dir / "broken.sf2", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
       return Settings{{"TUNELET_AUDIO", "null"}, {"TUNELET_SOUNDFONT", (dir / "broken.sf2").string()}};
     },
     "no sound: the soundfont /.*/broken.sf2 could not be loaded: .+"},
};

void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class ReasonLineTest : public ::testing::TestWithParam<std::tuple<Failure, bool>> {
 protected:
  void SetUp() override {
    testing::WavFixture tone;
    tone.frames = 44100 * 2;
    testing::WriteWav(dir_ / "tone.wav", tone);
    testing::WriteBytes(dir_ / "song.mid",
                        testing::SmfBytes(0, 480, {testing::MidiTrack().NoteOn(0, 0, 60, 100).End(1920)}));
  }

  std::string Mode() {
    char reply[32] = {};
    return device_->Send("status a mode", reply, sizeof reply) == Result::kSuccess ? reply : "";
  }
  // One more try: Play makes the mode playing, and the failed output pauses it again.
  bool PlayUntilPaused() {
    if (device_->Send("play a", nullptr, 0) != Result::kSuccess) return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Mode() != "paused") {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  testing::TempDir dir_;
  std::optional<Device> device_;
};

TEST_P(ReasonLineTest, SaysWhyOnceAndTraceSaysEachFurtherTry) {
  const auto& [failure, trace] = GetParam();
  std::list<testing::ScopedEnv> settings;
  for (const auto& [name, value] : failure.settings(dir_.path())) settings.emplace_back(name, value);
  if (trace) settings.emplace_back("TUNELET_TRACE", "1");
  const std::regex line(failure.line);
  const auto allSayWhy = [&](const std::vector<std::string>& lines) {
    for (const std::string& said : lines) EXPECT_TRUE(std::regex_match(said, line)) << said;
  };

  testing::StderrCapture capture;
  device_.emplace();
  ASSERT_EQ(device_->Send("open \"" + (dir_ / failure.file).string() + "\" alias a", nullptr, 0),
            Result::kSuccess);
  ASSERT_TRUE(PlayUntilPaused());
  const std::vector<std::string> first = capture.Lines();
  ASSERT_FALSE(first.empty()) << "no sound and no reason";
  if (!trace) {
    EXPECT_EQ(first.size(), 1u);
  }
  allSayWhy(first);

  ASSERT_TRUE(PlayUntilPaused());
  ASSERT_TRUE(PlayUntilPaused());
  const std::vector<std::string> after = capture.Lines();
  EXPECT_EQ(after.size(), trace ? first.size() + 2 : 1u) << "a line for each further try under trace alone";
  allSayWhy(after);
  EXPECT_EQ(device_->Send("close a", nullptr, 0), Result::kSuccess);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReasonLineTest,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Traced" : "");
                         });

}  // namespace
}  // namespace tunelet::media
