// tunelet-draw-icon OUT.png SIZE: writes the note icon at SIZE × SIZE pixels, for the icon theme.
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "window/pictures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunelet-draw-icon OUT.png SIZE\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size < tunelet::window::pictures::kIconSize) {
    std::fprintf(stderr, "tunelet-draw-icon: SIZE must be at least %d\n",
                 tunelet::window::pictures::kIconSize);
    return 2;
  }
  QImage icon =
      tunelet::window::DrawNoteIcon(static_cast<qreal>(size) / tunelet::window::pictures::kIconSize);
  icon.setDevicePixelRatio(1.0);
  if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "tunelet-draw-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
