#include "window/picture_button.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace tunelet::window {

PictureButton::PictureButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
  setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  if (ratio != pictureRatio_) {
    // The screen, and with it the ratio, can change while the program runs.
    picture_ = QPixmap::fromImage(DrawButtonPicture(glyph_, ratio));
    pictureRatio_ = ratio;
  }
  QPainter p(this);
  QPixmap face = picture_;
  if (!isEnabled()) {
    QStyleOption option;
    option.initFrom(this);
    face = style()->generatedIconPixmap(QIcon::Disabled, picture_, &option);
  }
  // A pressed button sinks by one pixel, the way a raised face gives under the finger.
  p.drawPixmap(isDown() ? QPoint(1, 1) : QPoint(0, 0), face);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

}  // namespace tunelet::window
