// WAV, MP3 and WMA: PCM WAV is read directly (wav_pcm_decoder.cpp), MPEG audio and the rest run an FFmpeg
// codec (mpeg_audio_decoder.cpp, demuxed_decoder.cpp).
#include "media/codec_decoder.h"
#include "media/decoder.h"
#include "media/media_file.h"
#include "media/mp3_frames.h"
#include "media/wav_header.h"
#include "media/wav_pcm_decoder.h"

namespace tunelet::media {
namespace {

std::unique_ptr<Decoder> OpenWave(std::unique_ptr<MediaFile> file, Result& error) {
  WavLayout layout;
  if ((error = ReadWavLayout(*file, layout, Id3v2TagsEnd(*file))) != Result::kSuccess) return nullptr;
  if (layout.encoding != WavEncoding::kOther) return MakePcmWavDecoder(std::move(file), layout);
  return OpenDemuxedDecoder(std::move(file), &layout, error);
}

}  // namespace

std::unique_ptr<Decoder> OpenFfmpegDecoder(const std::string& path, FileKind kind, Result& error) {
  SilenceFfmpegLog();
  if (kind != FileKind::kWave && kind != FileKind::kAsf && kind != FileKind::kMpeg) {
    error = Result::kUnsupportedFormat;
    return nullptr;
  }
  auto file = std::make_unique<MediaFile>();
  if ((error = file->Open(path)) != Result::kSuccess) return nullptr;
  return OpenFfmpegDecoder(std::move(file), kind, error);
}

std::unique_ptr<Decoder> OpenFfmpegDecoder(std::unique_ptr<MediaFile> file, FileKind kind, Result& error) {
  SilenceFfmpegLog();
  switch (kind) {
    case FileKind::kWave:
      return OpenWave(std::move(file), error);
    case FileKind::kAsf:
      return OpenDemuxedDecoder(std::move(file), nullptr, error);
    case FileKind::kMpeg:
      return OpenMpegAudioDecoder(std::move(file), error);
    default:
      error = Result::kUnsupportedFormat;
      return nullptr;
  }
}

}  // namespace tunelet::media
