// Real-sound test aids: a recorder of a PulseAudio monitor source, and a private server that a test
// starts and kills itself. They only ever talk to servers the test run started (scripts/services/pulse.sh
// exports TUNELET_TEST_PULSE and PULSE_SERVER for its own), never to a sound card or a user's server.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/audio_analysis.h"
#include "support/temp_dir.h"

namespace tunelet::testing {

// The run's private server, or nothing when the run has none (then real-sound tests skip).
struct TestServer {
  std::string server;   // PULSE_SERVER
  std::string monitor;  // the null sink's monitor source
};
std::optional<TestServer> RunTestServer();

// True where the run requires real sound (scripts/test sets TUNELET_REQUIRE_REAL_SOUND=1): a real-sound
// test that cannot reach its server then fails instead of skipping, so a run without its server can
// never pass as a run that heard everything.
bool RealSoundRequired();

// In a test's body or SetUp: skips with `why`, or fails with it where real sound is required.
#define TUNELET_SKIP_WITHOUT_REAL_SOUND(why)                                                  \
  do {                                                                                        \
    if (::tunelet::testing::RealSoundRequired()) FAIL() << (why) << " (real sound required)"; \
    GTEST_SKIP() << (why);                                                                    \
  } while (false)

// Records a monitor source as stereo float at `rate` with parec, from construction until Stop.
class MonitorRecorder {
 public:
  MonitorRecorder(const std::string& server, const std::string& monitor, std::filesystem::path file,
                  int rate = 44100);
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool running() const { return pid_ > 0; }
  // Stops parec (bounded) and reads what it wrote.
  Recording Stop();

 private:
  pid_t pid_ = -1;
  std::filesystem::path file_;
  int rate_;
};

// A second server with one null sink, on a socket of its own, that a test may kill and restart: a
// PulseAudio, or where pulseaudio is not installed, pipewire-pulse on a private PipeWire (its graph
// and session manager stay up; only the pulse server is killed and started again).
class PrivatePulseServer {
 public:
  PrivatePulseServer();
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  // Starts the server and waits (bounded) until its socket answers; false when it does not. A PulseAudio
  // runs its null sink at `rate` when one is given; a PipeWire graph always runs at its own 48 kHz.
  bool Start(int rate = 0);
  bool pipewire() const { return pipewire_; }
  // SIGKILL, as a crash would end it; waits for the process.
  void Kill();
  // SIGSTOP and SIGCONT: a server that hangs (wedged, or swapped out) and one that comes back.
  void Stop();
  void Continue();

  std::string server() const { return "unix:" + Socket().string(); }
  std::string sink() const { return "tunelet_private"; }
  std::string monitor() const { return sink() + ".monitor"; }

 private:
  std::filesystem::path Socket() const;
  void WritePulseConfig(int rate);
  bool StartPipeWireGraph();
  std::vector<std::string> PipeWireEnv() const;

  TempDir dir_;
  bool pipewire_ = false;
  std::vector<pid_t> graph_pids_;  // PipeWire's bus, graph and session manager
  pid_t server_pid_ = -1;
  pid_t reader_pid_ = -1;
};

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A null sink of one test's own on a server, so that tests running at the same time never hear each
// other; PULSE_SINK names it for the scope, so PulseAudio clients (and ALSA through the pulse plugin)
// play to it. `options` are module-null-sink's (such as "rate=44100").
class ScopedNullSink {
 public:
  explicit ScopedNullSink(const std::string& server, const std::vector<std::string>& options = {});
  ~ScopedNullSink();
  ScopedNullSink(const ScopedNullSink&) = delete;
  ScopedNullSink& operator=(const ScopedNullSink&) = delete;

  bool loaded() const { return !module_.empty(); }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string server_;
  std::string name_;
  std::string module_;
  std::optional<ScopedEnv> sink_env_;
};

// Runs a program to its end (killed after `timeout_ms`) and returns its standard output.
std::string RunForOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeout_ms = 5000);

// Runs a program with extra environment entries and stdout sent to `out` (or /dev/null); returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
            const std::filesystem::path& out = {});
// SIGTERM (or `signal`), then SIGKILL if it has not ended within `grace_ms`; always reaps it.
void EndProcess(pid_t pid, int grace_ms = 2000, int signal = 15);

}  // namespace tunelet::testing
