// The media device: runs string commands such as `open "song.mp3" alias MIDIFILE` or
// `status MIDIFILE position` against the files it has open, one alias each.
//
// Threads: Send may be called from any thread and returns within milliseconds whatever the sound
// server, the audio device or the synthesiser does: a command never waits on a server, a device, a
// soundfont load or a rendered block; `open` reads the file it opens, and nothing else. Playback runs
// on one thread per open alias, owned by the device; `close` waits for it only while it is not stuck
// in a call to the outside world, and lets it go otherwise (it then frees its alias when that returns).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "media/factories.h"
#include "media/probe.h"
#include "media/result.h"
#include "media/sink.h"

namespace tunelet::media {

class Device {
 public:
  using SinkFactory = media::SinkFactory;

  // `openDecoder` opens each recognised file, on the thread that sends the open command; empty means
  // the real decoders.
  explicit Device(SinkFactory makeSink = MakeSinkFromEnvironment, DecoderOpener openDecoder = {});
  ~Device();  // Closes every alias.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Runs one command. A status query writes its reply into reply[0..replyLength), always NUL-terminated
  // within that length; a failed command leaves the buffer untouched. reply may be null when
  // replyLength is 0.
  Result Send(std::string_view command, char* reply, std::size_t replyLength);

  // The one device of the process, made on first use with the sink that TUNELET_AUDIO asks for.
  static Device& Instance();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunelet::media
