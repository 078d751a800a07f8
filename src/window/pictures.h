// The five button pictures and the window icon, drawn by code so that they stay crisp at any
// device pixel ratio: a picture is 25 × 40 and the icon 32 × 32 device-independent pixels.
//
// Threads: any thread (they draw into images, never onto the screen).
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

namespace tunelet::window {

enum class Glyph { kPlay, kStop, kPause, kBack, kEnd };

namespace pictures {
inline constexpr int kWidth = 25;
inline constexpr int kHeight = 40;
inline constexpr int kIconSize = 32;
inline constexpr int kBands = 6;
// The blue well inside the sunken frame, in device-independent pixels.
inline constexpr QRect kWell{4, 4, 17, 32};
inline constexpr QColor kGradientStart{0, 128, 255};
inline constexpr QColor kGradientEnd{159, 207, 255};
inline constexpr QColor kLight{224, 224, 224};
inline constexpr QColor kMiddle{160, 160, 160};
inline constexpr QColor kDark{64, 64, 64};
inline constexpr QColor kGlyph{208, 208, 208};
inline constexpr QColor kShadow{96, 96, 96};
// The note's light rim, so that it shows on dark panels too; its width in icon pixels.
inline constexpr QColor kOutline{255, 255, 255};
inline constexpr qreal kOutlineWidth = 2.0;
}  // namespace pictures

// A button face of 25 × 40 device-independent pixels at `ratio` device pixels each.
QImage DrawButtonPicture(Glyph glyph, qreal ratio);

// A black eighth note with a white rim on a transparent background, 32 × 32 device-independent pixels.
QImage DrawNoteIcon(qreal ratio);

// The note at the common icon sizes, for the window, its boxes and the notification area.
QIcon NoteIcon();

}  // namespace tunelet::window
