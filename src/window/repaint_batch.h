// Repaints asked for while a batch is open are made when it closes. When they are all of one widget
// (the position label, on most ticks) it is repainted at once through repaint(): an update() would
// post a request, and the event loop would pay a write, a poll and a read of its wake-up descriptor
// for it on every tick. Repaints of several widgets go through update(), which Qt paints together in
// one pass. Outside a batch, a repaint asked for is an ordinary update().
//
// Threads: the window's event thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <vector>

namespace tunelet::window {

class RepaintBatch {
 public:
  RepaintBatch();
  ~RepaintBatch();
  RepaintBatch(const RepaintBatch&) = delete;
  RepaintBatch& operator=(const RepaintBatch&) = delete;

  // `area` of `widget` is to be repainted: when the open batch closes, or now through update().
  static void Repaint(QWidget* widget, const QRect& area);

 private:
  struct Dirty {
    QPointer<QWidget> widget;
    QRegion region;
  };
  std::vector<Dirty> dirty_;
  RepaintBatch* outer_;
};

}  // namespace tunelet::window
