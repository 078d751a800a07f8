// What makes an open alias's decoder and its audio output: the device's two seams, which tests fill
// with fakes of their own.
//
// Threads: both are called on the thread that sends the open command.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "media/decoder.h"
#include "media/result.h"
#include "media/sink.h"

namespace tunelet::media {

// Makes the audio output for a newly opened alias, given the name of the file it plays and its rate
// (see MakeSinkFromEnvironment).
using SinkFactory =
    std::function<std::unique_ptr<Sink>(const std::string& mediaName, int rate, Result& error)>;

// Opens a recognised file as `kind`. The device's tests hand in one of their own; the real decoders are
// OpenKnownKind.
using DecoderOpener =
    std::function<std::unique_ptr<Decoder>(const std::string& path, FileKind kind, Result& error)>;

}  // namespace tunelet::media
