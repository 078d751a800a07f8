// Tighter menu-bar metrics, so that the three titles fit the window's narrow design width in the
// platform's own font instead of spilling into an overflow button.
//
// Threads: the window's event thread only.
#pragma once

#include <QProxyStyle>

namespace tunelet::window {

class MenuBarStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

}  // namespace tunelet::window
