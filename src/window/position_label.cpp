#include "window/position_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace tunelet::window {
namespace {

bool Fits(const QFont& font, const QString& text, qreal width, const QPaintDevice* device) {
  return QFontMetricsF(font, device).horizontalAdvance(text) <= width;
}

}  // namespace

QFont PositionLabel::DrawnFont() const {
  const QFont base = font();
  if (text() == fittedText_ && base == fittedBase_) return fitted_;
  fittedText_ = text();
  fittedBase_ = base;
  fitted_ = base;
  if (base.pointSizeF() <= 0) return fitted_;  // a font sized in pixels is left as it is
  const qreal width = contentsRect().width() - 2 * margin();
  // Quarter points down from the label's own size; the first that fits is the largest.
  for (qreal size = base.pointSizeF() - 0.25;
       !Fits(fitted_, fittedText_, width, this) && size >= kSmallestPointSize; size -= 0.25) {
    fitted_.setPointSizeF(size);
  }
  return fitted_;
}

void PositionLabel::paintEvent(QPaintEvent* event) {
  const QFont drawn = DrawnFont();
  if (drawn == font()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(drawn);
  const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(&painter, box, static_cast<int>(alignment()), palette(), isEnabled(), text(),
                        foregroundRole());
}

}  // namespace tunelet::window
