// The settings screens' sizes, gaps, radii, durations and text styles, grouped by view, and their
// own colours that no palette role holds (the rest come from the palette where they are drawn).
#pragma once

#include "theme.h"

#include <QColor>
#include <QMargins>

namespace settings_style {

// ---- The dialog ---------------------------------------------------------------------------------

inline constexpr int kDialogWidth = 920, kDialogHeight = 640;
inline constexpr double kDialogRadius = 12, kDialogShadowDy = 16, kDialogShadowBlur = 32;
inline constexpr double kBarrierOpacity = 0.72;

// The sidebar: its close button, the section links and the actions at its foot.
inline constexpr int kSidebarWidth = 220;
inline constexpr QMargins kCloseRowMargins{12, 12, 12, 8};
inline constexpr int kSidebarCloseSize = 28, kSidebarCloseMs = 120;
inline constexpr double kSidebarCloseRadius = 6, kSidebarCloseHoverOpacity = 0.06, kSidebarCloseIcon = 13;
inline constexpr QMargins kNavListMargins{0, 2, 0, 2};
inline constexpr QMargins kSupportEyebrowMargins{18, 20, 18, 7};
inline constexpr QMargins kFootMargins{0, 6, 0, 6};
inline constexpr int kNavWidth = 200, kNavPadV = 9, kNavInsetV = 1;
inline constexpr double kNavInsetH = 10, kNavRadius = 8, kNavSelectedFill = 0.16, kNavSelectedBorder = 0.34;
inline constexpr double kNavIconLeft = 11, kNavIconBox = 16, kNavIconSize = 15, kNavTextGap = 11, kNavTextRight = 11;
inline const TextStyle kNav{.size = 12.5, .weight = 500};
inline constexpr int kNavSelectedWeight = 600;

// A section: its header and its scrolled body.
inline constexpr QMargins kSectionHeaderMargins{26, 26, 32, 12};
inline constexpr int kSectionHeaderSpacing = 12, kSectionTitleGap = 5;
inline const TextStyle kSectionTitle{.size = 20, .weight = 600, .letterSpacing = -0.25};
inline const TextStyle kSectionSubtitle{.size = 11.5, .lineHeight = 1.45};
inline constexpr QMargins kSectionBodyMargins{24, 16, 24, 32};

// The sections' small controls: the switch, an icon button and a plain text button.
inline constexpr int kToggleWidth = 38, kToggleHeight = 22, kToggleMs = 120;
inline constexpr double kToggleKnobInset = 3;
inline constexpr int kIconButtonSize = 32;
inline constexpr double kIconButtonRadius = 8, kIconButtonIcon = 14;
inline constexpr int kPlainButtonPad = 12, kPlainButtonHeight = 30;
inline constexpr double kPlainButtonRadius = 8, kPlainButtonHoverOpacity = 0.1;
inline const TextStyle kPlainButton{.size = 12.5, .weight = 600};

// ---- Colours ------------------------------------------------------------------------------------

inline const QColor kToggleKnobOn{0xFF, 0xFF, 0xFF};      // the switch's knob over its accent track
inline const QColor kSliderTickPassed{0xFF, 0xFF, 0xFF};  // at half opacity, ticks up to the value
inline const QColor kDialogShadow{0, 0, 0, 107};
inline const QColor kVoiceCardShadow{0, 0, 0, 3};  // each of the three rings below a voice card

}  // namespace settings_style
