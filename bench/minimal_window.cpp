// The references for the start-up benchmark: the least a Qt 6 Widgets program does to show a window
// of the player's size, with the same first-paint report. With --text the window shows one line of
// Japanese, which is what loading the font database costs any window with text.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "window/first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
  QLabel labelled(QString::fromUtf8("ファイル(&F)"));
  QWidget bare;
  QWidget& window = text ? static_cast<QWidget&>(labelled) : bare;
  window.resize(224, 114);
  tunelet::window::ExitAfterFirstPaintWhenAsked(window);
  window.show();
  return app.exec();
}
