// The position label: a plain label in the platform's font, except that a text too wide for its fixed
// box is drawn in the same family at the largest size at which it fits, never below 5 pt, so that the
// length of a long file is never cut off.
//
// Threads: the window's event thread only.
#pragma once

#include <QFont>
#include <QLabel>

namespace tunelet::window {

class PositionLabel : public QLabel {
 public:
  static constexpr qreal kSmallestPointSize = 5;

  using QLabel::QLabel;

  // The font the text is drawn in: the label's own, or a smaller one of its family.
  QFont DrawnFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable QString fittedText_;
  mutable QFont fittedBase_, fitted_;
};

}  // namespace tunelet::window
