// The media device as a module of its own, which the window program loads on the first command that
// needs it: the codec and synthesiser libraries behind it are many, and the window shows without them.
#include <cstddef>
#include <exception>
#include <string_view>

#include "media/result.h"
#include "platform/media_commands.h"

// The version the module was built as; the program loads only its own.
extern "C" __attribute__((visibility("default"))) const char* tunelet_engine_version() {
  return TUNELET_VERSION;
}

extern "C" __attribute__((visibility("default"))) int tunelet_engine_send(const char* command,
                                                                          std::size_t commandLength,
                                                                          char* reply,
                                                                          std::size_t replyLength) {
  // No exception may cross into the caller, which is not built with this module.
  try {
    return tunelet::platform::SystemMediaCommands().SendString(std::string_view(command, commandLength),
                                                               reply, replyLength);
  } catch (const std::exception&) {
    return static_cast<int>(tunelet::media::Result::kInternalError);
  }
}
