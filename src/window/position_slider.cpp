#include "window/position_slider.h"

#include <QMouseEvent>

namespace tunelet::window {

int AbsoluteSetStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
  if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
  if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

PositionSlider::PositionSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), style_(new AbsoluteSetStyle) {
  style_->setParent(this);
  setStyle(style_);
  setTickPosition(QSlider::NoTicks);
  setTickInterval(1);
  setRange(0, 10);
  setSingleStep(1);
  setPageStep(5);
}

void PositionSlider::mousePressEvent(QMouseEvent* event) {
  // Reported before the thumb moves, so polling stops before the value changes under the hand.
  emit Pressed();
  if (event->button() == Qt::LeftButton) leftPressOnBar_ = true;
  QSlider::mousePressEvent(event);
  // Kept by the bar whatever the button, so that its release comes back here too.
  event->accept();
}

void PositionSlider::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  event->accept();
  emit Released();
  if (event->button() == Qt::LeftButton && leftPressOnBar_) {
    leftPressOnBar_ = false;
    emit Clicked();
  }
}

}  // namespace tunelet::window
