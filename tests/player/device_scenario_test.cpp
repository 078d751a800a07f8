// The player against the real media device over the unpaced memory sink: its capacity holds playback
// at a chosen frame, so the positions below are exact and nothing waits in real time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/device.h"
#include "player/fakes.h"
#include "support/ffmpeg_fixtures.h"
#include "support/memory_sink.h"
#include "support/midi_writer.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace tunelet::testing {
namespace {

// The media face over a device of the test's own, so no test shares the process's device.
class LocalDevice final : public platform::MediaCommands {
 public:
  explicit LocalDevice(media::Device& device) : device_(device) {}
  int SendString(std::string_view command, char* reply, std::size_t replyLength) override {
    return static_cast<int>(device_.Send(command, reply, replyLength));
  }

 private:
  media::Device& device_;
};

class DeviceScenario : public ::testing::Test {
 protected:
  // One second of tone at 44100 Hz: the device counts it as 1000.
  std::string Wav(const std::string& name, std::int64_t frames = 44100) {
    WavFixture fixture;
    fixture.frames = frames;
    const auto path = dir_ / name;
    WriteWav(path, fixture);
    return path.string();
  }

  void Open(const std::string& path) {
    dialog_.answers.push_back(path);
    player_.OpenFile();
  }

  std::string Mode() {
    char reply[16] = {};
    device_.Send("status MIDIFILE mode", reply, sizeof reply);
    return reply;
  }
  bool WaitForMode(const std::string& mode) {
    return sink_->WaitUntil([&](const MemorySinkControl&) { return Mode() == mode; });
  }
  bool WaitForWritten(std::int64_t frames) {
    return sink_->WaitUntil([frames](const MemorySinkControl& s) { return s.WrittenFrames() == frames; });
  }

  const std::string& Label() const { return controls_.lblDispDatalength.Caption.Get(); }

  TempDir dir_;
  std::shared_ptr<MemorySinkControl> sink_ = std::make_shared<MemorySinkControl>();
  media::Device device_{MemorySinkFactory(sink_)};
  LocalDevice media_{device_};
  ScriptedDialog dialog_;
  AnsweringBoxes boxes_;
  player::Controls controls_;
  player::Player player_{media_, dialog_, boxes_, controls_, nullptr};
};

TEST_F(DeviceScenario, LoadPlayTickSeekRepeatStop) {
  player_.ResetPlayer();
  Open(Wav("My Song.wav"));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(Label(), "0/1000");
  EXPECT_EQ(controls_.slrTimeBar.Max.Get(), 1000);
  EXPECT_TRUE(controls_.cmdPlay.Enabled.Get());
  EXPECT_EQ(Mode(), "stopped");

  // Play up to half a second and poll.
  sink_->SetCapacity(22050);
  player_.Play();
  ASSERT_TRUE(WaitForWritten(22050));
  EXPECT_EQ(Mode(), "playing");
  player_.PositionTick();
  EXPECT_EQ(player_.State().lngPosition, 500);
  EXPECT_EQ(Label(), "500/1000");
  EXPECT_EQ(controls_.slrTimeBar.Value.Get(), 500);

  // Seek on the bar while playing: playback goes on from there, once the old queue is dropped.
  const int drops = sink_->Drops();
  player_.SliderPress();
  controls_.slrTimeBar.SetValue(250);
  player_.SliderRelease();
  player_.SliderClick();
  EXPECT_EQ(Label(), "250/1000");
  ASSERT_TRUE(sink_->WaitUntil([drops](const MemorySinkControl& s) { return s.Drops() > drops; }));
  ASSERT_TRUE(WaitForWritten(22050));
  EXPECT_EQ(Mode(), "playing");
  player_.PositionTick();
  EXPECT_EQ(Label(), "750/1000");

  // Let it play out, then repeat restarts it from the start.
  sink_->SetCapacity(-1);
  ASSERT_TRUE(WaitForMode("stopped"));
  player_.PositionTick();
  EXPECT_EQ(Label(), "1000/1000");
  sink_->SetCapacity(0);
  player_.ToggleRepeat();
  player_.RepeatTick();
  EXPECT_EQ(Label(), "0/1000");
  EXPECT_EQ(Mode(), "playing");
  EXPECT_TRUE(player_.State().blnPlaying);
  player_.PositionTick();
  EXPECT_EQ(Label(), "0/1000");

  // A paused file is left alone by repeat.
  player_.Pause();
  EXPECT_EQ(Mode(), "paused");
  player_.RepeatTick();
  EXPECT_EQ(Mode(), "paused");

  // Stop closes the device; polling falls back to 0.
  player_.Stop();
  EXPECT_EQ(Mode(), "");
  player_.PositionTick();
  EXPECT_EQ(Label(), "0/1000");
  player_.RepeatTick();
  EXPECT_EQ(Mode(), "") << "repeat leaves a closed device alone";

  // Play reopens the file from the path box and starts from the beginning.
  sink_->SetCapacity(4410);
  player_.Play();
  ASSERT_TRUE(WaitForWritten(4410));
  player_.PositionTick();
  EXPECT_EQ(Label(), "100/1000");

  player_.StopForExit();
  EXPECT_EQ(Mode(), "");
}

TEST_F(DeviceScenario, StopThenPauseThenPlayPlaysFromTheStart) {
  player_.ResetPlayer();
  Open(Wav("a.wav"));
  sink_->SetCapacity(22050);
  player_.Play();
  ASSERT_TRUE(WaitForWritten(22050));
  player_.Stop();
  player_.Pause();
  sink_->SetCapacity(8820);
  player_.Play();
  ASSERT_TRUE(WaitForWritten(8820));
  EXPECT_EQ(Mode(), "playing");
  player_.PositionTick();
  EXPECT_EQ(Label(), "200/1000");
}

TEST_F(DeviceScenario, AClickBeforeTheFirstPlayMovesTheStart) {
  player_.ResetPlayer();
  Open(Wav("a.wav"));
  controls_.slrTimeBar.SetValue(600);
  player_.SliderClick();
  EXPECT_EQ(Mode(), "stopped");
  sink_->SetCapacity(4410);
  player_.Play();
  ASSERT_TRUE(WaitForWritten(4410));
  player_.PositionTick();
  EXPECT_EQ(Label(), "700/1000");
}

TEST_F(DeviceScenario, RewindAndSeekToEndLeaveTheDeviceStoppedForRepeat) {
  player_.ResetPlayer();
  Open(Wav("a.wav"));
  sink_->SetCapacity(0);
  player_.Play();
  for (auto jump : {&player::Player::RewindToStart, &player::Player::SeekToEnd}) {
    (player_.*jump)();
    EXPECT_EQ(Mode(), "stopped");
  }
  EXPECT_EQ(Label(), "1000/1000");
  player_.ToggleRepeat();
  player_.RepeatTick();
  EXPECT_EQ(Mode(), "playing");
  EXPECT_EQ(Label(), "0/1000");
}

// Files the device cannot play are refused with the warning; the next load works.
TEST_F(DeviceScenario, RefusesFilesItCannotPlay) {
  const std::string broken = (dir_ / "broken.wav").string();
  WriteBytes(broken, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  const std::string truncated = (dir_ / "cut.wav").string();
  std::vector<std::uint8_t> header = WavBytes(WavFixture{});
  header.resize(20);
  WriteBytes(truncated, header);
  for (const std::string& path : {broken, truncated, (dir_ / "missing.wav").string(), Wav("empty.wav", 0)}) {
    SCOPED_TRACE(path);
    boxes_.shown.clear();
    player_.ResetPlayer();
    Open(path);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].prompt, kInvalidFile);
    EXPECT_EQ(boxes_.shown[0].title, "エラー");
    EXPECT_EQ(controls_.txtDispFpath.Text.Get(), "");
    EXPECT_EQ(Label(), "0/0");
    EXPECT_FALSE(controls_.cmdPlay.Enabled.Get());
    EXPECT_FALSE(controls_.slrTimeBar.Enabled.Get());
  }
  boxes_.shown.clear();
  Open(Wav("good.wav"));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(Label(), "0/1000");
  EXPECT_TRUE(controls_.cmdPlay.Enabled.Get());
}

