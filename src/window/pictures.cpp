#include "window/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPolygon>
#include <cmath>

namespace tunelet::window {
namespace {

using namespace pictures;

// An image of `width` × `height` device-independent pixels at `ratio`, painted in those units.
QImage BlankImage(int width, int height, qreal ratio) {
  QImage image(static_cast<int>(std::lround(width * ratio)), static_cast<int>(std::lround(height * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Bevel(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
  p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), bottomRight);
}

QColor BandColour(int band) {
  const auto mix = [band](int from, int to) { return from + (to - from) * band / (kBands - 1); };
  return QColor(mix(kGradientStart.red(), kGradientEnd.red()),
                mix(kGradientStart.green(), kGradientEnd.green()),
                mix(kGradientStart.blue(), kGradientEnd.blue()));
}

void Gradient(QPainter& p) {
  int left = kWell.left();
  for (int band = 0; band < kBands; ++band) {
    // The bands share the well's width as evenly as whole pixels allow.
    const int right = kWell.left() + kWell.width() * (band + 1) / kBands;
    p.fillRect(QRect(left, kWell.top(), right - left, kWell.height()), BandColour(band));
    left = right;
  }
}

QPolygon Triangle(int x1, int y1, int x2, int y2, int x3, int y3) {
  return QPolygon({QPoint(x1, y1), QPoint(x2, y2), QPoint(x3, y3)});
}

QPainterPath GlyphShape(Glyph glyph) {
  QPainterPath path;
  switch (glyph) {
    case Glyph::kPlay:
      path.addPolygon(Triangle(8, 13, 8, 27, 16, 20));
      break;
    case Glyph::kStop:
      path.addRect(8, 16, 8, 8);
      break;
    case Glyph::kPause:
      path.addRect(7, 14, 3, 12);
      path.addRect(13, 14, 3, 12);
      break;
    case Glyph::kBack:
      path.addPolygon(Triangle(11, 14, 11, 26, 6, 20));
      path.addPolygon(Triangle(17, 14, 17, 26, 12, 20));
      break;
    case Glyph::kEnd:
      path.addPolygon(Triangle(7, 14, 7, 26, 12, 20));
      path.addPolygon(Triangle(13, 14, 13, 26, 18, 20));
      break;
  }
  path.closeSubpath();
  return path;
}

// The note's three parts in the current brush and pen.
void DrawNote(QPainter& p) {
  // A tilted head at the lower left, the stem on its right and one flag waving down from the top.
  p.save();
  p.translate(12.5, 24.5);
  p.rotate(-20);
  p.drawEllipse(QRectF(-6.5, -4.5, 13, 9));
  p.restore();
  p.drawRect(QRect(17, 4, 2, 20));
  p.drawPolygon(QPolygon({QPoint(19, 4), QPoint(21, 4), QPoint(27, 11), QPoint(27, 18), QPoint(25, 20),
                          QPoint(25, 14), QPoint(21, 10), QPoint(19, 10)}));
}

}  // namespace

QImage DrawButtonPicture(Glyph glyph, qreal ratio) {
  QImage image = BlankImage(kWidth, kHeight, ratio);
  QPainter p(&image);
  // Hard edges keep every pixel one of the few colours of the face, as a 256-colour picture has.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(0, 0, kWidth, kHeight), kMiddle);
  Bevel(p, QRect(0, 0, kWidth, kHeight), kLight, kDark);
  Bevel(p, kWell.adjusted(-1, -1, 1, 1), kDark, kLight);
  Gradient(p);

  const QPainterPath shape = GlyphShape(glyph);
  p.setPen(Qt::NoPen);
  p.setBrush(kShadow);
  p.drawPath(shape.translated(1, 1));
  p.setBrush(kGlyph);
  p.drawPath(shape);
  return image;
}

QImage DrawNoteIcon(qreal ratio) {
  QImage image = BlankImage(kIconSize, kIconSize, ratio);
  // Painted in icon units through a scale of its own: a painter on an image whose ratio is below 1
  // draws nothing.
  image.setDevicePixelRatio(1.0);
  QPainter p(&image);
  p.scale(ratio, ratio);
  // Whole colours and nothing between, as an icon with a transparency mask has.
  p.setRenderHint(QPainter::Antialiasing, false);
  // The note drawn fat in the outline colour, then in black over it: a black note alone is lost on a
  // dark panel. The pen is in icon units, so the rim scales with the icon (one pixel at 16 × 16).
  p.setPen(QPen(kOutline, 2.0 * kOutlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kOutline);
  DrawNote(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  DrawNote(p);
  p.end();
  image.setDevicePixelRatio(ratio);
  return image;
}

QIcon NoteIcon() {
  QIcon icon;
  for (const qreal ratio : {0.5, 0.75, 1.0, 1.5, 2.0, 3.0}) {
    QImage image = DrawNoteIcon(ratio);
    image.setDevicePixelRatio(1.0);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace tunelet::window
