// The home dashboard's sizes, gaps, radii, durations and text styles (colours come from the
// palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>
#include <QSize>

namespace dashboard_style {

inline constexpr int kMaxWidth = 960;
inline constexpr QMargins kPageMargins{32, 8, 32, 32};
inline constexpr int kSectionGap = 18;

// A card's title and body text, and the text link with its chevron.
inline const TextStyle kCardTitle{14.5, 600, -0.1, 1.2};
inline const TextStyle kCardBody{12.5, 400, {}, 1.45};
inline const TextStyle kLink{12, 500};
inline constexpr int kLinkPadH = 20, kLinkPadV = 6, kLinkChevronRoom = 16;
inline constexpr double kLinkChevronRight = 14, kLinkChevronSize = 12;

// Cards, chips and icon tiles.
inline constexpr double kCardRadius = 14;
inline constexpr double kCardBorderOpacity = 0.6;
inline constexpr double kChipFillOpacity = 0.12, kChipBorderOpacity = 0.30, kChipRadius = 999;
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
inline constexpr QMargins kStartButtonShadowRoom{6, 4, 6, 8};  // the shadow's room around the button's box
inline constexpr double kStartButtonRadius = 10, kStartButtonShadowDy = 2;
inline constexpr double kStartButtonShadowBlur = 8, kStartButtonShadowBlurHover = 6;
inline constexpr double kStartButtonShadowOpacity = 0.22, kStartButtonShadowOpacityHover = 0.18;
inline constexpr double kStartButtonIconSize = 14, kStartButtonTextLeft = 20, kStartButtonTextSlack = 2;

// The pulse row of three cards.
inline constexpr int kPulseGap = 16;
inline constexpr QMargins kPulsePadding{20, 18, 20, 18};
inline constexpr int kPulseLineGap = 10, kPulseTitleGap = 8;
inline constexpr double kPulseIconSize = 15;
inline const TextStyle kPulseTitle{12.5, 600, {}, 1.2};
inline const TextStyle kPulseValue{28, 700, -0.6, 1.15};
inline const TextStyle kPulseCaption{12, 400, {}, 1.45};

// The latest evaluation's spotlight, and the card that unlocks evaluations.
inline constexpr QMargins kSpotlightPadding{22, 20, 22, 18};
inline constexpr int kSpotlightGap = 14, kSpotlightHeadGap = 12, kSpotlightTitleGap = 4, kSpotlightChipGap = 8;
inline const TextStyle kSpotlightSession{12, 400, {}, 1.3};
inline const TextStyle kSpotlightScore{20, 700, -0.4, 1.15};
inline const TextStyle kSpotlightSummary{13, 400, {}, 1.5};
inline constexpr int kSummaryLines = 3;
inline constexpr double kHighlightsFillOpacity = 0.6, kHighlightsBorderOpacity = 0.7, kHighlightsRadius = 10;
inline constexpr QMargins kHighlightsPadding{16, 12, 16, 12};
inline constexpr int kHighlightsGap = 16, kHighlightLineGap = 5, kHighlightIconGap = 6, kHighlightLines = 2;
inline constexpr double kHighlightIconSize = 12;
inline const TextStyle kHighlightHeading{11, 600, 0.3, 1.2};
inline constexpr int kSeparatorHeight = 42;
inline constexpr QMargins kUnlockPadding{22, 18, 22, 18};
inline constexpr int kUnlockTextGap = 5;

// The recent sessions.
inline constexpr int kRecentTop = 6, kRecentGap = 12, kRecentHeadGap = 10, kRecentEmptyGap = 18;
inline const TextStyle kRecentTitle{15, 600, -0.1, 1.2};
inline const TextStyle kRecentEmpty{13, 400, {}, 1.4};

}  // namespace dashboard_style
