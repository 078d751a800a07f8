// Placeholder until the FFmpeg decoder lands.
#include "media/decoder.h"

namespace tunelet::media {

std::unique_ptr<Decoder> OpenFfmpegDecoder(const std::string&, FileKind, Result& error) {
  error = Result::kUnsupportedFormat;
  return nullptr;
}

}  // namespace tunelet::media
