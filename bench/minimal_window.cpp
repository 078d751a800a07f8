// The reference for the start-up benchmark: the least a Qt 6 Widgets program does to show a window
// of the player's size, with the same first-paint report.
#include <QApplication>
#include <QWidget>

#include "window/first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(224, 114);
  tunelet::window::ExitAfterFirstPaintWhenAsked(window);
  window.show();
  return app.exec();
}
