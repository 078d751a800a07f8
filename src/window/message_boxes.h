// Message boxes on QMessageBox. They are modal to the whole application and have no parent, so
// that they show even while the window is hidden in the notification area.
//
// Threads: the window's event thread only.
#pragma once

#include "platform/message_box.h"

namespace tunelet::window {

class QtMessageBoxes : public platform::MessageBoxes {
 public:
  platform::MessageBoxAnswer Show(std::string_view prompt, std::string_view title,
                                  platform::MessageBoxStyle style) override;
};

}  // namespace tunelet::window
