#include "window/message_boxes.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace tunelet::window {
namespace {

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

platform::MessageBoxAnswer QtMessageBoxes::Show(std::string_view prompt, std::string_view title,
                                                platform::MessageBoxStyle style) {
  using platform::MessageBoxAnswer;
  using platform::MessageBoxStyle;
  const bool yesNo = style == MessageBoxStyle::kYesNo;
  // A transient of a minimised window is hidden with it by most window managers.
  QWidget* parent = window_ != nullptr && window_->isVisible() && !window_->isMinimized() ? window_ : nullptr;
  QMessageBox box(yesNo ? QMessageBox::NoIcon : QMessageBox::Warning, Text(title), Text(prompt),
                  yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  // Escape and the close box answer No, as they do for a Yes/No box everywhere.
  if (yesNo) box.setEscapeButton(QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return MessageBoxAnswer::kYes;
    case QMessageBox::No:
      return MessageBoxAnswer::kNo;
    default:
      return yesNo ? MessageBoxAnswer::kNo : MessageBoxAnswer::kOk;
  }
}

}  // namespace tunelet::window
