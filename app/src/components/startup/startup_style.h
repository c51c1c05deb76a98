// The start-up pages' sizes, gaps and text sizes: the page shown when start-up fails and the one
// shown when the local database cannot be opened (their frame is the page frame of page_style.h;
// colours come from the palette where they are drawn).
#pragma once

#include <QMargins>

namespace startup_style {

inline constexpr QMargins kPageMargins{96, 72, 96, 72};
inline constexpr int kSpacing = 14;     // between the lines of text
inline constexpr int kButtonsGap = 14;  // above the buttons
inline constexpr double kMessageSize = 14;

// The start-up failure: its reason in at most this many lines.
inline constexpr int kReasonLines = 6;

// The database problem: a small gap under the title, a larger one before the folder and reason.
inline constexpr int kTitleGap = 4, kWhereGap = 6, kDetailLines = 3;
inline constexpr int kButtonSpacing = 12;

}  // namespace startup_style
