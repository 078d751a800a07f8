// MPEG audio: our frame scan (mp3_frames.cpp) gives every frame's place, so the length is a frame count
// less the encoder delay and padding, and a seek decodes from a few frames before its target. When the
// file's tag gives the frame count, the frames are indexed in the background (mp3_indexer.cpp) and as
// playback reads on; a seek past the index waits for it briefly, then starts at once from the frame the
// tag places there and goes on from the index, exactly placed, once the index has reached it.
// The parts of a joined file that differ from the first in rate or channels are converted to the first's.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>

extern "C" {
#include <libavutil/buffer.h>
}

#include "media/codec_decoder.h"
#include "media/frame_converter.h"
#include "media/media_file.h"
#include "media/mp3_frames.h"
#include "media/mp3_indexer.h"

namespace tunelet::media {
namespace {

// Frames decoded and dropped before a seek target: the layer-3 bit reservoir reaches back up to 511
// bytes (five frames at the lowest bitrates) and each frame overlaps the one before.
constexpr std::int64_t kMpegPrerollFrames = 10;
constexpr std::size_t kReadAheadBytes = 64 * 1024;
// Samples a converted part is fed before a seek's target, so that the filter has what a straight decode
// gave it there (libswresample's longest at these rates spans fewer).
constexpr std::int64_t kConverterLead = 256;
// How long a seek past the index waits for it before it starts from the tag's estimate: what a listener
// barely notices, and on a local disk enough to index an hour or more.
constexpr std::chrono::milliseconds kSeekWait{300};
// Frames a seek indexes at a time when it scans by itself, between looks at the clock.
constexpr std::size_t kSeekScanFrames = 256;

class MpegAudioDecoder : public CodecDecoder {
 public:
  Result Open(std::unique_ptr<MediaFile> file) {
    file_ = std::move(file);
    WatchFile(*file_);
    reader_.emplace(*file_, kReadAheadBytes);
    if (Result r = OpenMpegStream(*file_, stream_); r != Result::kSuccess) return r;
    const MpegFrameHeader& h = stream_.first;
    // The float decoders: the fixed-point ones dither, so a seek would not meet a straight decode exactly.
    const AVCodec* codec = avcodec_find_decoder_by_name(h.layer == 1   ? "mp1float"
                                                        : h.layer == 2 ? "mp2float"
                                                                       : "mp3float");
    if (!codec)
      codec = avcodec_find_decoder(h.layer == 1   ? AV_CODEC_ID_MP1
                                   : h.layer == 2 ? AV_CODEC_ID_MP2
                                                  : AV_CODEC_ID_MP3);
    pool_ = av_buffer_pool_init(kLargestMpegFrame + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
    packet_ = av_packet_alloc();
    if (!pool_ || !packet_ || !pending_ || !OpenCodec(codec, nullptr)) return Result::kInternalError;
    SetTimeline({h.rate, h.channels, stream_.SkipSamples(), stream_.LengthFrames()});
    return Result::kSuccess;
  }

  ~MpegAudioDecoder() override {
    av_frame_free(&pending_);
    av_packet_free(&packet_);
    av_buffer_pool_uninit(&pool_);
  }

  void StartBackground() override {
    if (indexer_ || !stream_.lengthFromTag || stream_.indexed) return;
    try {
      indexer_ = std::make_unique<MpegIndexer>(*file_, stream_);
    } catch (const std::system_error&) {
      // No thread to be had: the index grows as playback and seeks read on, as without one.
    }
  }

  std::int64_t TakeCorrection() override { return std::exchange(correction_, 0); }

  bool Seek(std::int64_t frame) override {
    Restart();
    DropConversion();
    ahead_.reset();
    correction_ = 0;
    if (frame < 0 || frame > LengthFrames()) {
      next_ = stream_.offsets.size();
      return EndHere();
    }
    const std::int64_t raw = frame + timeline().skip;
    std::size_t part = stream_.parts.size() - 1;
    while (part > 0 && stream_.parts[part].start > raw) --part;
    const MpegPart& p = stream_.parts[part];
    std::int64_t inPart = raw - p.start;  // samples into the part, at its own rate
    if (p.Converted(stream_.parts.front())) {
      // Fed from a sample whose converted place is a whole sample too, so that the filter's phase is
      // what it was in a straight decode.
      const std::int64_t rate = p.header.rate;
      const std::int64_t grid = rate / std::gcd(rate, std::int64_t{stream_.first.rate});
      inPart = std::max<std::int64_t>(0, inPart * rate / stream_.first.rate - kConverterLead) / grid * grid;
      seekPart_ = part;
      seekFrom_ = inPart;
    }
    const std::int64_t index = static_cast<std::int64_t>(p.firstFrame) + inPart / p.header.samples;
    next_ = static_cast<std::size_t>(std::max<std::int64_t>(0, index - kMpegPrerollFrames));
    if (Reached(next_) || ReachedSoon(next_)) return StartAt(frame);
    if (stream_.indexed || !ReadAhead(next_)) {
      next_ = stream_.offsets.size();  // a file that ends before its tag's length said
      return EndHere();
    }
    return StartAt(frame);
  }

 private:
  // Frames read past the index after a seek, through a scan of their own from where the tag placed the
  // seek's frame: `first` is the index the first of them is estimated to have, `next` the next to send.
  struct Ahead {
    MpegStream stream;
    std::int64_t first = 0;
    std::size_t next = 0;
  };

  // Whether frame `index` is in the index, with what the background scan has found.
  bool Reached(std::size_t index) {
    if (index < stream_.offsets.size()) return true;
    if (indexer_) indexer_->CatchUp(stream_);
    return index < stream_.offsets.size();
  }

  // Whether the index reaches frame `index` within kSeekWait, grown by the background scan (which may
  // tell sooner that it cannot), or by this thread when there is none.
  bool ReachedSoon(std::size_t index) {
    const auto until = std::chrono::steady_clock::now() + kSeekWait;
    if (indexer_ && indexer_->WaitFor(stream_, index + 1, until)) return true;
    if (indexer_ && indexer_->Scanning()) return false;
    while (!stream_.indexed && std::chrono::steady_clock::now() < until) {
      ExtendMpegIndex(*reader_, stream_, std::min(index + 1, stream_.offsets.size() + kSeekScanFrames));
      if (index < stream_.offsets.size()) return true;
    }
    return false;
  }

  // Starts reading past the index at frame `index` as the tag places it; false when no frame is there.
  bool ReadAhead(std::size_t index) {
    StartBackground();  // so that the index comes to meet it
    ahead_.emplace();
    if (StartScanNear(*reader_, stream_, static_cast<std::int64_t>(index), ahead_->stream, ahead_->first))
      return true;
    ahead_.reset();
    return false;
  }

  // Whether the index has reached the frames read ahead of it: sending goes on from the index then, and
  // the place of what comes out moves by the estimate's error.
  bool Rejoined() {
    const std::vector<std::int64_t>& ahead = ahead_->stream.offsets;
    if (indexer_) indexer_->CatchUp(stream_);
    if (stream_.offsets.empty() || ahead.empty() || stream_.offsets.back() < ahead.front()) return false;
    // The first frame found ahead may have been a false start inside a frame; the next ones are not.
    for (std::size_t i = 0; i < ahead.size() && ahead[i] <= stream_.offsets.back(); ++i) {
      const auto found = std::lower_bound(stream_.offsets.begin(), stream_.offsets.end(), ahead[i]);
      if (*found != ahead[i]) continue;
      const std::int64_t exact = (found - stream_.offsets.begin()) - static_cast<std::int64_t>(i);
      const std::int64_t moved = (exact - ahead_->first) * stream_.first.samples;
      MoveCursor(moved);
      correction_ += moved;
      next_ = static_cast<std::size_t>(exact) + ahead_->next;
      ahead_.reset();
      return true;
    }
    return false;
  }

  // Whether frame `index` is in the index, scanning on to it when the index ends before it.
  bool Indexed(std::size_t index) { return Reached(index) || ExtendMpegIndex(*reader_, stream_, index + 1); }

  bool SendNext() override {
    if (ahead_ && !Rejoined()) {
      Ahead& a = *ahead_;
      if (a.next >= a.stream.offsets.size() && !ExtendMpegIndex(*reader_, a.stream, a.next + 1)) return false;
      if (!Send(a.stream.offsets[a.next], a.stream.sizes[a.next],
                a.first + static_cast<std::int64_t>(a.next)))
        return false;
      ++a.next;
      return true;
    }
    if (!Indexed(next_) ||
        !Send(stream_.offsets[next_], stream_.sizes[next_], static_cast<std::int64_t>(next_)))
      return false;
    ++next_;
    return true;
  }

  // Sends the frame of `size` bytes at `offset`, the `index`th of the stream; false when it cannot be read.
  bool Send(std::int64_t offset, int size, std::int64_t index) {
    if (size > kLargestMpegFrame) return true;  // cannot come from a valid header; left as a silent gap
    AVBufferRef* buffer = av_buffer_pool_get(pool_);
    if (!buffer) return false;
    std::size_t got = 0;
    const std::uint8_t* bytes = reader_->At(offset, static_cast<std::size_t>(size), got);
    if (got < static_cast<std::size_t>(size)) {
      av_buffer_unref(&buffer);
      return false;  // the file shrank: its end is here
    }
    std::memcpy(buffer->data, bytes, static_cast<std::size_t>(size));
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = buffer;
    packet_->data = buffer->data;
    packet_->size = size;
    packet_->pts = index;                  // ReceiveFrame places it
    avcodec_send_packet(codec_, packet_);  // a frame the codec refuses becomes a silent gap
    av_packet_unref(packet_);
    return true;
  }

  // Each frame comes out placed on the first part's timeline (its pts), converted when its part needs it.
  int ReceiveFrame(AVFrame* out) override {
    for (;;) {
      if (!pendingHeld_) {
        const int r = avcodec_receive_frame(codec_, pending_);
        if (r == AVERROR_EOF && FlushConversion(out)) return 0;  // the last part's tail
        if (r != 0) return r;
        pendingHeld_ = true;
      }
      const auto index = static_cast<std::size_t>(pending_->pts);
      const std::size_t part = stream_.PartOf(index);
      if (converter_.Active() && part != convertedPart_ && FlushConversion(out)) return 0;
      const MpegPart& p = stream_.parts[part];
      const std::int64_t inPart = static_cast<std::int64_t>(index - p.firstFrame) * p.header.samples;
      pendingHeld_ = false;
      if (!p.Converted(stream_.parts.front())) {
        av_frame_unref(out);
        av_frame_move_ref(out, pending_);
        out->pts = p.start + inPart;
        return 0;
      }
      if (!converter_.Active()) {
        // The part's own rate: the codec gives the first frame after a change the rate of the one before.
        if (!converter_.Begin(pending_->format, p.header.rate, p.header.channels, stream_.first.rate,
                              stream_.first.channels)) {
          av_frame_unref(pending_);
          continue;  // left as a silent gap
        }
        convertedPart_ = part;
        convertFrom_ = part == seekPart_ ? seekFrom_ : 0;
        produced_ = p.start + convertFrom_ * stream_.first.rate / p.header.rate;
      }
      const std::int64_t from = std::clamp<std::int64_t>(convertFrom_ - inPart, 0, pending_->nb_samples);
      const bool converted = converter_.Convert(pending_, static_cast<int>(from),
                                                pending_->nb_samples - static_cast<int>(from), out);
      av_frame_unref(pending_);
      if (converted && out->nb_samples > 0) {
        out->pts = produced_;
        produced_ += out->nb_samples;
        return 0;
      }
    }
  }

  // Puts the converted part's last samples into `out`; false when there were none.
  bool FlushConversion(AVFrame* out) {
    if (!converter_.Active() || !converter_.Flush(out)) return false;
    out->pts = produced_;
    produced_ += out->nb_samples;
    return true;
  }

  void DropConversion() {
    converter_.End();
    av_frame_unref(pending_);
    pendingHeld_ = false;
    seekPart_ = kNoPart;
  }

  std::int64_t RawPosition(const AVFrame* frame) override { return frame->pts; }

  std::unique_ptr<MediaFile> file_;
  std::optional<WindowReader> reader_;  // frames are read in runs of kReadAheadBytes, not one call each
  MpegStream stream_;
  AVBufferPool* pool_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::size_t next_ = 0;

  // Converting a part that is not at the first part's rate or channels: the decoded frame held while the
  // part before ends, the part being converted, the first of its samples fed (past those before a seek's
  // target), and the place of its next converted sample on the first part's timeline.
  static constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);
  AVFrame* pending_ = av_frame_alloc();
  bool pendingHeld_ = false;
  FrameConverter converter_;
  std::size_t convertedPart_ = kNoPart;
  std::int64_t convertFrom_ = 0;
  std::int64_t produced_ = 0;
  std::size_t seekPart_ = kNoPart;  // the part a seek landed in, fed from `seekFrom_`
  std::int64_t seekFrom_ = 0;

  // A seek past the index: what is read ahead of it, and the move of the place not yet taken.
  std::optional<Ahead> ahead_;
  std::int64_t correction_ = 0;
  // Last, so that its thread stops before the file it reads goes.
  std::unique_ptr<MpegIndexer> indexer_;
};

}  // namespace

std::unique_ptr<Decoder> OpenMpegAudioDecoder(std::unique_ptr<MediaFile> file, Result& error) {
  return OpenWith<MpegAudioDecoder>(error, std::move(file));
}

}  // namespace tunelet::media
