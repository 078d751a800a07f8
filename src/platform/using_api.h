// Small shared routines over the system faces: trimming a device reply and showing the open-file
// dialog with the player's title.
//
// Threads: the window's event thread only.
#pragma once

#include <string>
#include <string_view>

#include "platform/open_file_dialog.h"

namespace tunelet::platform {

// The characters of a fixed-size reply before its first NUL; the empty text when it holds none,
// because a reply that filled the whole buffer was cut off and cannot be trusted.
std::string TrimNull(std::string_view reply);

// The four file types offered when opening a file, MP3 first: each description and each pattern
// followed by one NUL.
std::string MediaFileFilter();

// Shows `dialog` over `owner` with the title "ファイルを開く"; the full path, or the empty text.
std::string ShowOpenFileDialog(OpenFileDialog& dialog, WindowHandle owner, std::string_view filter);

}  // namespace tunelet::platform
