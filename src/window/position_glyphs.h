// The glyphs of the position text's characters ("0123456789/") in one font on one device, laid out
// once, so that a new position is measured and drawn without shaping its text again. Exact only where
// the font neither kerns nor substitutes between these characters (checked on every ordered pair);
// elsewhere Exact() is false and the text must be laid out as any other.
//
// Threads: the window's event thread only.
#pragma once

#include <QGlyphRun>
#include <QRawFont>
#include <QStringView>
#include <array>

class QFont;
class QPaintDevice;

namespace tunelet::window {

class PositionGlyphs {
 public:
  PositionGlyphs(const QFont& font, const QPaintDevice* device);

  // Whether every character of `text` is drawn here with the advance the shaped text gives it; the
  // calls below take only a text for which it holds.
  bool Exact(QStringView text) const;
  // Left edge of character `index` of `text`, from the text's origin; index == size() gives the width.
  qreal X(QStringView text, qsizetype index) const;
  qreal Width(QStringView text) const { return X(text, text.size()); }
  // The glyphs of `text` set from `baseline` on, those whose ink may reach between `left` and `right`.
  QGlyphRun Run(QStringView text, QPointF baseline, qreal left, qreal right) const;

  qreal Ascent() const { return ascent_; }
  qreal Descent() const { return descent_; }
  // How far a glyph's ink may reach beyond its advance, in whole pixels, antialiasing included.
  int InkOverhang() const { return inkOverhang_; }

 private:
  static constexpr int kCharacters = 11;

  bool exact_ = false;
  QRawFont font_;
  std::array<quint32, kCharacters> glyph_{};
  std::array<qreal, kCharacters> advance_{};
  qreal ascent_ = 0, descent_ = 0;
  int inkOverhang_ = 1;
};

}  // namespace tunelet::window
