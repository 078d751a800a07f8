#include "media/sample_clock.h"

#include <cmath>
#include <cstdlib>

namespace tunelet::media {
namespace {

// How far before a seek target decoding starts, so the codec's overlap has settled by the target.
constexpr double kSeekLeadSeconds = 0.2;
constexpr int kSeekAttempts = 6;

}  // namespace

void SampleClock::SetBounds(std::int64_t start, std::int64_t end, std::int64_t jumpEnd) {
  plausibleStart_ = start;
  plausibleEnd_ = end;
  jumpEnd_ = jumpEnd;
}

std::int64_t SampleClock::Place(std::optional<std::int64_t> stamped, std::int64_t samples) {
  if (stamped && coarse_ && samples > 0) {
    stamped = std::llround(static_cast<double>(*stamped) / static_cast<double>(samples)) * samples;
  }
  // Counting keeps positions exact. Timestamps anchor the count after a seek, and again where packets
  // went missing (a damaged stretch) so that the rest stays where a seek finds it; a jump counts only
  // once the next frame agrees, and never past the stated end, so one bad timestamp moves nothing.
  const bool plausible = stamped && *stamped >= plausibleStart_ && *stamped <= plausibleEnd_;
  if (!anchored_) {
    next_ = !stamped ? 0 : plausible ? *stamped : plausibleEnd_;
    jump_.reset();
  } else if (plausible && *stamped <= jumpEnd_ && std::llabs(*stamped - next_) > resync_) {
    if (jump_ && std::llabs(*stamped - *jump_) <= resync_) next_ = *stamped;
    jump_ = *stamped + samples;
  } else {
    jump_.reset();
  }
  anchored_ = true;
  const std::int64_t position = next_;
  next_ += samples;
  return position;
}

std::int64_t SampleClock::PlaceAt(std::int64_t position, std::int64_t samples) {
  anchored_ = true;
  jump_.reset();
  next_ = position + samples;
  return position;
}

bool StartDecodeBefore(std::int64_t target, std::int64_t skip, int rate, bool byTimestamp,
                       const DecodeFrom& decodeFrom) {
  const auto lead = static_cast<std::int64_t>(kSeekLeadSeconds * rate);
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    const std::int64_t from = target - (lead << attempt);
    const bool fromStart = from <= skip || attempt == kSeekAttempts - 1 || !byTimestamp;
    const std::optional<FirstFrame> first = decodeFrom(fromStart ? kFromStart : from);
    if (!first) continue;
    // Right from the start the decode is the one opening saw; elsewhere the first frames only prime
    // the codec, so they must lie before the target.
    if (fromStart || first->start + 2 * first->samples <= target) return true;
  }
  return false;
}

}  // namespace tunelet::media
