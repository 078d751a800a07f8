// WMA in ASF, and compressed WAV, through libavformat. Positions are counted from the first decoded
// frame; timestamps (ASF's are whole milliseconds) only place the count after a seek.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "media/codec_decoder.h"
#include "media/media_file.h"
#include "media/sample_clock.h"

namespace tunelet::media {
namespace {

// libavformat reads through this, never through a protocol named by the path.
struct FileIo {
  std::unique_ptr<MediaFile> file;
  std::int64_t position = 0;

  static int Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    std::size_t got = io->file->ReadAt(io->position, buffer, static_cast<std::size_t>(size));
    io->position += static_cast<std::int64_t>(got);
    return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return io->file->Size();
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += io->position;
        break;
      case SEEK_END:
        offset += io->file->Size();
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    io->position = offset;
    return offset;
  }
};

constexpr int kIoBufferBytes = 64 * 1024;
constexpr std::int64_t kProbeBytes = 1 << 20;
// The length is measured by decoding the last stretch of the file, from this far before its stated end.
constexpr double kTailSeconds = 2.0;
// A timestamp this far from the counted position means packets are missing.
constexpr double kResyncSeconds = 0.5;
// Timestamps past the stated length by more than this are damage, not audio.
constexpr int kSlackSeconds = 5;
// For a header that states no length: no stream spends fewer bytes a second than this.
constexpr std::int64_t kMinBytesPerSecond = 500;
// Packets of other streams passed over in a row before ours is taken to have ended: a file whose
// other streams run on long after ours would otherwise be read to its end for nothing.
constexpr int kOtherPacketsAtMost = 4096;

// Compressed WAV whose blocks each decode on their own into the same number of samples: a frame's
// position follows from its block's offset, where libavformat's WAV reader would guess from the byte
// rate, which such data does not keep to.
class WavBlocks {
 public:
  static bool Independent(AVCodecID id) {
    return id == AV_CODEC_ID_ADPCM_IMA_WAV || id == AV_CODEC_ID_ADPCM_MS || id == AV_CODEC_ID_PCM_MULAW ||
           id == AV_CODEC_ID_PCM_ALAW;
  }

  WavBlocks(std::int64_t dataOffset, int blockAlign) : dataOffset_(dataOffset), blockAlign_(blockAlign) {}

  // Samples per block, from the first packet (at `packet`, `size` bytes): `samples` decoded from it
  // over its blocks. False when they do not divide evenly.
  bool Learn(std::int64_t packet, int size, std::int64_t samples) {
    const std::int64_t blocks = size > 0 && size % blockAlign_ == 0 ? size / blockAlign_ : 0;
    if (packet != dataOffset_ || blocks == 0 || samples % blocks != 0 || samples / blocks > INT32_MAX)
      return false;
    blockSamples_ = static_cast<int>(samples / blocks);
    return true;
  }

  // The byte offset of the block that holds raw sample `target`.
  std::int64_t BlockOffset(std::int64_t target) const {
    return dataOffset_ + target / blockSamples_ * blockAlign_;
  }

  // Whether a frame from the packet at `packet` is placed by its block: once the block size is known.
  bool Places(std::int64_t packet) const { return blockSamples_ > 0 && packet >= dataOffset_; }

  // The first sample of a frame of `samples` from the packet at `packet`. A packet's first frame
  // starts at its block; the codec may split a packet into several frames.
  std::int64_t Position(std::int64_t packet, std::int64_t samples) {
    if (packet != framePacket_) {
      framePacket_ = packet;
      next_ = (packet - dataOffset_) / blockAlign_ * blockSamples_;
    }
    const std::int64_t position = next_;
    next_ += samples;
    return position;
  }

  // After a seek the next frame starts a packet of its own.
  void Forget() { framePacket_ = -1; }

