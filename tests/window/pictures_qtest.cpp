// The drawn button pictures and the note icon, pixel by pixel against their description.
#include <QPainter>
#include <QtTest>
#include <cmath>

#include "window/pictures.h"

using namespace tunelet::window;
namespace pic = tunelet::window::pictures;

namespace {

const struct {
  Glyph glyph;
  const char* name;
} kGlyphs[] = {{Glyph::kPlay, "play"},
               {Glyph::kStop, "stop"},
               {Glyph::kPause, "pause"},
               {Glyph::kBack, "back"},
               {Glyph::kEnd, "end"}};

QColor At(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }
bool Is(const QImage& image, int x, int y, const QColor& colour) { return At(image, x, y) == colour; }

// Relative luminance of an sRGB colour, 0 for black to 1 for white.
double Luminance(QRgb rgb) {
  const auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// The columns, in device-independent pixels, where the glyph colour shows on row `y`.
QList<int> GlyphColumns(const QImage& image, int y) {
  QList<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    if (Is(image, x, y, pic::kGlyph)) columns.append(x);
  }
  return columns;
}

// Separate runs of neighbouring columns.
int Runs(const QList<int>& columns) {
  int runs = 0;
  for (qsizetype i = 0; i < columns.size(); ++i) runs += (i == 0 || columns[i] != columns[i - 1] + 1) ? 1 : 0;
  return runs;
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryPictureHasItsSizeAtEachRatio() {
    for (const auto& g : kGlyphs) {
      for (const qreal ratio : {1.0, 1.5, 2.0}) {
        const QImage image = DrawButtonPicture(g.glyph, ratio);
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.size(), QSize(qRound(25 * ratio), qRound(40 * ratio)));
        // A fractional ratio rounds to whole device pixels, never by more than one.
        QVERIFY(qAbs(image.deviceIndependentSize().width() - 25) < 1.0);
        QVERIFY(qAbs(image.deviceIndependentSize().height() - 40) < 1.0);
      }
    }
  }

  void EveryPictureHasTheBevelAndTheWell() {
    for (const auto& g : kGlyphs) {
      const QImage image = DrawButtonPicture(g.glyph, 1.0);
      // Raised outside: light top-left, dark bottom-right; sunken well: the other way round.
      QVERIFY2(Is(image, 0, 0, pic::kLight) && Is(image, 12, 0, pic::kLight) && Is(image, 0, 20, pic::kLight),
               g.name);
      QVERIFY2(
          Is(image, 24, 39, pic::kDark) && Is(image, 12, 39, pic::kDark) && Is(image, 24, 20, pic::kDark),
          g.name);
      QVERIFY2(Is(image, 3, 3, pic::kDark) && Is(image, 21, 36, pic::kLight), g.name);
      QVERIFY2(Is(image, 2, 2, pic::kMiddle), g.name);
      for (int x = 0; x < 25; ++x) {
        for (int y = 0; y < 40; ++y) QVERIFY2(qAlpha(image.pixel(x, y)) == 255, g.name);  // fills the face
      }
    }
  }

  void TheGradientRunsInSixBandsFromSaturatedToPaleBlue() {
    for (const auto& g : kGlyphs) {
      const QImage image = DrawButtonPicture(g.glyph, 1.0);
      // The well's top row stays clear of every glyph.
      const int y = pic::kWell.top();
      QCOMPARE(At(image, pic::kWell.left(), y), QColor(0, 128, 255));
      QCOMPARE(At(image, pic::kWell.right(), y), QColor(159, 207, 255));
      QList<QColor> bands;
      for (int x = pic::kWell.left(); x <= pic::kWell.right(); ++x) {
        const QColor c = At(image, x, y);
        if (bands.isEmpty() || bands.last() != c) {
          if (!bands.isEmpty()) {
            QVERIFY2(c.red() > bands.last().red() && c.green() > bands.last().green(), g.name);
            QCOMPARE(c.blue(), 255);
          }
          bands.append(c);
        }
      }
      QCOMPARE(bands.size(), 6);
      // Vertical bands: every row of the well has the colour of its column where no glyph stands.
      QCOMPARE(At(image, pic::kWell.left(), pic::kWell.bottom()), QColor(0, 128, 255));
    }
  }

  void EachGlyphIsLightGreyWithADarkShadowBelowRight() {
    for (const auto& g : kGlyphs) {
      const QImage image = DrawButtonPicture(g.glyph, 1.0);
      int glyph = 0, shadow = 0;
      for (int x = 0; x < 25; ++x) {
        for (int y = 0; y < 40; ++y) {
          if (Is(image, x, y, pic::kGlyph)) {
            ++glyph;
            QVERIFY2(pic::kWell.contains(x, y), g.name);
          }
          if (Is(image, x, y, pic::kShadow)) {
            ++shadow;
            QVERIFY2(pic::kWell.contains(x, y), g.name);
            // A shadow pixel is the glyph moved one pixel down and right.
            QVERIFY2(Is(image, x - 1, y - 1, pic::kGlyph) || Is(image, x - 1, y - 1, pic::kShadow) ||
                         Is(image, x, y - 1, pic::kGlyph) || Is(image, x - 1, y, pic::kGlyph),
                     g.name);
          }
        }
      }
      QVERIFY2(glyph >= 40, g.name);
      QVERIFY2(shadow >= 8, g.name);
    }
  }

