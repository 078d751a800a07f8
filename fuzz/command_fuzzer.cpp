// Runs each input as device commands, one a line, from a folder of small media files (tone.wav,
// tone.mp3, tone.wma, tune.mid) so that `open` finds something to play. The first byte sets the reply
// buffer's length, which the device must never write past; a failed command must leave it untouched
// and a status query must NUL-terminate within it.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz_device.h"

namespace {

constexpr int kMaxCommands = 64;
constexpr char kUntouched = 0x5A;

bool IsStatusQuery(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  std::string_view verb = line.substr(start, line.find_first_of(" \t", start) - start);
  return verb.size() == 6 && std::equal(verb.begin(), verb.end(), "status", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(TUNELET_FUZZ_MEDIA_DIR) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tunelet::media::Result;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Paths stay inside the media folder: the fuzzer must not open the machine's device files.
  if (input.find('/') != std::string_view::npos) return 0;
  const std::size_t replyLength = data[0] % 24;

  tunelet::fuzz::FuzzDevice device;
  for (int n = 0; n < kMaxCommands && !input.empty(); ++n) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);

    // Exactly replyLength bytes on the heap, so a write past them is an AddressSanitizer report.
    std::unique_ptr<char[]> reply(replyLength ? new char[replyLength] : nullptr);
    if (replyLength) std::memset(reply.get(), kUntouched, replyLength);
    Result result = device.device().Send(line, reply.get(), replyLength);
    if (result != Result::kSuccess) {
      if (std::any_of(reply.get(), reply.get() + replyLength, [](char c) { return c != kUntouched; })) {
        __builtin_trap();
      }
    } else if (replyLength > 0 && IsStatusQuery(line) &&
               std::memchr(reply.get(), 0, replyLength) == nullptr) {
      __builtin_trap();
    }
  }
  return 0;
}