 private:
  std::int64_t dataOffset_;
  int blockAlign_;
  int blockSamples_ = 0;
  std::int64_t framePacket_ = -1;  // the packet the last frame came from
  std::int64_t next_ = 0;
};

class DemuxedDecoder : public CodecDecoder {
 public:
  // `wav`: the layout of a compressed WAV file, which is opened with the WAV reader; else ASF.
  Result Open(std::unique_ptr<MediaFile> file, const WavLayout* wav = nullptr) {
    io_.file = std::move(file);
    WatchFile(*io_.file);
    // libavformat's WAV reader guesses timestamps after a seek from the byte rate, which compressed
    // WAV data does not keep to: there positions come from block offsets, or from a decode from the start.
    seekByTimestamp_ = wav == nullptr;
    countLength_ = wav && wav->cut;  // the stated length is the chunk's claim, not what the file holds
    const char* formatName = wav ? "wav" : "asf";
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer) return Result::kInternalError;
    avio_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &io_, &FileIo::Read, nullptr, &FileIo::Seek);
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    if (!avio_) av_free(buffer);
    if (!avio_ || !format_ || !packet_) return Result::kInternalError;
    format_->pb = avio_;
    format_->probesize = kProbeBytes;
    format_->max_analyze_duration = 2 * AV_TIME_BASE;
    format_->max_streams = 64;
    if (avformat_open_input(&format_, nullptr, av_find_input_format(formatName), nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return Result::kCorruptFile;
    }
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return Result::kCorruptFile;
    AVCodecParameters* par = format_->streams[stream_]->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) {
      if (avformat_find_stream_info(format_, nullptr) < 0) return Result::kCorruptFile;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    const int rate = par->sample_rate;
    const int channels = par->ch_layout.nb_channels;
    if (rate < kMinRate || rate > kMaxRate || channels < 1 || channels > kMaxChannels)
      return Result::kCorruptFile;
    if (!OpenCodec(avcodec_find_decoder(par->codec_id), par)) return Result::kCorruptFile;
    if (wav && WavBlocks::Independent(par->codec_id) && par->block_align > 0)
      blocks_.emplace(wav->dataOffset, par->block_align);
    AVRational base = format_->streams[stream_]->time_base;
    // Timestamps coarser than a sample (ASF counts milliseconds) are snapped to the codec's frame grid.
    const bool coarse = base.num > 0 && base.den > 0 &&
                        static_cast<std::int64_t>(base.den) < static_cast<std::int64_t>(base.num) * rate;
    clock_.emplace(static_cast<std::int64_t>(rate * kResyncSeconds), coarse);

    if (!Decode()) return Result::kCorruptFile;
    const std::int64_t skip = frameRaw_;
    if (blocks_) LearnBlockSamples();
    const std::int64_t stated = StatedLength();
    std::int64_t bound = stated > 0 ? stated : io_.file->Size() / kMinBytesPerSecond * rate;
    const std::int64_t slack = std::int64_t{kSlackSeconds} * rate;
    clock_->SetBounds(skip - slack, skip + bound + slack, skip + bound);
    SetTimeline({rate, channels, skip, MeasureLength(skip, stated)});
    if (!Seek(0)) return Result::kCorruptFile;
    return Result::kSuccess;
  }

  ~DemuxedDecoder() override {
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    if (avio_) av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }

  bool Seek(std::int64_t frame) override {
    if (frame < 0 || frame > LengthFrames()) return EndHere();
    if (frame == LengthFrames()) return StartAt(frame);  // the end: nothing more to decode
    const std::int64_t skip = timeline().skip;
    const bool started = blocks_ ? SeekBlock(skip + frame)
                                 : StartDecodeBefore(skip + frame, skip, Rate(), seekByTimestamp_,
                                                     [this](std::int64_t from) { return DecodeFrom(from); });
    return started ? StartAt(frame) : EndHere();
  }

 private:
  // The stream's rate, known before the timeline is.
  int Rate() const { return format_->streams[stream_]->codecpar->sample_rate; }

  std::optional<FirstFrame> DecodeFrom(std::int64_t from) {
    if (!SeekTo(from) || !Decode()) return std::nullopt;
    return FirstFrame{frameRaw_, frame_->nb_samples};
  }

  // Samples per block, from the first packet: the sum of its frames over its blocks.
  void LearnBlockSamples() {
    const std::int64_t packet = frame_->pkt_pos;
    const int size = frame_->pkt_size;
    std::int64_t samples = frame_->nb_samples;
    while (Decode() && frame_->pkt_pos == packet) samples += frame_->nb_samples;
    if (!blocks_->Learn(packet, size, samples)) blocks_.reset();
  }

  // Starts the decode at the block that holds raw sample `target`.
  bool SeekBlock(std::int64_t target) {
    blocks_->Forget();
    return Restart(true) &&
           av_seek_frame(format_, stream_, blocks_->BlockOffset(target), AVSEEK_FLAG_BYTE) >= 0 && Decode() &&
           frameRaw_ <= target;
  }

