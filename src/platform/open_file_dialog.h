// The modal open-file dialog.
//
// Threads: the window's event thread only. Show returns when the dialog has been closed.
#pragma once

#include <string>
#include <string_view>

namespace tunelet::platform {

// The window that owns a dialog or box (a QWidget* in the window layer); null for none.
using WindowHandle = void*;

class OpenFileDialog {
 public:
  virtual ~OpenFileDialog() = default;

  // `filter` is pairs of description and pattern, each followed by one NUL, the first pair selected.
  // Returns the full path of the one existing file chosen, or the empty text on cancel or failure.
  virtual std::string Show(WindowHandle owner, std::string_view filter, std::string_view title) = 0;
};

}  // namespace tunelet::platform
