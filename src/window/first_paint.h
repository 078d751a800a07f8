// For the start-up benchmark: with TUNELET_EXIT_AFTER_FIRST_PAINT set, the program prints the wall
// clock of its window's first finished paint ("first-paint <seconds since the epoch>") to standard
// output and ends. Without it nothing changes.
//
// Threads: the window's event thread only.
#pragma once

class QWidget;

namespace tunelet::window {

void ExitAfterFirstPaintWhenAsked(QWidget& window);

}  // namespace tunelet::window
