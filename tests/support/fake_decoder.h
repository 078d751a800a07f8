// A decoder made by code, put behind recognised files for the device's tests: a 440 Hz tone of a chosen
// rate, channel count and length, with an optional tail past the length (as a synthesiser's release)
// or an early end (as a file that turns corrupt in the middle).
//
// Threads: Add files on the test's thread; the opener may run on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/decoder.h"
#include "media/probe.h"

namespace tunelet::testing {

struct FakeDecoderFixture {
  int rate = 44100;
  int channels = 2;
  std::int64_t lengthFrames = 44100;
  std::int64_t tailFrames = 0;                // frames Read gives past the length
  std::int64_t endsAtFrame = -1;              // Read returns 0 from this frame on, when not negative
  std::chrono::milliseconds prepareTakes{0};  // as a soundfont load does
  // From this frame on (when not negative) Read does not return until the log's ReleaseReads, as a read
  // of a disk that does not answer.
  std::int64_t stuckAtFrame = -1;
};

// What the fake decoders were asked to do, for tests that check the device's calls.
struct FakeDecoderLog {
  std::mutex mutex;
  std::condition_variable changed;
  int pauses = 0;
  int seeks = 0;
  int prepares = 0;  // Prepare calls begun
  std::int64_t lastSeek = -1;
  int stuckReads = 0;  // reads waiting for ReleaseReads now
  bool released = false;

  // Waits up to 10 s for a read to be stuck; says whether one is.
  bool WaitForStuckRead();
  // Lets every stuck read return, and every later one pass.
  void ReleaseReads();
};

// Files registered with Add open as fake decoders through Opener; other files open as usual.
class FakeDecoders {
 public:
  FakeDecoders();
  FakeDecoders(const FakeDecoders&) = delete;
  FakeDecoders& operator=(const FakeDecoders&) = delete;

  // For the device's constructor; it may outlive this object.
  media::DecoderOpener Opener() const;

  // Writes a small WAVE-headed file at `path` (so that it is recognised) decoded as `fixture`.
  void Add(const std::filesystem::path& path, const FakeDecoderFixture& fixture);

  FakeDecoderLog& log() { return *log_; }

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<std::map<std::string, FakeDecoderFixture>> fixtures_;
  std::shared_ptr<FakeDecoderLog> log_;
};

// The fake decoder itself, for tests that drive one directly.
std::unique_ptr<media::Decoder> MakeFakeDecoder(const FakeDecoderFixture& fixture,
                                                std::shared_ptr<FakeDecoderLog> log);

// The sample every channel of a fake decoder carries at `frame`.
float FakeDecoderSample(const FakeDecoderFixture& fixture, std::int64_t frame);

}  // namespace tunelet::testing