  // Positions the demuxer before `raw` (a sample count), or at the first packet when raw is -1.
  bool SeekTo(std::int64_t raw) {
    if (blocks_) blocks_->Forget();
    if (!Restart(true)) return false;
    clock_->Unanchor();
    AVStream* st = format_->streams[stream_];
    const bool fromStart = raw < 0;  // kFromStart, or any place before the first sample
    std::int64_t ts = fromStart ? startTimestamp_ : av_rescale_q(raw, AVRational{1, Rate()}, st->time_base);
    if (fromStart && startTimestamp_ == AV_NOPTS_VALUE) ts = 0;
    return av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
           (fromStart && av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) >= 0);
  }

  // Whether a decoded frame carries a timestamp of its packet.
  static bool Stamped(const AVFrame* frame) {
    return frame->best_effort_timestamp != AV_NOPTS_VALUE || frame->pts != AV_NOPTS_VALUE;
  }

  // What the header says the stream lasts, in samples; 0 when it says nothing.
  std::int64_t StatedLength() const {
    const AVStream* st = format_->streams[stream_];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      return av_rescale_q(st->duration, st->time_base, AVRational{1, Rate()});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
      return av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, Rate()});
    return 0;
  }

  // The real end is what decodes, not what the header claims (`stated`): decode the last stretch and
  // count. In frames of the output, whose frame 0 is raw sample `skip`.
  std::int64_t MeasureLength(std::int64_t skip, std::int64_t stated) {
    std::int64_t end = skip + frame_->nb_samples;
    std::int64_t from = skip + stated - static_cast<std::int64_t>(kTailSeconds * Rate());
    if (!seekByTimestamp_ && !countLength_ && stated > 0) {
      // The WAV reader counts compressed blocks from the data size, and a decode from the start to
      // check it would make opening a long file slow.
      return stated;
    }
    // A stretch past the end of this stream (a shorter one among several, the header giving the file's
    // length) holds none of its packets but the last few: the codec, fresh after the seek, gives for
    // them only what it drains, without a timestamp, and that places nothing.
    bool tail = seekByTimestamp_ && from > end && SeekTo(from) && Decode() && Stamped(frame_) &&
                frameRaw_ < clock_->PlausibleEnd();
    if (!tail) {
      SeekTo(kFromStart);
      if (!Decode()) return 0;
    }
    // Each Decode moves on by at least one packet, and packets end with the file.
    do {
      end = frameRaw_ + frame_->nb_samples;
    } while (Decode());
    return std::max<std::int64_t>(0, end - skip);
  }

  bool SendNext() override {
    for (int skipped = 0; skipped < kOtherPacketsAtMost; ++skipped) {
      int r = av_read_frame(format_, packet_);
      if (r < 0) return false;
      if (packet_->stream_index == stream_) {
        // The first packet's time: a seek there starts the decode exactly where opening did.
        if (!sentAny_) startTimestamp_ = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        sentAny_ = true;
        avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        return true;
      }
      av_packet_unref(packet_);
    }
    return false;
  }

  std::int64_t RawPosition(const AVFrame* frame) override {
    if (blocks_ && blocks_->Places(frame->pkt_pos))
      return clock_->PlaceAt(blocks_->Position(frame->pkt_pos, frame->nb_samples), frame->nb_samples);
    std::int64_t ts =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    std::optional<std::int64_t> stamped;
    if (ts != AV_NOPTS_VALUE)
      stamped = av_rescale_q(ts, format_->streams[stream_]->time_base, AVRational{1, Rate()});
    return clock_->Place(stamped, frame->nb_samples);
  }

  FileIo io_;
  AVIOContext* avio_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  bool seekByTimestamp_ = true;
  bool countLength_ = false;
  std::optional<WavBlocks> blocks_;  // a compressed WAV whose positions follow from block offsets
  std::optional<SampleClock> clock_;
  bool sentAny_ = false;
  std::int64_t startTimestamp_ = AV_NOPTS_VALUE;
};

}  // namespace

std::unique_ptr<Decoder> OpenDemuxedDecoder(std::unique_ptr<MediaFile> file, const WavLayout* wav,
                                            Result& error) {
  return OpenWith<DemuxedDecoder>(error, std::move(file), wav);
}

}  // namespace tunelet::media
