#include "window/repaint_batch.h"

#include <algorithm>

namespace tunelet::window {
namespace {

thread_local RepaintBatch* open = nullptr;

}  // namespace

RepaintBatch::RepaintBatch() : outer_(open) { open = this; }

RepaintBatch::~RepaintBatch() {
  open = outer_;
  if (dirty_.size() == 1 && dirty_.front().widget != nullptr) {
    // A widget not on the screen paints nothing now; Qt paints it when it is shown again.
    dirty_.front().widget->repaint(dirty_.front().region);
    return;
  }
  for (const Dirty& d : dirty_) {
    if (d.widget != nullptr) d.widget->update(d.region);
  }
}

void RepaintBatch::Repaint(QWidget* widget, const QRect& area) {
  if (area.isEmpty()) return;
  if (open == nullptr) {
    widget->update(area);
    return;
  }
  auto& dirty = open->dirty_;
  const auto same =
      std::find_if(dirty.begin(), dirty.end(), [widget](const Dirty& d) { return d.widget == widget; });
  if (same != dirty.end()) {
    same->region += area;
  } else {
    dirty.push_back({widget, QRegion(area)});
  }
}

}  // namespace tunelet::window
