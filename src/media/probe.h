// Chooses the decoder for a file from its first bytes, never from its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/decoder.h"
#include "media/factories.h"
#include "media/result.h"

namespace tunelet::media {

// What `head` (the file's first bytes, or all of it when shorter) says the file is: RIFF WAVE, RIFF
// RMID, MThd, the ASF header GUID, an ID3v2 tag, or a run of MPEG audio frames (kMpegRunFrames, or every
// frame of a shorter file) starting in the first 64 KiB. `fileSize` is the whole file's size, so that a
// single frame that fills the file still counts. kUnsupportedFormat when the bytes are none of these.
Result DetectFileKind(const std::uint8_t* head, std::size_t size, std::int64_t fileSize, FileKind& kind);

// The real decoders: the MIDI sequencer for MIDI and RMID, FFmpeg's codecs for the rest.
std::unique_ptr<Decoder> OpenKnownKind(const std::string& path, FileKind kind, Result& error);

// Opens `path`, reads its head and opens the matching decoder through `openKind` (OpenKnownKind when
// empty). A WAV behind ID3v2 tags is kWave. kFileNotFound, kNameTooLong, kFileUnreadable (also for folders,
// pipes and devices), kUnsupportedFormat, or whatever the decoder reports.
std::unique_ptr<Decoder> OpenDecoder(const std::string& path, Result& error,
                                     const DecoderOpener& openKind = {});

}  // namespace tunelet::media
