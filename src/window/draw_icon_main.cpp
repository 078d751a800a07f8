// tunelet-draw-icon OUT.png SIZE: writes the note icon at SIZE × SIZE pixels, for the icon theme.
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "window/pictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunelet-draw-icon OUT.png SIZE\n");
    return 2;
  }
  // The smallest size of the icon theme's folders.
  constexpr int kSmallestSize = 16;
  const int size = std::atoi(argv[2]);
  if (size < kSmallestSize) {
    std::fprintf(stderr, "tunelet-draw-icon: SIZE must be at least %d\n", kSmallestSize);
    return 2;
  }
  using tunelet::window::pictures::kIconSize;
  // Below its own size the note's shapes fall between pixels, so it is drawn at its own size and
  // scaled down smoothly instead.
  QImage icon = tunelet::window::DrawNoteIcon(std::max(size, kIconSize) / static_cast<qreal>(kIconSize));
  icon.setDevicePixelRatio(1.0);
  if (size < kIconSize) icon = icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "tunelet-draw-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
