#include "window/menu_bar_style.h"

namespace tunelet::window {

int MenuBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_MenuBarItemSpacing:
    case PM_MenuBarHMargin:
    case PM_MenuBarPanelWidth:
      return 0;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize MenuBarStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  // A title keeps a few pixels either side of its text, enough to tell the titles apart.
  if (type == CT_MenuBarItem) result.setWidth(size.width() + 8);
  return result;
}

}  // namespace tunelet::window
