// The position label: its text, left-aligned and centred in height, in the platform's font, except
// that a text too wide for its fixed box is drawn in the same family at the largest size at which it
// fits, never below 5 pt, so that the length of a long file is never cut off. It draws its glyphs from
// a table laid out once per font, so that a new position costs only the digits that changed: no
// relayout, and a repaint of the changed digits' strip alone. A screen reader reads it as a label
// whose name is its text.
//
// Threads: the window's event thread only.
#pragma once

#include <QFont>
#include <QWidget>
#include <map>
#include <memory>

#include "window/position_glyphs.h"

namespace tunelet::window {

class PositionLabel : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kSmallestPointSize = 5;

  explicit PositionLabel(QWidget* parent = nullptr);
  ~PositionLabel() override;

  const QString& text() const { return text_; }
  void setText(const QString& text);

  // The font the text is drawn in: the label's own, or a smaller one of its family.
  QFont DrawnFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  const PositionGlyphs& Glyphs(const QFont& font) const;
  bool Fits(const QFont& font, const QString& text, qreal width) const;
  QPointF Baseline(const PositionGlyphs& glyphs) const;
  // What must be repainted when `before`, drawn in `beforeFont`, becomes the text.
  QRect Changed(const QString& before, const QFont& beforeFont) const;
  void Forget();

  QString text_;
  // The fit of the last text, and the glyph tables by point size, until the font, size or screen change.
  mutable QString fittedText_;
  mutable QFont fitted_;
  mutable bool fittedValid_ = false;
  mutable std::map<qreal, std::unique_ptr<PositionGlyphs>> glyphs_;
};

}  // namespace tunelet::window
