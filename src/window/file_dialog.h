// The open-file dialog on Qt's own QFileDialog widget (no native portal, so it behaves the same on
// every desktop). It has no fixed buffer: a path of any length comes back whole.
//
// Threads: the window's event thread only.
#pragma once

#include <QStringList>
#include <string_view>

#include "platform/open_file_dialog.h"

namespace tunelet::window {

// Qt name filters from description/pattern pairs each followed by one NUL. A description that
// already ends in its pattern in parentheses is shown as it stands.
QStringList NameFilters(std::string_view filter);

class QtOpenFileDialog : public platform::OpenFileDialog {
 public:
  std::string Show(platform::WindowHandle owner, std::string_view filter, std::string_view title) override;
};

}  // namespace tunelet::window
