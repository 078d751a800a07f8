// Chooses the decoder for a file from its first bytes, never from its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/decoder.h"
#include "media/result.h"

namespace tunelet::media {

// What `head` (the file's first bytes, or all of it when shorter) says the file is: RIFF WAVE, RIFF
// RMID, MThd, the ASF header GUID, an ID3v2 tag, or two MPEG audio frames in a row. `fileSize` is the
// whole file's size, so that a single frame that fills the file still counts. kUnsupportedFormat when
// the bytes are none of these.
Result DetectFileKind(const std::uint8_t* head, std::size_t size, std::int64_t fileSize, FileKind& kind);

// Opens `path`, reads its head and opens the matching decoder. kFileNotFound, kFileUnreadable (also for
// folders, pipes and devices), kUnsupportedFormat, or whatever the decoder reports.
std::unique_ptr<Decoder> OpenDecoder(const std::string& path, Result& error);

// Tests put a decoder of their own behind a recognised file; an empty function restores the real ones.
// The opener runs on whichever thread sends the open command.
using DecoderOpener =
    std::function<std::unique_ptr<Decoder>(const std::string& path, FileKind kind, Result& error)>;
void SetDecoderOpenerForTesting(DecoderOpener opener);

}  // namespace tunelet::media
