// What the program sets on its application object before the window exists.
//
// Threads: the main thread, once.
#pragma once

class QApplication;

namespace tunelet::window {

// Name, version "1.00", the note icon, and Qt's own Japanese texts for standard buttons and the
// file dialog ("はい", "いいえ", …), whatever the locale: the player's interface is Japanese.
void SetUpApplication(QApplication& app);

}  // namespace tunelet::window
