// The new-session dialog's sizes, gaps, durations and text sizes, grouped by step (colours come
// from the palette where they are drawn).
#pragma once

#include <QMargins>

namespace launch_style {

// ---- The dialog ---------------------------------------------------------------------------------

inline constexpr double kBarrierOpacity = 0.72;
inline constexpr double kEntranceScale = 0.98, kEntranceSlide = 12;  // from this scale, this far below
inline constexpr int kFieldGap = 22;                                 // under each field, before the next label
inline constexpr int kFooterButtonGap = 10;

// ---- Details ------------------------------------------------------------------------------------

// The round type's hint under the picker holds two lines at most, in a fixed height so that the
// dialog does not jump as the type changes.
inline constexpr int kPickerGap = 10, kHintLines = 2, kHintHeight = 36;
inline constexpr double kHintSize = 11.5, kHintLineHeight = 1.4;

// ---- Context ------------------------------------------------------------------------------------

inline constexpr int kJdLines = 4;

// ---- Setup --------------------------------------------------------------------------------------

// A toggle row: the check box, then its title over an optional explanation.
inline constexpr int kToggleSpacing = 10, kToggleTextGap = 4;
inline constexpr double kToggleTitleSize = 11.5, kToggleExplanationSize = 11, kToggleExplanationLineHeight = 1.4;
// The headphones row sits under the phone row, indented to its title.
inline constexpr int kHeadphonesGap = 14;
inline constexpr QMargins kHeadphonesIndent{28, 0, 0, 0};

}  // namespace launch_style