// Names that need quoting reach the device whole, in both open commands.
TEST_F(DeviceScenario, OpensPathsWithSpacesQuotesAndJapanese) {
  sink_->SetCapacity(0);  // so that a file that plays stays playing
  for (const char* name :
       {"a b c.wav", "say \"hi\".wav", "x\" alias other \"y.wav", "音楽 ちゅーれっと.wav"}) {
    SCOPED_TRACE(name);
    boxes_.shown.clear();
    player_.ResetPlayer();
    Open(Wav(name));
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(Label(), "0/1000");
    player_.Stop();
    player_.Play();
    EXPECT_EQ(Mode(), "playing") << "Play reopened the file";
  }
}

// The four offered types load alike: the length on the label and the bar, and polling while playing.
TEST_F(DeviceScenario, LoadsAndPlaysEveryOfferedType) {
  const std::string wav = Wav("tone.wav");
  MidiTrack track;
  track.Tempo(0, 500000).NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).End();  // two quarters at 120 bpm
  const std::string mid = (dir_ / "tune.mid").string();
  WriteBytes(mid, SmfBytes(0, 480, {track}));
  const std::string mp3 = (dir_ / "tone.mp3").string();
  EncodeWithFfmpeg(wav, mp3, Encoding::kMp3Cbr);
  const std::string wma = (dir_ / "tone.wma").string();
  EncodeWithFfmpeg(wav, wma, Encoding::kWma);

  // Compressed files come out a little off one second, as the encoder frames them.
  struct {
    std::string path;
    int shortest;
    int longest;
  } files[] = {{wav, 1000, 1000}, {mid, 1000, 1000}, {mp3, 990, 1010}, {wma, 950, 1100}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    player_.ResetPlayer();
    Open(file.path);
    EXPECT_TRUE(boxes_.shown.empty());
    const int length = player_.State().lngLength;
    EXPECT_GE(length, file.shortest);
    EXPECT_LE(length, file.longest);
    EXPECT_EQ(Label(), "0/" + std::to_string(length));
    EXPECT_EQ(controls_.slrTimeBar.Max.Get(), length);

    sink_->SetCapacity(4410);
    player_.Play();
    ASSERT_TRUE(WaitForWritten(4410));
    player_.PositionTick();
    EXPECT_EQ(Label(), "100/" + std::to_string(length));
  }
}

}  // namespace
}  // namespace tunelet::testing
