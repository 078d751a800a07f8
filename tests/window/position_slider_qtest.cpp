// The position bar, offscreen: a new value repaints it only when the thumb moves by a pixel, and what
// then stands on the screen is the bar as a full paint draws it.
#include <QtTest>

#include "painted.h"
#include "window/position_slider.h"

using tunelet::testing::OnScreen;
using tunelet::testing::RepaintRecorder;
using tunelet::testing::Settle;
using tunelet::window::PositionSlider;

class PositionSliderTest : public QObject {
  Q_OBJECT

 private slots:
  void ANewValueRepaintsTheBarOnlyWhenTheThumbMoves() {
    QWidget window;
    window.resize(224, 95);
    auto* bar = new PositionSlider(&window);
    bar->setGeometry(0, 72, 224, 17);
    bar->setMaximum(600000);  // a 10-minute file: close to 3 s to a pixel
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RepaintRecorder painted(*bar);
    const struct {
      int from, to;
      bool repaints;
    } cases[] = {
        {1000, 1100, false},  // one tick
        {1000, 1000, false}, {1000, 300000, true},   {300000, 0, true},
        {0, 600000, true},   {600000, 597000, true},  // about a pixel back
    };
    for (const auto& c : cases) {
      bar->setValue(c.from);
      Settle();
      painted.Clear();
      bar->setValue(c.to);
      Settle();
      const QString what = QStringLiteral("%1 to %2").arg(c.from).arg(c.to);
      QVERIFY2(painted.Region().isEmpty() != c.repaints, qPrintable(what));
      QVERIFY2(OnScreen(*bar) == bar->grab().toImage().convertToFormat(QImage::Format_RGB32),
               qPrintable(what));
    }
  }
};

QTEST_MAIN(PositionSliderTest)
#include "position_slider_qtest.moc"
