// How long each device command takes to answer (median and worst of 200) while the sound server runs,
// is stopped (SIGSTOP), is absent, and while a burst of 20,000 MIDI notes plays. The goal is a worst
// under 20 ms everywhere. Servers are the program's own (tests/support), never the user's.
//   answer_times_bench [running|stalled|absent|burst]...   (all four when none is named)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/device.h"
#include "support/midi_writer.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/wav_writer.h"

namespace {

using tunelet::media::Device;
using Clock = std::chrono::steady_clock;
namespace support = tunelet::testing;

constexpr int kRounds = 200;

std::vector<std::uint8_t> BurstSong() {
  support::MidiTrack track;
  track.Tempo(0, 500000);
  for (int i = 0; i < 20000; ++i) track.NoteOn(0, i % 16, 24 + i % 80, 100);
  track.End(480 * 120);  // a minute
  return support::SmfBytes(0, 480, {track});
}

// Runs kRounds rounds of every command against an alias that plays `file`, and prints each command's
// median and worst answer time in milliseconds.
void Measure(const std::string& condition, const std::filesystem::path& file) {
  Device device;
  std::map<std::string, std::vector<double>> times;
  const auto send = [&](const std::string& name, const std::string& command) {
    char reply[32] = {};
    const auto start = Clock::now();
    device.Send(command, reply, sizeof reply);
    times[name].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  const std::string open = "open \"" + file.string() + "\" alias ";
  send("open", open + "a");
  send("play", "play a");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int round = 0; round < kRounds; ++round) {
    send("status position", "status a position");
    send("status mode", "status a mode");
    send("status length", "status a length");
    send("pause", "pause a");
    send("play", "play a");
    send("seek", "seek a to " + std::to_string(round * 10));
    send("play", "play a");
    send("stop", "stop a");
    send("play", "play a");
    send("open", open + "b");
    send("play", "play b");
    send("close", "close b");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  send("close", "close a");
  for (auto& [name, samples] : times) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-9s %-16s %8.3f %8.3f\n", condition.c_str(), name.c_str(), samples[samples.size() / 2],
                samples.back());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> conditions(argv + 1, argv + argc);
  if (conditions.empty()) conditions = {"running", "stalled", "absent", "burst"};
  support::TempDir dir;
  support::WavFixture tone;
  tone.frames = 44100 * 60;
  support::WriteWav(dir / "tone.wav", tone);
  support::WriteBytes(dir / "burst.mid", BurstSong());
  support::ScopedEnv audio("TUNELET_AUDIO", "pulse");
  std::printf("%-9s %-16s %8s %8s\n", "server", "command", "median", "worst");
  for (const std::string& condition : conditions) {
    support::PrivatePulseServer server;
    std::optional<support::ScopedEnv> pulseServer;
    std::optional<support::ScopedEnv> pulseSink;
    if (condition == "absent") {
      pulseServer.emplace("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    } else {
      if (!server.Start()) {
        std::fprintf(stderr, "%s: the bench's own server did not start\n", condition.c_str());
        return 1;
      }
      pulseServer.emplace("PULSE_SERVER", server.server());
      pulseSink.emplace("PULSE_SINK", server.sink());
    }
    if (condition == "stalled") {
      // Stopped once the alias plays: the measured commands all meet a server that does not answer.
      std::thread stopper([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.Stop();
      });
      Measure(condition, dir / "tone.wav");
      stopper.join();
      server.Continue();
    } else {
      Measure(condition, condition == "burst" ? dir / "burst.mid" : dir / "tone.wav");
    }
  }
  return 0;
}
