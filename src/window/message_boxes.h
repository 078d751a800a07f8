// Message boxes on QMessageBox, modal to the whole application. While the player's window is on the
// screen a box is its dialog (the window manager keeps it over the window, with no minimise or
// maximise button); while the window is hidden in the notification area or minimised a box has no
// parent, so that it still shows.
//
// Threads: the window's event thread only.
#pragma once

#include "platform/message_box.h"

class QWidget;

namespace tunelet::window {

class QtMessageBoxes : public platform::MessageBoxes {
 public:
  // The window the boxes belong to while it is shown; it must outlive this object.
  void SetWindow(QWidget& window) { window_ = &window; }

  platform::MessageBoxAnswer Show(std::string_view prompt, std::string_view title,
                                  platform::MessageBoxStyle style) override;

 private:
  QWidget* window_ = nullptr;
};

}  // namespace tunelet::window
