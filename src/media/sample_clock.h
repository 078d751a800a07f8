// Where the frames of a demuxed stream lie, in samples, when the container's timestamps are coarse or
// damaged (ASF counts whole milliseconds): the count runs from frame to frame, and timestamps only place
// it after a seek or across packets that went missing. And how a seek starts its decode early enough
// for the codec to have settled by the target.
//
// Threads: one decoder's, under its alias's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace tunelet::media {

class SampleClock {
 public:
  // `resync`: a timestamp this many samples from the count means packets went missing. `coarse`:
  // timestamps coarser than a sample, snapped to the frame grid.
  SampleClock(std::int64_t resync, bool coarse) : resync_(resync), coarse_(coarse) {}

  // Timestamps outside [start, end] are damage, not audio; a jump over missing packets lands no later
  // than `jumpEnd`. Before this call every timestamp is plausible.
  void SetBounds(std::int64_t start, std::int64_t end, std::int64_t jumpEnd);
  std::int64_t PlausibleEnd() const { return plausibleEnd_; }

  // After a seek: the next frame's timestamp places the count.
  void Unanchor() { anchored_ = false; }

  // The first sample of the next frame, `samples` long, stamped `stamped` (in samples; none when the
  // frame has no timestamp). A frame that cannot be placed reads as past the end.
  std::int64_t Place(std::optional<std::int64_t> stamped, std::int64_t samples);

  // The next frame starts at `position`, known by other means (a WAV block); the count goes on from it.
  std::int64_t PlaceAt(std::int64_t position, std::int64_t samples);

 private:
  std::int64_t resync_;
  bool coarse_;
  bool anchored_ = false;
  std::int64_t next_ = 0;
  std::optional<std::int64_t> jump_;  // where a jump seen on the last frame expects the next one
  std::int64_t plausibleStart_ = std::numeric_limits<std::int64_t>::min();
  std::int64_t plausibleEnd_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t jumpEnd_ = std::numeric_limits<std::int64_t>::max();
};

// The first frame a decode gave: its first sample and its length, in samples.
struct FirstFrame {
  std::int64_t start = 0;
  std::int64_t samples = 0;
};

// Positions the demuxer before `from` (raw samples), or at the first packet for kFromStart, and
// decodes one frame; nothing when that fails.
using DecodeFrom = std::function<std::optional<FirstFrame>(std::int64_t from)>;
inline constexpr std::int64_t kFromStart = -1;

// Starts the decode for a seek to `target` (raw samples; frame 0 of the output is `skip`) at `rate`.
// The decode starts 0.2 s before the target, so that the codec's overlap has settled there, and counts
// only when its first frame starts at least two frames before the target; else it starts earlier, and
// at last from the start. `byTimestamp` false: every decode starts from the start. False when none
// decodes.
bool StartDecodeBefore(std::int64_t target, std::int64_t skip, int rate, bool byTimestamp,
                       const DecodeFrom& decodeFrom);

}  // namespace tunelet::media
