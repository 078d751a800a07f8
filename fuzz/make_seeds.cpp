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

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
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
  return 0;
}
