// Compressed fixtures encoded at test time by the `ffmpeg` command from WAVs written by code.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tunelet::testing {

enum class Encoding {
  kMp3Cbr,        // 128 kbit/s with an Info tag carrying the encoder delay and padding
  kMp3Vbr,        // quality 4 with a Xing tag
  kMp3VbrNoXing,  // quality 4 without any tag: the length must come from the frames
  kMp3Vbri,       // quality 4 behind a VBRI tag written by code, as Fraunhofer's encoders write it
  kWma,           // WMA version 2 in ASF, 128 kbit/s
  kWmaLow,        // WMA version 2 at 32 kbit/s, where the codec fills high bands with noise
  kMp2,           // MPEG-1 layer 2, 192 kbit/s
  kWavAdpcm,      // IMA ADPCM in WAV: compressed blocks the WAV reader cannot time after a seek
  kWavMulaw,      // G.711 mu-law in WAV
  kWavGsm,        // GSM 6.10 in WAV (8 kHz mono): frames that depend on the ones before
};

// Whether the encoding's file is a WAV (kWavAdpcm, kWavMulaw, kWavGsm).
bool IsWav(Encoding encoding);

// "mp3-cbr", "mp3-vbr", "mp3-vbr-no-xing", "mp3-vbri", "wma": readable test names.
std::string EncodingName(Encoding encoding);

// The file name extension that goes with the encoding (".mp3", ".wma", ".mp2", ".wav").
std::string EncodingExtension(Encoding encoding);

// Encodes `wav` into `out`; throws std::runtime_error when ffmpeg fails.
void EncodeWithFfmpeg(const std::filesystem::path& wav, const std::filesystem::path& out, Encoding encoding);

// Runs `ffmpeg` with `arguments` (each passed as one word) quietly; true on exit status 0.
bool RunFfmpeg(const std::vector<std::string>& arguments);

}  // namespace tunelet::testing
