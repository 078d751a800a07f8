#include "platform/using_api.h"

namespace tunelet::platform {

std::string TrimNull(std::string_view reply) {
  const auto nul = reply.find('\0');
  if (nul == std::string_view::npos) return std::string();
  return std::string(reply.substr(0, nul));
}

std::string MediaFileFilter() {
  using namespace std::string_literals;
  return "MP3ファイル(*.mp3)\0*.mp3\0"s
         "WMAファイル(*.wma)\0*.wma\0"s
         "WAVファイル(*.wav)\0*.wav\0"s
         "MIDIファイル(*.mid)\0*.mid\0"s;
}

std::string ShowOpenFileDialog(OpenFileDialog& dialog, WindowHandle owner, std::string_view filter) {
  return dialog.Show(owner, filter, "ファイルを開く");
}

}  // namespace tunelet::platform
