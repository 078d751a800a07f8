// Writes the fuzzers' seed corpora and the command fuzzer's media folder:
//   tunelet_fuzz_seeds SEED_DIR MEDIA_DIR
// Each open fuzzer gets small valid files of its type with the fixed marks taken out; the command
// fuzzer gets command scripts over the media folder's files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "file_layouts.h"
#include "support/ffmpeg_fixtures.h"
#include "support/midi_writer.h"
#include "support/wav_writer.h"

namespace fs = std::filesystem;
namespace t = tunelet::testing;

namespace {

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first byte of a command seed is the reply buffer's length (see command_fuzzer.cpp).
constexpr std::string_view kCommandScripts[] = {
    "\x10open \"tone.wav\" alias a\nstatus a length\nplay a\nstatus a position\nstatus a mode\nclose a\n",
    "\x10Open \"tone.mp3\" alias MIDIFILE\nPlay MIDIFILE\nPause MIDIFILE\nSeek MIDIFILE to 100\n"
    "status MIDIFILE position\nStop MIDIFILE\nClose MIDIFILE\n",
    "\x05open \"tone.wma\" alias w\nseek w to end\nStatus w Mode\nseek w to start\nplay w\nclose w\n",
    "\x10open \"tune.mid\" alias m\tplay m\nstatus m length\nseek m to 5\nclose m\n",
    "\x02open \"tone.wav\" alias a\nopen \"tone.wav\" alias a\nopen \"tone.mp3\" alias b\nstatus b length\n",
    "\x10open \"to\"\"ne.wav\" alias q\nopen \"tone.wav\"x alias q\nopen \"tone.wav alias q\nstatus\n",
    "\x00play nobody\nstatus nobody mode\nseek a to -1\nfrob a\n\x01\n   \t  \n",
};

// Short files keep the seeds a few kilobytes, which is what libFuzzer mutates best.
std::vector<t::WavFixture> WavFixtures() {
  std::vector<t::WavFixture> fixtures(5);
  fixtures[0] = {.rate = 8000, .channels = 1, .frames = 800};
  fixtures[1] = {.rate = 11025, .channels = 2, .frames = 400, .sample = t::WavSample::kUnsigned8};
  fixtures[2] = {.rate = 22050, .channels = 2, .frames = 300, .sample = t::WavSample::kFloat32};
  fixtures[3] = {.rate = 48000,
                 .channels = 6,
                 .frames = 100,
                 .sample = t::WavSample::kSigned24,
                 .extensible = true,
                 .extraChunks = {"LIST", "fact"}};
  fixtures[4] = {.rate = 44100,
                 .channels = 2,
                 .frames = 200,
                 .sample = t::WavSample::kSigned32,
                 .signal = t::WavSignal::kNoise};
  return fixtures;
}

std::vector<std::string> MidiFiles() {
  t::MidiTrack melody;
  melody.Tempo(0, 400000).Program(0, 0, 19).NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60);
  melody.Control(0, 0, 64, 127).NoteOn(0, 0, 64, 90).PitchBend(24, 0, 9000).NoteOff(24, 0, 64).End();
  t::MidiTrack running(true);
  running.Text(0, "drums").NoteOn(0, 9, 36, 100).NoteOn(12, 9, 38, 100).NoteOff(12, 9, 36).NoteOff(0, 9, 38);
  running.Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Tempo(24, 250000)
      .NoteOn(0, 9, 42, 64)
      .NoteOff(6, 9, 42)
      .End();
  return {
      Text(t::SmfBytes(0, 96, {melody})),
      Text(t::SmfBytes(1, 48, {melody, running})),
      Text(t::SmfBytes(2, t::SmpteDivision(25, 40), {running, melody})),
  };
}

// The MPEG audio after an ID3v2 tag at the start, or empty when the file has none.
std::string WithoutId3(const std::string& file) {
  if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return {};
  std::size_t size = 10;
  for (int i = 6; i < 10; ++i) size += static_cast<std::size_t>(file[i] & 0x7F) << (7 * (9 - i));
  if (file[5] & 0x10) size += 10;  // a footer follows the tag
  return size < file.size() ? file.substr(size) : std::string();
}

void WriteSeed(const fs::path& seeds, std::string_view layoutName, const std::string& name,
               const std::string& file) {
  const tunelet::fuzz::FileLayout* layout = tunelet::fuzz::FindFileLayout(layoutName);
  std::string input = tunelet::fuzz::StripMarks(*layout, file);
  if (!input.empty()) WriteFile(seeds / layout->name / name, input);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEED_DIR MEDIA_DIR\n", argv[0]);
    return 2;
  }
  const fs::path seeds = argv[1], media = argv[2];
  fs::create_directories(seeds / "command");
  fs::create_directories(seeds / "midi_file");
  for (const tunelet::fuzz::FileLayout& layout : tunelet::fuzz::FileLayouts()) {
    fs::create_directories(seeds / layout.name);
  }
  fs::create_directories(media);
  int n = 0;
  for (std::string_view script : kCommandScripts) WriteFile(seeds / "command" / std::to_string(n++), script);

  n = 0;
  for (const t::WavFixture& fixture : WavFixtures())
    WriteSeed(seeds, "wave", "wav" + std::to_string(n++), Text(t::WavBytes(fixture)));
  t::WriteWav(media / "tone.wav", {.rate = 22050, .channels = 1, .frames = 2205});

  // The compressed seeds are encoded from a short stereo tone.
  const fs::path source = media / "source.wav";
  t::WriteWav(source, {.frames = 6000, .signal = t::WavSignal::kNoise});
  for (t::Encoding encoding :
       {t::Encoding::kMp3Cbr, t::Encoding::kMp3Vbr, t::Encoding::kMp3VbrNoXing, t::Encoding::kWma}) {
    const std::string name = t::EncodingName(encoding);
    const fs::path out = media / (name + t::EncodingExtension(encoding));
    t::EncodeWithFfmpeg(source, out, encoding);
    const std::string file = ReadFile(out);
    if (encoding == t::Encoding::kWma) {
      WriteSeed(seeds, "asf", name, file);
    } else {
      WriteSeed(seeds, "id3", name, file);
      WriteSeed(seeds, "mpeg", name, file[0] == '\xFF' ? file : WithoutId3(file));
    }
  }
  fs::copy_file(media / "mp3-cbr.mp3", media / "tone.mp3", fs::copy_options::overwrite_existing);
  fs::copy_file(media / "wma.wma", media / "tone.wma", fs::copy_options::overwrite_existing);
  fs::remove(source);

  n = 0;
  for (const std::string& smf : MidiFiles()) {
    const std::string name = "smf" + std::to_string(n++);
    WriteSeed(seeds, "midi", name, smf);
    WriteFile(seeds / "midi_file" / name, smf);
    const std::vector<std::uint8_t> smfBytes(smf.begin(), smf.end());
    const std::string rmid = Text(t::RmidBytes(smfBytes));
    WriteSeed(seeds, "rmid", name, rmid);
    WriteFile(seeds / "midi_file" / ("rmid" + name), rmid);
  }
  WriteFile(media / "tune.mid", MidiFiles()[1]);
  return 0;
}
