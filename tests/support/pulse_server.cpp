#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tunelet::testing {
namespace {

bool SocketAnswers(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<TestServer> RunTestServer() {
  const char* enabled = std::getenv("TUNELET_TEST_PULSE");
  const char* server = std::getenv("PULSE_SERVER");
  const char* monitor = std::getenv("TUNELET_TEST_MONITOR");
  if (enabled == nullptr || std::strcmp(enabled, "1") != 0 || server == nullptr || monitor == nullptr) {
    return std::nullopt;
  }
  return TestServer{server, monitor};
}

bool RealSoundRequired() {
  const char* required = std::getenv("TUNELET_REQUIRE_REAL_SOUND");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::filesystem::path& out) {
  std::vector<std::string> entries = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : env) replaced = replaced || extra.rfind(name + "=", 0) == 0;
    if (!replaced) entries.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void EndProcess(pid_t pid, int grace_ms, int signal) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

MonitorRecorder::MonitorRecorder(const std::string& server, const std::string& monitor,
                                 std::filesystem::path file, int rate)
    : file_(std::move(file)), rate_(rate) {
  pid_ = Spawn({"parec", "--device=" + monitor, "--format=float32le", "--rate=" + std::to_string(rate),
                "--channels=2", "--latency-msec=10", "--raw"},
               {"PULSE_SERVER=" + server}, file_);
  // parec needs a moment to connect; audio played before it listens would be missed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::error_code ignored;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::file_size(file_, ignored) > 0 && !ignored) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

MonitorRecorder::~MonitorRecorder() { EndProcess(pid_); }

Recording MonitorRecorder::Stop() {
  EndProcess(pid_);
  pid_ = -1;
  return ReadFloatRecording(file_, rate_, 2);
}

namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "" : path;
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool WaitForSocket(const std::filesystem::path& socket, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!SocketAnswers(socket)) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

PrivatePulseServer::PrivatePulseServer() {
  pipewire_ = !OnPath("pulseaudio") && OnPath("pipewire-pulse");
  if (pipewire_) {
    // The same configuration as the run's private PipeWire: no device monitors, 48 kHz.
    RunForOutput({"bash", "-c", "source \"$0\" && tunelet_pipewire_config \"$1\"",
                  TUNELET_SCRIPTS_DIR "/services/pipewire_config.bash", dir_.path().string()},
                 {});
    return;
  }
  std::filesystem::create_directories(dir_ / "runtime");
  std::filesystem::create_directories(dir_ / "home");
  std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
}

void PrivatePulseServer::WritePulseConfig(int rate) {
  std::ofstream config(dir_ / "server.pa");
  config << "load-module module-native-protocol-unix socket=" << Socket().string() << " auth-anonymous=1\n"
         << "load-module module-null-sink sink_name=tunelet_private"
         << (rate > 0 ? " rate=" + std::to_string(rate) : "") << "\n"
         << "set-default-sink tunelet_private\n";
}

PrivatePulseServer::~PrivatePulseServer() {
  Kill();
  for (auto pid = graph_pids_.rbegin(); pid != graph_pids_.rend(); ++pid) EndProcess(*pid);
}

std::filesystem::path PrivatePulseServer::Socket() const {
  return pipewire_ ? dir_ / "runtime" / "pulse" / "native" : dir_ / "runtime" / "native";
}

std::vector<std::string> PrivatePulseServer::PipeWireEnv() const {
  const std::string dir = dir_.path().string();
  return {"XDG_RUNTIME_DIR=" + dir + "/runtime",
          "PIPEWIRE_RUNTIME_DIR=" + dir + "/runtime",
          "HOME=" + dir + "/home",
          "XDG_CONFIG_HOME=" + dir + "/config",
          "XDG_STATE_HOME=" + dir + "/state",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/runtime/bus",
          "DISPLAY=",
          "WAYLAND_DISPLAY="};
}

bool PrivatePulseServer::StartPipeWireGraph() {
  if (!graph_pids_.empty()) return true;
  const std::string bus = (dir_ / "runtime" / "bus").string();
  const struct {
    std::vector<std::string> argv;
    std::filesystem::path socket;  // what it makes, waited for; empty: nothing to wait for
  } parts[] = {
      {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, bus},
      {{"pipewire"}, dir_ / "runtime" / "pipewire-0"},
      {{"wireplumber"}, {}},
  };
  for (const auto& part : parts) {
    const pid_t pid = Spawn(part.argv, PipeWireEnv());
    if (pid <= 0) return false;
    graph_pids_.push_back(pid);
    if (!part.socket.empty() && !WaitForSocket(part.socket, pid)) return false;
  }
  return true;
}

bool PrivatePulseServer::Start(int rate) {
  Kill();
  std::error_code ignored;
  std::filesystem::remove(Socket(), ignored);
  if (pipewire_) {
    if (!StartPipeWireGraph()) return false;
    server_pid_ = Spawn({"pipewire-pulse"}, PipeWireEnv());
  } else {
    WritePulseConfig(rate);
    server_pid_ =
        Spawn({"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
               "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
              {"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "HOME=" + (dir_ / "home").string()});
  }
  if (server_pid_ <= 0) return false;
  if (!WaitForSocket(Socket(), server_pid_)) {
    server_pid_ = -1;
    return false;
  }
  if (pipewire_) {
    // The sink belongs to the pulse server's module, so it is made again after every start; the
    // session manager may need a moment to take the new default.
    RunForOutput({"pactl", "load-module", "module-null-sink", "sink_name=" + sink()},
                 {"PULSE_SERVER=" + server()});
    RunForOutput({"pactl", "set-default-sink", sink()}, {"PULSE_SERVER=" + server()});
  }
  // Keeps the idle null sink running, as scripts/services/pulse.sh does for the run's server.
  reader_pid_ =
      Spawn({"parec", "--device=" + monitor(), "--latency-msec=20", "--raw"}, {"PULSE_SERVER=" + server()});
  return true;
}

void PrivatePulseServer::Kill() {
  EndProcess(reader_pid_, 500, SIGKILL);
  reader_pid_ = -1;
  EndProcess(server_pid_, 2000, SIGKILL);
  server_pid_ = -1;
}

void PrivatePulseServer::Stop() {
  if (server_pid_ > 0) ::kill(server_pid_, SIGSTOP);
}

void PrivatePulseServer::Continue() {
  if (server_pid_ > 0) ::kill(server_pid_, SIGCONT);
}

std::string RunForOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         int timeout_ms) {
  TempDir dir;
  const pid_t pid = Spawn(argv, env, dir / "out");
  if (pid <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) EndProcess(pid, 0, SIGKILL);
  std::ifstream in(dir / "out");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScopedNullSink::ScopedNullSink(const std::string& server, const std::vector<std::string>& options)
    : server_(server) {
  static int count = 0;
  name_ = "tunelet_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
  // With a dozen tests on one server, a load now and then failed at once; it is tried again.
  std::string index;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::string> command = {"pactl", "load-module", "module-null-sink", "sink_name=" + name_};
    command.insert(command.end(), options.begin(), options.end());
    index = RunForOutput(command, {"PULSE_SERVER=" + server_});
    if (!index.empty() && index.find_first_not_of("0123456789\n") == std::string::npos) break;
    index.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (index.empty()) return;
  module_ = index.substr(0, index.find('\n'));
  sink_env_.emplace("PULSE_SINK", name_);
}

ScopedNullSink::~ScopedNullSink() {
  sink_env_.reset();
  if (loaded()) RunForOutput({"pactl", "unload-module", module_}, {"PULSE_SERVER=" + server_});
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace tunelet::testing
