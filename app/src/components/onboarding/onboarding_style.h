// The onboarding dialog's sizes, gaps, radii, durations and text styles, grouped by view (colours
// come from the palette where they are drawn).
#pragma once

#include "theme.h"

namespace onboarding_style {

// The dialog: its card, the stage where the steps slide, and the footer.
inline constexpr int kCardWidth = 560, kCardHeight = 580;
inline constexpr int kPad = 28, kCloseInset = 20;  // the close button sits closer to the corner
inline constexpr int kFooterGap = 16, kFooterSpacing = 10;
inline constexpr int kChangeMs = 220;
inline constexpr double kSlide = 0.04;  // of the page's width

// A step's page: its icon (or the product mark), title, body and the step's own list.
inline constexpr int kStepIconSize = 48;
inline constexpr double kStepIconRadius = 12, kStepIconGlyph = 22;
inline constexpr int kIconTitleGap = 20, kTitleBodyGap = 10, kBodyListGap = 22;
inline const TextStyle kBody{14, 400, {}, 1.5};
inline constexpr int kKeyListGap = 10;

// The step dots under the page: the current one wide.
inline constexpr double kDotHeight = 6, kDotWide = 18, kDotNarrow = 6, kDotGap = 6;
inline constexpr double kDotRestOpacity = 0.16;
inline constexpr int kDotMs = 200;

// A group of rows with rules between them, and a row's icon, texts and trailing control.
inline constexpr double kGroupRadius = 12, kGroupFillOpacity = 0.6;
inline constexpr int kIconBox = 20;
inline constexpr double kIconSize = 18;
inline constexpr int kItemPadH = 16, kItemPadV = 12, kItemSpacing = 10, kItemIconGap = 12, kItemLineGap = 2;
inline const TextStyle kItemTitle{.size = 13.5, .weight = 500};
inline const TextStyle kItemSubtitle{.size = 12, .weight = 400};
inline constexpr int kItemSubtitleLines = 2;

// Key caps beside a shortcut.
inline constexpr double kCapHeight = 22, kCapPad = 7, kCapGap = 4, kCapRadius = 6;
inline const TextStyle kCap{.size = 11.5, .weight = 600};

// The permissions step.
inline constexpr int kPermissionsGap = 12;

// The live level meter: a bar and its label.
inline constexpr double kMeterBarHeight = 4, kMeterLabelGap = 12, kMeterHeight = 18;
inline constexpr double kMeterTrackOpacity = 0.08;
inline constexpr int kMeterWidth = 240, kMeterMinWidth = 80;
inline const TextStyle kMeterLabel{.size = 11.5, .weight = 500};

}  // namespace onboarding_style
