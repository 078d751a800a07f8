// A wake-up that is not lost: Notify before Wait makes that Wait return at once.
//
// Threads: any thread may call either member at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tunelet::media {

class WakeFlag {
 public:
  // Returns once Notify has been called since the last Wait, or when `timeout` passes.
  void Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return signalled_; });
    signalled_ = false;
  }

  void Notify() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace tunelet::media
