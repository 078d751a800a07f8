#include "window/position_slider.h"

#include <QMouseEvent>
#include <algorithm>
#include <utility>

#include "window/repaint_batch.h"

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

void PositionSlider::sliderChange(SliderChange change) {
  if (change != SliderValueChange || painted_.rect.isNull()) {
    painted_.rect = QRect();  // a new range or step: the thumb is placed anew by the next paint
    QSlider::sliderChange(change);
    return;
  }
  // Only the value differs from the last paint's option, and the thumb's place depends on nothing else.
  const int paintedPosition = std::exchange(painted_.sliderPosition, sliderPosition());
  const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &painted_, QStyle::SC_SliderHandle, this);
  painted_.sliderPosition = paintedPosition;
  if (thumb == paintedThumb_) return;
  // The groove's fill runs up to the thumb, so the whole strip between the two places changes.
  RepaintBatch::Repaint(this, QRect(QPoint(std::min(thumb.left(), paintedThumb_.left()), 0),
                                    QPoint(std::max(thumb.right(), paintedThumb_.right()), height() - 1)));
}

void PositionSlider::paintEvent(QPaintEvent* event) {
  initStyleOption(&painted_);
  paintedThumb_ = style()->subControlRect(QStyle::CC_Slider, &painted_, QStyle::SC_SliderHandle, this);
  QSlider::paintEvent(event);
}

}  // namespace tunelet::window
