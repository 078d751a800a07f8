#include "window/position_glyphs.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace tunelet::window {
namespace {

constexpr std::u16string_view kAlphabet = u"0123456789/";

int IndexOf(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  return c == u'/' ? 10 : -1;
}

// Every ordered pair of the characters side by side, so that any kerning or substitution between two
// of them shows in the shaped result, and one more, so that each pair's last glyph has a glyph after it
// (a line's width takes in the last glyph's overhang, not only its advance).
QString EveryPair() {
  QString pairs;
  for (char16_t first : kAlphabet) {
    for (char16_t second : kAlphabet) {
      pairs.append(QChar(first));
      pairs.append(QChar(second));
    }
  }
  pairs.append(QChar(kAlphabet.front()));
  return pairs;
}

}  // namespace

PositionGlyphs::PositionGlyphs(const QFont& font, const QPaintDevice* device) {
  static const QString pairs = EveryPair();
  QTextLayout layout(pairs, font, device);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(1e6);
  layout.endLayout();
  ascent_ = line.ascent();
  descent_ = line.descent();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() != 1 || runs[0].glyphIndexes().size() != pairs.size()) return;
  const QList<quint32> glyphs = runs[0].glyphIndexes();
  const QList<QPointF> positions = runs[0].positions();
  std::array<bool, kCharacters> seen{};
  for (qsizetype i = 0; i + 1 < pairs.size(); ++i) {
    const int c = IndexOf(pairs[i]);
    const qreal advance = positions[i + 1].x() - positions[i].x();
    if (!seen[c]) {
      seen[c] = true;
      glyph_[c] = glyphs[i];
      advance_[c] = advance;
    } else if (glyph_[c] != glyphs[i] || advance_[c] != advance) {
      return;  // the font kerns or substitutes between these characters
    }
  }
  font_ = runs[0].rawFont();
  qreal overhang = 0;
  for (int c = 0; c < kCharacters; ++c) {
    const QRectF ink = font_.boundingRect(glyph_[c]);
    overhang = std::max({overhang, -ink.left(), ink.right() - advance_[c]});
  }
  inkOverhang_ = static_cast<int>(std::ceil(overhang)) + 1;
  exact_ = positions[0].x() == 0;
}

bool PositionGlyphs::Exact(QStringView text) const {
  if (!exact_) return false;
  for (QChar c : text) {
    if (IndexOf(c) < 0) return false;
  }
  return true;
}

qreal PositionGlyphs::X(QStringView text, qsizetype index) const {
  qreal x = 0;
  for (qsizetype i = 0; i < index; ++i) x += advance_[IndexOf(text[i])];
  return x;
}

QGlyphRun PositionGlyphs::Run(QStringView text, QPointF baseline, qreal left, qreal right) const {
  QList<quint32> glyphs;
  QList<QPointF> positions;
  for (QChar c : text) {
    const int i = IndexOf(c);
    if (baseline.x() - inkOverhang_ < right && baseline.x() + advance_[i] + inkOverhang_ > left) {
      glyphs.append(glyph_[i]);
      positions.append(baseline);
    }
    baseline.rx() += advance_[i];
  }
  QGlyphRun run;
  run.setRawFont(font_);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  return run;
}

}  // namespace tunelet::window
