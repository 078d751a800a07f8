#include "support/long_mp3.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "media/byte_order.h"
#include "media/mp3_frames.h"
#include "support/byte_patch.h"

namespace tunelet::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The size of the frame at `at`; throws when there is none.
std::size_t FrameAt(const Bytes& b, std::size_t at) {
  media::MpegFrameHeader header;
  if (at + 4 > b.size() || !media::ParseMpegFrameHeader(media::Be32(&b[at]), header))
    throw std::runtime_error("no MPEG audio frame where one should be");
  return static_cast<std::size_t>(header.bytes);
}

}  // namespace

Bytes RepeatedMp3(const Bytes& encoded, int times, bool keepTag) {
  std::size_t tagFrame = 0;
  if (encoded.size() >= 10 && std::memcmp(encoded.data(), "ID3", 3) == 0)
    tagFrame = 10 + ((encoded[6] << 21) | (encoded[7] << 14) | (encoded[8] << 7) | encoded[9]);
  const std::size_t audio = tagFrame + FrameAt(encoded, tagFrame);
  std::vector<std::size_t> pieceOffsets;  // from the first audio frame
  for (std::size_t at = audio; at < encoded.size(); at += FrameAt(encoded, at))
    pieceOffsets.push_back(at - audio);
  const std::size_t pieceBytes = encoded.size() - audio;

  Bytes out(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(keepTag ? audio : tagFrame));
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(audio), encoded.end());
  if (!keepTag) return out;

  auto find = [&](const char* magic) {
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(tagFrame);
    const auto to = out.begin() + static_cast<std::ptrdiff_t>(audio);
    return static_cast<std::size_t>(std::search(from, to, magic, magic + 4) - out.begin());
  };
  std::size_t at = std::min(find("Xing"), find("Info"));
  if (at >= audio) throw std::runtime_error("no Xing or Info tag in the first frame");
  const std::uint32_t flags = media::Be32(&out[at + 4]);
  at += 8;
  const std::size_t frames = pieceOffsets.size() * static_cast<std::size_t>(times);
  const std::size_t bytes =
      audio - tagFrame + pieceBytes * static_cast<std::size_t>(times);  // the tag's frame too
  if (flags & 1) {
    PutBe(out, at, frames, 4);
    at += 4;
  }
  if (flags & 2) {
    PutBe(out, at, bytes, 4);
    at += 4;
  }
  if (flags & 4) {
    // Entry i: where the frame at i percent of the length starts, in 256ths of the bytes from the tag's
    // frame.
    for (std::size_t i = 0; i < 100; ++i) {
      const std::size_t frame = frames * i / 100;
      const std::size_t offset = audio - tagFrame + frame / pieceOffsets.size() * pieceBytes +
                                 pieceOffsets[frame % pieceOffsets.size()];
      out[at + i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, offset * 256 / bytes));
    }
  }
  return out;
}

}  // namespace tunelet::testing
