// Modal message boxes: a prompt, a title, buttons and an icon; the answer names the button pressed.
//
// Threads: the window's event thread only. Show returns when the box has been answered.
#pragma once

#include <string_view>

namespace tunelet::platform {

// The styles the player uses, by the long-standing message-box style numbers; they are not Qt's values
// (message_boxes.cpp turns each into Qt's buttons and icon).
enum class MessageBoxStyle : int {
  kYesNo = 4,           // Yes and No, no icon, Yes the default button.
  kOkExclamation = 48,  // OK with the exclamation icon.
};

// The answers by the same convention; Qt's QMessageBox::StandardButton values differ too.
enum class MessageBoxAnswer : int { kOk = 1, kYes = 6, kNo = 7 };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual MessageBoxAnswer Show(std::string_view prompt, std::string_view title, MessageBoxStyle style) = 0;
};

}  // namespace tunelet::platform
