// MIDI: rendering a two-minute song with our sequencer as fast as it goes, and opening a 1 MB file
// (parse and length) once the soundfont is loaded. The fixtures are written by code into the bench
// fixture folder when missing, so that scripts/bench can play the same song with fluidsynth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_fixtures.h"
#include "media/decoder.h"
#include "support/midi_writer.h"
#include "support/wav_writer.h"

namespace {

using tunelet::media::FileKind;
using tunelet::media::Result;
using tunelet::testing::MidiTrack;

constexpr std::size_t kBlockFrames = 2048;

// Two minutes at 120 bpm: piano chords, a bass line, strings, a lead with pitch bends and a drum kit,
// with volume and pan moving, as a busy General MIDI song would.
std::vector<std::uint8_t> TwoMinuteSong() {
  constexpr int kQuarter = 480;
  constexpr int kBars = 60;
  std::vector<MidiTrack> tracks(6, MidiTrack(true));
  tracks[0].Tempo(0, 500000).End(kBars * 4 * kQuarter);
  const int programs[] = {0, 33, 48, 81};
  for (int channel = 0; channel < 4; ++channel) {
    tracks[1 + channel].Program(0, channel, programs[channel]).Control(0, channel, 10, 20 + 30 * channel);
  }
  const int roots[] = {48, 53, 55, 50};
  for (int bar = 0; bar < kBars; ++bar) {
    int root = roots[bar % 4];
    MidiTrack& piano = tracks[1];
    for (int beat = 0; beat < 4; ++beat) {
      for (int key : {root + 12, root + 16, root + 19}) piano.NoteOn(0, 0, key, 80);
      piano.NoteOff(kQuarter - 20, 0, root + 12).NoteOff(0, 0, root + 16).NoteOff(0, 0, root + 19);
      piano.Control(20, 0, 7, 90 + beat * 5);
    }
    MidiTrack& bass = tracks[2];
    for (int eighth = 0; eighth < 8; ++eighth) {
      bass.NoteOn(0, 1, root - 12 + (eighth % 2) * 7, 100)
          .NoteOff(kQuarter / 2, 1, root - 12 + (eighth % 2) * 7);
    }
    MidiTrack& strings = tracks[3];
    strings.NoteOn(0, 2, root + 24, 60).NoteOn(0, 2, root + 28, 60).Control(kQuarter * 2, 2, 11, 100);
    strings.NoteOff(kQuarter * 2, 2, root + 24).NoteOff(0, 2, root + 28);
    MidiTrack& lead = tracks[4];
    for (int step = 0; step < 16; ++step) {
      int key = root + 24 + (step * 5) % 12;
      lead.NoteOn(0, 3, key, 90)
          .PitchBend(kQuarter / 8, 3, 8192 + 512 * (step % 4))
          .NoteOff(kQuarter / 8, 3, key);
    }
    MidiTrack& drums = tracks[5];
    for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
      drums.NoteOn(0, 9, 42, 70);
      if (sixteenth % 4 == 0) drums.NoteOn(0, 9, 36, 110);
      if (sixteenth % 8 == 4) drums.NoteOn(0, 9, 38, 100);
      drums.NoteOff(kQuarter / 4, 9, 42);
    }
  }
  for (int i = 1; i < 6; ++i) tracks[i].End();
  return tunelet::testing::SmfBytes(1, kQuarter, tracks);
}

// About 1 MB: sixteen tracks of short notes with running status.
std::vector<std::uint8_t> OneMegabyteSong() {
  std::vector<MidiTrack> tracks(16, MidiTrack(true));
  for (int channel = 0; channel < 16; ++channel) {
    MidiTrack& track = tracks[channel];
    track.Program(0, channel, channel * 7);
    for (int note = 0; note < 10900; ++note) {
      int key = 36 + (note * 7 + channel) % 60;
      track.NoteOn(note % 3 == 0 ? 10 : 0, channel, key, 64 + note % 60).NoteOn(5, channel, key, 0);
    }
    track.End();
  }
  return tunelet::testing::SmfBytes(1, 480, tracks);
}

std::filesystem::path Fixture(const char* name, std::vector<std::uint8_t> (*make)()) {
  auto path = tunelet::bench::BenchFixture(name);
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(path.parent_path());
    tunelet::testing::WriteBytes(path, make());
  }
  return path;
}

std::unique_ptr<tunelet::media::Decoder> Open(const std::filesystem::path& path, benchmark::State& state) {
  Result error = Result::kSuccess;
  auto decoder = tunelet::media::OpenMidiDecoder(path.string(), FileKind::kMidi, error);
  if (!decoder) state.SkipWithError("the fixture did not open");
  return decoder;
}

void RenderMidi(benchmark::State& state) {
  const auto path = Fixture("2min.mid", TwoMinuteSong);
  if (!Open(path, state)) return;  // loads the soundfont before the timing
  std::vector<float> out(2 * kBlockFrames);
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto decoder = Open(path, state);
    if (!decoder) return;
    while (std::size_t got = decoder->Read(out.data(), kBlockFrames)) {
      benchmark::DoNotOptimize(out.data());
      frames += static_cast<std::int64_t>(got);
    }
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void OpenMidi(benchmark::State& state) {
  const auto path = Fixture("1mb.mid", OneMegabyteSong);
  if (!Open(path, state)) return;
  state.SetLabel(std::to_string(std::filesystem::file_size(path)) + " bytes");
  for (auto _ : state) {
    auto decoder = Open(path, state);
    benchmark::DoNotOptimize(decoder->LengthFrames());
  }
}

// The least of the repetitions too, to set beside the least of fluidsynth's runs.
BENCHMARK(RenderMidi)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
BENCHMARK(OpenMidi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