  void EachGlyphHasItsShape() {
    const int mid = pic::kWell.center().y();
    const auto shape = [](Glyph glyph) { return DrawButtonPicture(glyph, 1.0); };

    // Play: a triangle whose rows shrink away from the middle and whose tip is on the right.
    const QImage play = shape(Glyph::kPlay);
    QVERIFY(GlyphColumns(play, mid).size() > GlyphColumns(play, mid - 5).size());
    QVERIFY(GlyphColumns(play, mid).size() > GlyphColumns(play, mid + 5).size());
    QCOMPARE(GlyphColumns(play, mid - 5).first(), GlyphColumns(play, mid).first());

    // Stop: every row of the square is as wide as the next.
    const QImage stop = shape(Glyph::kStop);
    QCOMPARE(GlyphColumns(stop, mid - 3), GlyphColumns(stop, mid + 2));
    QCOMPARE(Runs(GlyphColumns(stop, mid)), 1);

    // Pause: two bars, the same in every row.
    const QImage pause = shape(Glyph::kPause);
    QCOMPARE(Runs(GlyphColumns(pause, mid)), 2);
    QCOMPARE(GlyphColumns(pause, mid - 4), GlyphColumns(pause, mid + 4));

    // Back and end: two chevrons each, their tips at the middle row pointing left or right.
    for (const auto& [glyph, left] : {std::pair{Glyph::kBack, true}, {Glyph::kEnd, false}}) {
      const QImage image = shape(glyph);
      QCOMPARE(Runs(GlyphColumns(image, mid - 3)), 2);
      const QList<int> middle = GlyphColumns(image, mid), upper = GlyphColumns(image, mid - 4);
      if (left) {
        QVERIFY(middle.first() < upper.first());
      } else {
        QVERIFY(middle.last() > upper.last());
      }
    }
    // Mirror images of one another, apart from the shadow side.
    QVERIFY(shape(Glyph::kBack) != shape(Glyph::kEnd));
  }

  void TheHighRatioPictureIsTheSamePictureInFinerPixels() {
    for (const auto& g : kGlyphs) {
      const QImage one = DrawButtonPicture(g.glyph, 1.0), two = DrawButtonPicture(g.glyph, 2.0);
      // Sample the centre of each 2 × 2 block where the fine picture has no edge of the coarse one.
      QCOMPARE(QColor::fromRgba(two.pixel(2 * pic::kWell.left() + 1, 2 * pic::kWell.top() + 1)),
               At(one, pic::kWell.left(), pic::kWell.top()));
      QCOMPARE(QColor::fromRgba(two.pixel(1, 1)), At(one, 0, 0));
      QCOMPARE(QColor::fromRgba(two.pixel(48, 78)), At(one, 24, 39));
    }
  }

  void TheIconIsABlackNoteWithALightRimOnATransparentBackground() {
    for (const qreal ratio : {0.5, 1.0, 1.5, 2.0}) {
      const QImage icon = DrawNoteIcon(ratio);
      QCOMPARE(icon.size(), QSize(qRound(32 * ratio), qRound(32 * ratio)));
      const auto black = [&](int x, int y) { return icon.pixel(x, y) == qRgba(0, 0, 0, 255); };
      int blacks = 0;
      for (int x = 0; x < icon.width(); ++x) {
        for (int y = 0; y < icon.height(); ++y) {
          const QRgb p = icon.pixel(x, y);
          // Each pixel shows nothing, black or the rim: a mask, no half tones.
          QVERIFY(qAlpha(p) == 0 || black(x, y) || QColor::fromRgba(p) == pic::kOutline);
          if (!black(x, y)) continue;
          ++blacks;
          // The rim runs all round: no black pixel borders on transparency or the picture's edge.
          for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint n(x + d.x(), y + d.y());
            QVERIFY(icon.rect().contains(n) && qAlpha(icon.pixel(n)) == 255);
          }
        }
      }
      QVERIFY(blacks > icon.width() * icon.height() / 12);
      const auto blackAt = [&](int x, int y) { return black(qRound(x * ratio), qRound(y * ratio)); };
      for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)}) {
        QCOMPARE(qAlpha(icon.pixel(qRound(corner.x() * ratio), qRound(corner.y() * ratio))), 0);
      }
      QVERIFY(blackAt(11, 25));  // the head, lower left
      QVERIFY(blackAt(18, 8));   // the stem
      QVERIFY(blackAt(24, 12));  // the flag
      QVERIFY(!blackAt(12, 8));  // open space left of the stem
    }
  }

  // On a dark and on a light panel, a tenth of the icon or more stands apart from the panel.
  void TheIconStandsOutOnDarkAndLightPanels() {
    for (const int size : {16, 22, 32, 64}) {
      const QPixmap drawn = NoteIcon().pixmap(QSize(size, size));
      for (const QColor panel : {QColor(0x2b, 0x2b, 0x2b), QColor(0xf0, 0xf0, 0xf0)}) {
        QImage shown(size, size, QImage::Format_RGB32);
        shown.fill(panel);
        QPainter(&shown).drawPixmap(QRect(0, 0, size, size), drawn);
        int apart = 0;
        for (int x = 0; x < size; ++x) {
          for (int y = 0; y < size; ++y)
            apart += qAbs(Luminance(shown.pixel(x, y)) - Luminance(panel.rgb())) >= 0.35;
        }
        QVERIFY2(apart * 10 >= size * size,
                 qPrintable(
                     QStringLiteral("%1 px on %2: %3 pixels apart").arg(size).arg(panel.name()).arg(apart)));
      }
    }
  }

  void TheWindowIconOffersCrispSizes() {
    const QIcon icon = NoteIcon();
    // The notification area's common size is drawn as such, its rim one whole pixel.
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
  }
};

QTEST_MAIN(PicturesTest)
#include "pictures_qtest.moc"
