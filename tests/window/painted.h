// What the last paints left on the offscreen screen, and which region of a widget they repainted.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QWidget>

namespace tunelet::testing {

// Delivers the pending paints.
inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The widget's pixels as the last paints left them on the screen, not painted afresh.
inline QImage OnScreen(const QWidget& widget) {
  const QPoint at = widget.mapTo(widget.window(), QPoint());
  return widget.screen()
      ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The region of `widget` its paint events covered since the last Clear().
class RepaintRecorder : public QObject {
 public:
  explicit RepaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
  const QRegion& Region() const { return region_; }
  void Clear() { region_ = QRegion(); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region_ += static_cast<QPaintEvent*>(event)->region();
    return false;
  }

 private:
  QRegion region_;
};

}  // namespace tunelet::testing
