// A button whose whole face is one of the drawn pictures, with no text. It redraws the picture at
// the screen's device pixel ratio and greys it out while disabled.
//
// Threads: the window's event thread only.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include "window/pictures.h"

namespace tunelet::window {

class PictureButton : public QAbstractButton {
 public:
  PictureButton(Glyph glyph, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {pictures::kWidth, pictures::kHeight}; }
  Glyph glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  QPixmap picture_;
  qreal pictureRatio_ = 0;
};

}  // namespace tunelet::window
