// The home shell's sizes, gaps, radii, durations and text styles: the window frame, the rail, the
// account tile and its menu (the dashboard's own live in dashboard_style.h; colours come from the
// palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>
#include <QSize>

namespace home_style {

// The window's frame: a rounded canvas with a faint outline, the rail painted down its left.
inline constexpr double kFrameRadius = 10;
inline constexpr double kFrameBorderOpacity = 0.35, kRailRuleOpacity = 0.7;

// The rail: the brand's drag strip, the destinations, then the tour, settings and the account.
inline constexpr int kRailWidth = 216, kCaptionHeight = 44, kBrandHeight = 54;
inline constexpr int kRailBottom = 14, kRailPadH = 14, kRailItemsTop = 4, kRailItemGap = 4, kAccountGap = 8;
inline constexpr int kAccountHeight = 44;

// A rail item: an icon and a label, lit when selected or under the pointer.
inline constexpr QSize kRailItemSize{184, 38};
inline constexpr double kRailItemRadius = 8, kRailItemHoverOpacity = 0.55;
inline constexpr double kRailIconLeft = 14, kRailIconBox = 18, kRailIconSize = 17;
inline constexpr double kRailTextLeft = 42, kRailTextRoom = 48;  // of the width, left of the text and right of it
inline const TextStyle kRailLabel{13, 500};
inline constexpr int kRailSelectedWeight = 600;

// The account tile at the rail's foot.
inline constexpr QSize kAccountSize{184, 44};
inline constexpr QMargins kAccountPadding{10, 8, 10, 8};
inline constexpr int kAccountSpacing = 10, kAvatarSize = 28;
inline constexpr double kAccountRadius = 10, kChevronSize = 12;
inline const TextStyle kAccountName{13, 500, {}, 1.2};

// The account menu above the tile.
inline constexpr int kMenuWidth = 260, kMenuGap = 8;
inline constexpr double kMenuShadowDy = 6, kMenuShadowBlur = 14, kMenuShadowOpacity = 0.3;
inline constexpr QMargins kMenuMargins{1, 12, 1, 8};
inline constexpr QMargins kMenuHeaderMargins{14, 0, 14, 10};
inline constexpr int kMenuHeaderSpacing = 10, kMenuAvatarSize = 40, kMenuLineGap = 2, kMenuRuleGap = 6;
inline const TextStyle kMenuName{.size = 13.5, .weight = 700};
inline const TextStyle kMenuEmail{.size = 12};
// A menu action: an icon and a label over a faint wash while hovered.
inline constexpr QSize kActionSize{236, 36};
inline constexpr double kActionInsetH = 6, kActionInsetV = 1, kActionRadius = 8, kActionHoverOpacity = 0.04;
inline constexpr double kActionIconLeft = 16, kActionIconBox = 16, kActionIconSize = 15;
inline constexpr double kActionTextLeft = 42, kActionTextRoom = 48;
inline const TextStyle kActionLabel{.size = 13, .weight = 500};

// The avatar: a photo or an initial in a gradient circle, ringed while highlighted.
inline constexpr double kInitialScale = 0.42;  // of the circle's size
inline constexpr int kInitialWeight = 700;
inline constexpr double kRingOpacity = 0.45, kRingWidth = 1.5;

// The recent-projects dialog.
inline constexpr int kProjectsWidth = 560, kProjectsMinLines = 9, kProjectsMaxLines = 14, kProjectsErrorGap = 14;
inline constexpr QMargins kProjectsPadding{14, 13, 14, 13};

}  // namespace home_style
