// The main window's shared page parts: the frame a page paints under its content, the title block
// at its top, the caption strip that moves the window, and the update dialog over it (colours come
// from the palette where they are drawn).
#pragma once

#include <QMargins>

namespace page_style {

// The rounded canvas with its one-pixel outline, drawn half a pixel in so the line stays sharp.
inline constexpr double kSurfaceRadius = 14, kSurfaceBorderWidth = 1, kSurfaceInset = 0.5;

// The title block: title over subtitle, the action on the right, its top a little below the title's.
inline constexpr int kHeaderMaxWidth = 960;
inline constexpr QMargins kHeaderMargins{32, 24, 32, 14};
inline constexpr int kHeaderActionGap = 16, kHeaderLineGap = 6, kHeaderActionTop = 3;

// The strip along a page's top that moves the window, clear of the window buttons.
inline constexpr int kCaptionHeight = 40;

// The update dialog; its position is logged once the entrance has settled.
inline constexpr int kUpdateWidth = 480, kUpdateNotesGap = 8;
inline constexpr int kUpdateSettledMs = 400;

}  // namespace page_style
