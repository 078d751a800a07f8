// Placeholder until the Alsa backend lands: reports that this output is not available.
#include "media/sink.h"

namespace tunelet::media {

std::unique_ptr<Sink> MakeAlsaSink(Result& error) {
  error = Result::kNoAudioOutput;
  return nullptr;
}

}  // namespace tunelet::media
