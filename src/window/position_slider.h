// The position bar: a horizontal slider that reports every press and release of any mouse button,
// and a click when a left press that began on the bar is released. A left press on the track moves
// the thumb straight to the pointer; the keyboard's steps stay 1 and 5. A new value repaints the bar
// only when it moves the thumb by a pixel, and then only the strip between the old and new thumb.
//
// Threads: the window's event thread only.
#pragma once

#include <QProxyStyle>
#include <QSlider>
#include <QStyleOptionSlider>

namespace tunelet::window {

// Lets a left press set the slider's value where it lands, rather than page towards it.
class AbsoluteSetStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};

class PositionSlider : public QSlider {
  Q_OBJECT

 public:
  explicit PositionSlider(QWidget* parent = nullptr);

 signals:
  void Pressed();
  void Released();
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the last paint drew, and where its thumb was.
  QStyleOptionSlider painted_;
  QRect paintedThumb_;
  AbsoluteSetStyle* style_;
  bool leftPressOnBar_ = false;
};

}  // namespace tunelet::window
