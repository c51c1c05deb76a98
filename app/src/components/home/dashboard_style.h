// The home dashboard's sizes, gaps, radii, durations and text styles (colours come from the
// palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>
#include <QSize>

namespace dashboard_style {

inline constexpr int kMaxWidth = 960;

// Cards, chips and icon tiles.
inline constexpr double kCardRadius = 14;
inline constexpr double kCardBorderOpacity = 0.6;
inline constexpr double kChipFillOpacity = 0.12, kChipBorderOpacity = 0.30;
inline constexpr QMargins kChipPadding{9, 3, 9, 3};
inline const TextStyle kChipText{10.5, 600, 0.2, 1.2};
inline constexpr double kTileFillOpacity = 0.14, kTileBorderOpacity = 0.28, kTileRadius = 9;
inline constexpr int kTileSize = 34;
inline constexpr double kTileIconSize = 17;

// The hero and its Start button.
inline constexpr double kHeroRadius = 16;
inline constexpr QMargins kHeroPadding{28, 24, 22, 22};
inline constexpr int kHeroTextGap = 6, kHeroButtonGap = 2;
inline const TextStyle kGreeting{24, 600, -0.5, 1.2};
inline const TextStyle kHeroLead{13, 400, {}, 1.45};
inline const TextStyle kShortcutHint{10.5, 500, 0.3, 1.2};
inline constexpr QSize kStartButtonSize{150, 44};
inline constexpr int kStartButtonHoverMs = 140;
inline const TextStyle kStartButtonLabel{13, 600};

// The pulse row of three cards.
inline constexpr int kPulseGap = 16;
inline constexpr QMargins kPulsePadding{20, 18, 20, 18};
inline constexpr int kPulseLineGap = 10, kPulseTitleGap = 8;
inline constexpr double kPulseIconSize = 15;
inline const TextStyle kPulseTitle{12.5, 600, {}, 1.2};
inline const TextStyle kPulseValue{28, 700, -0.6, 1.15};
inline const TextStyle kPulseCaption{12, 400, {}, 1.45};

}  // namespace dashboard_style
