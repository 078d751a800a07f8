// The position label, offscreen: what stands on the screen after each new text is what a plain label
// draws for that text, a new position repaints only the digits that changed, and a screen reader reads
// the text.
#include <QAccessible>
#include <QFontDatabase>
#include <QLabel>
#include <QLinearGradient>
#include <QPalette>
#include <QtTest>

#include "painted.h"
#include "window/position_label.h"

using tunelet::testing::OnScreen;
using tunelet::testing::Settle;
using tunelet::window::PositionLabel;

namespace {

// The label in a window of its own, at the place and size the player gives it.
struct ShownLabel {
  QWidget window;
  PositionLabel* label = new PositionLabel(&window);

  ShownLabel() {
    window.resize(224, 95);
    label->setGeometry(136, 40, 81, 17);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
};

// The same text as a plain label draws it in `font`, left-aligned and centred in height.
QImage AsALabelDraws(const QString& text, const QFont& font, const QWidget& like) {
  QLabel label(text);
  label.setFont(font);
  label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label.setPalette(like.palette());
  label.resize(like.size());
  return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString Text(const char* text) { return QString::fromLatin1(text); }

}  // namespace

class PositionLabelTest : public QObject {
  Q_OBJECT

 private slots:
  // Each text in turn, as the ticks bring them: digits that change in place, a position that gains
  // a digit and shifts the rest, lengths that need a smaller font and back, and an empty label.
  void EachNewTextStandsOnTheScreenAsAPlainLabelDrawsIt() {
    const char* texts[] = {"0/600000",
                           "1520/600000",
                           "1620/600000",
                           "1420/600000",
                           "9999/600000",
                           "10000/600000",
                           "9999/600000",
                           "599999/600000",
                           "0/36000000",
                           "35999999/36000000",
                           "9/10",
                           "10/10",
                           "",
                           "1/2",
                           "14/20",
                           "17/20",
                           "12/20"};
    const QFont platformFont = QApplication::font();
    // The platform's sans on Debian, the Japanese font the set-up installs, and a large slanted face
    // whose ink reaches past its glyphs' advances.
    const struct {
      const char* family;
      int points;
      bool italic;
    } fonts[] = {{"DejaVu Sans", 9, false}, {"VL Gothic", 9, false}, {"DejaVu Serif", 14, true}};
    for (const auto& [family, points, italic] : fonts) {
      if (!QFontDatabase::hasFamily(QString::fromUtf8(family))) {
        QFAIL(qPrintable(QStringLiteral("font %1 missing (scripts/setup installs it)").arg(family)));
      }
      QApplication::setFont(QFont(QString::fromUtf8(family), points, QFont::Normal, italic));
      ShownLabel shown;
      PositionLabel& label = *shown.label;
      for (const char* text : texts) {
        label.setText(Text(text));
        Settle();
        const QImage drawn = OnScreen(label);
        const QImage expected = AsALabelDraws(label.text(), label.DrawnFont(), label);
        QVERIFY2(
            drawn == expected,
            qPrintable(
                QStringLiteral("%1 in %2 at %3 pt").arg(text, family).arg(label.DrawnFont().pointSizeF())));
      }
    }
    QApplication::setFont(platformFont);
  }

  // On screens that scale the window, drawn whole (the offscreen screen cannot show partial paints there).
  void AtEveryScaleTheTextIsDrawnAsAPlainLabelDrawsIt() {
    PositionLabel label;
    label.resize(81, 17);
    QLabel plain;
    plain.resize(label.size());
    plain.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (const qreal scale : {1.25, 1.5, 2.0}) {
      for (const char* text : {"1520/600000", "35999999/36000000"}) {
        label.setText(Text(text));
        plain.setText(label.text());
        plain.setFont(label.DrawnFont());
        QImage drawn(label.size() * scale, QImage::Format_RGB32);
        drawn.setDevicePixelRatio(scale);
        drawn.fill(Qt::white);
        QImage expected = drawn;
        label.render(&drawn);
        plain.render(&expected);
        QVERIFY2(drawn == expected, qPrintable(QStringLiteral("%1 at scale %2").arg(text).arg(scale)));
      }
    }
  }

  void ANewPositionRepaintsOnlyTheDigitsThatChanged() {
    ShownLabel shown;
    PositionLabel& label = *shown.label;
    tunelet::testing::RepaintRecorder painted(label);
    constexpr int kInkMargins = 8;  // antialiased ink beside a glyph's advance, both sides
    const qreal digit = QFontMetricsF(label.DrawnFont(), &label).horizontalAdvance(QLatin1Char('0'));
    const struct {
      const char* before;
      const char* after;
      int digits;  // how many digits' width may be repainted
    } cases[] = {
        {"1520/5000", "1620/5000", 1},
        {"1520/5000", "1529/5000", 1},
        {"1520/5000", "1520/5000", 0},
        {"999/5000", "1000/5000", 9},  // everything from the first digit on moves
    };
    for (const auto& c : cases) {
      label.setText(Text(c.before));
      Settle();
      painted.Clear();
      label.setText(Text(c.after));
      Settle();
      const QRect box = painted.Region().boundingRect();
      QVERIFY2(
          box.width() <= c.digits * digit + kInkMargins,
          qPrintable(QStringLiteral("%1 to %2: %3 px repainted").arg(c.before, c.after).arg(box.width())));
      if (c.digits > 0) QVERIFY2(!painted.Region().isEmpty(), c.after);
    }
  }

  // A window that comes to draw something other than one colour shows through the label's box, as it
  // would through a plain label's, before and after the next position.
  void ABackgroundOfMoreThanOneColourShowsThroughTheLabel() {
    ShownLabel shown;
    PositionLabel& label = *shown.label;
    label.setText(Text("1520/600000"));
    Settle();
    QLinearGradient gradient(0, 0, 224, 0);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    QPalette palette = shown.window.palette();
    palette.setBrush(QPalette::Window, gradient);
    shown.window.setPalette(palette);
    for (const char* text : {"1520/600000", "1620/600000"}) {
      label.setText(Text(text));
      Settle();
      // The box's last column holds no ink: there the window's own pixels must show.
      const QImage drawn = OnScreen(label);
      label.hide();
      Settle();
      const QImage beneath = OnScreen(label);
      label.show();
      Settle();
      for (int y = 0; y < label.height(); ++y) {
        QVERIFY2(drawn.pixel(label.width() - 1, y) == beneath.pixel(label.width() - 1, y), text);
      }
    }
  }

  void AScreenReaderReadsTheText() {
    ShownLabel shown;
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(shown.label);
    QVERIFY(label != nullptr);
    QCOMPARE(label->role(), QAccessible::StaticText);
    QVERIFY(label->state().readOnly);
    for (const char* text : {"0/5000", "1520/5000", ""}) {
      shown.label->setText(Text(text));
      QCOMPARE(label->text(QAccessible::Name), Text(text));
    }
  }
};

QTEST_MAIN(PositionLabelTest)
#include "position_label_qtest.moc"
