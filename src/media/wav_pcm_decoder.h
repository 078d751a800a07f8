// Reads integer and float PCM WAV data directly: the data chunk is the audio, so length and seeking
// are exact by arithmetic and no codec is needed.
#pragma once

#include <memory>

#include "media/decoder.h"
#include "media/media_file.h"
#include "media/wav_header.h"

namespace tunelet::media {

// `layout` must have encoding kPcm or kFloat.
std::unique_ptr<Decoder> MakePcmWavDecoder(std::unique_ptr<MediaFile> file, const WavLayout& layout);

}  // namespace tunelet::media
