// TUNELET_AUDIO picks the output of every newly opened alias.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "media/output_choice.h"
#include "media/sink.h"

namespace tunelet::media {

std::unique_ptr<Sink> MakeSinkFromEnvironment(const std::string& mediaName, int rate, Result& error) {
  const char* setting = std::getenv("TUNELET_AUDIO");
  const std::string_view value = setting == nullptr ? "auto" : setting;
  if (value == "auto" || value.empty()) {
    const AutoOutput output = ChooseAutoOutput(ReadOutputClues());
    if (output == AutoOutput::kPulse) return MakePulseSink(mediaName, rate, error);
    if (output == AutoOutput::kAlsa) return MakeAlsaSink(rate, error);
    // Said once per process: a player that opens file after file must not repeat it each time.
    static std::once_flag told;
    std::call_once(told, [] { std::fputs("no audio output was found; playback is silent\n", stderr); });
    error = Result::kSuccess;
    return MakeNullSink(rate);
  }
  if (value == "pulse") return MakePulseSink(mediaName, rate, error);
  if (value == "alsa") return MakeAlsaSink(rate, error);
  if (value == "null") return MakeNullSink(rate);
  if (value.starts_with("wav:") && value.size() > 4)
    return MakeWavSink(std::string(value.substr(4)), rate, error);
  error = Result::kBadAudioSetting;
  return nullptr;
}

}  // namespace tunelet::media
