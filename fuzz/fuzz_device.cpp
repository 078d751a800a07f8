#include "fuzz_device.h"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "media/sink.h"

namespace tunelet::fuzz {
namespace {

class CountingSink : public media::Sink {
 public:
  explicit CountingSink(std::atomic<std::int64_t>& total) : total_(total) {}

  // A fixed rate, so that the frame bounds mean the same for every file and the converter is run.
  int Rate() override { return 44100; }

  std::int64_t Write(const float*, std::size_t frames) override {
    played_ += static_cast<std::int64_t>(frames);
    total_ += static_cast<std::int64_t>(frames);
    return static_cast<std::int64_t>(frames);
  }
  media::Result Play() override { return media::Result::kSuccess; }
  void Pause() override {}
  void Drop() override { played_ = 0; }
  void EndOfStream() override {}
  std::int64_t PlayedFrames() override { return played_.load(); }

  // Every frame is heard the moment it is written, so there is always room: only Wake or the timeout
  // end a wait. Blocking here keeps a device that waits on its sink from spinning.
  void Wait(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, timeout, [this] { return wake_; });
    wake_ = false;
  }
  void Wake() override {
    std::lock_guard lock(mutex_);
    wake_ = true;
    woken_.notify_all();
  }

 private:
  std::atomic<std::int64_t>& total_;
  std::atomic<std::int64_t> played_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

std::int64_t Number(const std::string& text) {
  if (text.empty()) std::abort();  // a successful length or position query must answer
  return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace

FuzzDevice::FuzzDevice()
    : device_([this](const std::string&, int, media::Result&) -> std::unique_ptr<media::Sink> {
        return std::make_unique<CountingSink>(frames_);
      }) {}

media::Result FuzzDevice::Send(std::string_view command, std::string* reply) {
  char buffer[64] = {};
  media::Result result = device_.Send(command, buffer, sizeof buffer);
  if (reply) *reply = buffer;
  return result;
}

void FuzzDevice::PlayUntilStopped(std::string_view alias, std::int64_t frameBound) {
  const std::string name(alias);
  std::string length, position, mode;
  if (Send("status " + name + " length", &length) != media::Result::kSuccess) return;
  const std::int64_t stopAt = frames_.load() + frameBound;
  if (Send("play " + name) != media::Result::kSuccess) return;
  // A hang shows as the fuzzer's own timeout; the frame bound only cuts files that decode for long.
  while (frames_.load() < stopAt) {
    if (Send("status " + name + " position", &position) == media::Result::kSuccess &&
        Number(position) > Number(length)) {
      __builtin_trap();
    }
    if (Send("status " + name + " mode", &mode) != media::Result::kSuccess || mode != "playing") break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunelet-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    static std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return made;
  }();
  std::filesystem::path path = folder / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace tunelet::fuzz
