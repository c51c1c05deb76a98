// The sign-in screens' sizes, gaps, radii, durations and text styles, grouped by view (colours come
// from the sign-in site's palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>

namespace auth_style {

// ---- The site -----------------------------------------------------------------------------------

// The sign-in site's own colours: the field and the grid are the ink at a low alpha (of 255),
// stronger on a light page, and the backdrop's glows are softer there.
inline constexpr double kDarkBelow = 0.5;  // a canvas luminance under this makes a dark site
inline constexpr int kFieldTintDark = 8, kFieldTintLight = 10;
inline constexpr int kFieldHotTintDark = 15, kFieldHotTintLight = 20;
inline constexpr int kGridTintDark = 7, kGridTintLight = 8;
inline constexpr double kGlowStrengthDark = 1.0, kGlowStrengthLight = 0.55;
inline const TextStyle kSiteLabel{.size = 12.5, .weight = 500};
inline const TextStyle kSiteCaption{.size = 13, .weight = 400};
inline const TextStyle kSiteMono{.size = 10.5, .weight = 600, .letterSpacing = 1.6};
inline const TextStyle kSiteTitle{.size = 28, .weight = 400, .letterSpacing = -0.4, .lineHeight = 1.15};

// ---- Controls -----------------------------------------------------------------------------------

// A text or password field: a label over a framed box with a leading icon, and a focus halo.
inline constexpr int kFieldIconSize = 16;
inline constexpr double kFieldRadius = 10, kFieldFocusBorderWidth = 1.5;
inline constexpr QMargins kFieldMargins{3, 0, 3, 3};  // room for the focus halo around the box
inline constexpr int kFieldLabelGap = 7;
inline constexpr QMargins kFieldPadding{14, 12, 14, 12};
inline constexpr int kHaloRings = 3;
inline constexpr double kHaloOpacityStep = 0.08;  // of the accent, per ring from the outside in

// A pill-shaped button with a leading icon or spinner.
inline constexpr int kPillWidth = 200, kPillMinWidth = 120, kPillHeight = 44;
inline constexpr int kPillHoverMs = 140, kPillPressMs = 90, kPillSpinnerMs = 800;
inline constexpr double kPillDisabledOpacity = 0.5, kPillPressShrink = 0.025;
inline constexpr double kPillIconLeft = 18, kPillIconSize = 16, kPillSpinnerStroke = 1.8;
inline const TextStyle kPillLabel{.size = 13.5, .weight = 600};

// A lead-in and an action link, the action underlined unless subtle.
inline const TextStyle kLinkLead{.size = 13};
inline const TextStyle kLinkAction{.size = 13, .weight = 500};
inline constexpr int kLinkSubtleWeight = 400;
inline constexpr int kLinkPadW = 2, kLinkPadH = 4;
// The baseline below the text's ascent, and the underline below the baseline.
inline constexpr double kLinkBaseline = 1, kLinkUnderline = 3.5;

// The sign-up step bar and the "or" divider.
inline constexpr int kStepBarWidth = 320, kStepBarHeight = 18, kStepMs = 220;
inline constexpr double kStepCaptionPad = 4, kStepGap = 6, kStepCaptionGap = 14;
inline constexpr double kStepHeight = 3, kStepRadius = 1.5;
inline constexpr int kDividerWidth = 320, kDividerHeight = 18;
inline constexpr double kDividerLabelPad = 24;

// A message box under a form.
inline constexpr int kMessageWidth = 320, kMessageMinWidth = 120;
inline constexpr QMargins kMessagePadding{12, 10, 12, 10};
inline constexpr double kMessageRadius = 10, kMessageFillOpacity = 0.08, kMessageBorderOpacity = 0.45;
inline const TextStyle kMessage{.size = 12.5, .weight = 500};

// ---- The form ------------------------------------------------------------------------------------

// The gaps down the sign-in and sign-up form, top to bottom.
inline constexpr int kTitleGap = 8, kSubtitleGap = 14, kStepBarGap = 22, kBrowserGap = 16, kDividerGap = 16;
inline constexpr int kNamesGap = 14, kNamesSpacing = 10, kPasswordGap = 12, kForgotTop = 8, kForgotGap = 16;
inline constexpr int kPrimaryGap = 18;

// The verification view's gaps, top to bottom.
inline constexpr int kVerifyTitleGap = 10, kVerifySentenceGap = 22, kVerifyMessageGap = 14, kVerifyCheckGap = 10;
inline constexpr int kVerifyResendGap = 18;

// ---- The page ------------------------------------------------------------------------------------

inline constexpr int kDragStrip = 44;  // the window's drag strip along the top
inline constexpr int kFormWidth = 380;
inline constexpr int kSlide = 14;  // how far a new face slides up as it fades in
inline constexpr int kSwitchMs = 260;
inline constexpr double kFrameRadius = 14;
inline constexpr QMargins kFormMargins{48, 64, 48, 56};
// The theme toggle in the bottom left corner.
inline constexpr int kToggleSize = 34, kToggleLeft = 18, kToggleBottom = 16;
inline constexpr double kToggleRadius = 8, kToggleHoverOpacity = 0.06, kToggleIconSize = 17;

// The brand panel beside the form.
inline constexpr QMargins kBrandMargins{72, 60, 48, 60};
inline constexpr int kMarkGap = 10, kMarkSize = 22, kMarkHeadlineGap = 34, kHeadlineGap = 20;
inline constexpr int kDescriptionWidth = 420, kDescriptionGap = 28;
inline const TextStyle kBrandName{.size = 16, .weight = 600, .letterSpacing = -0.2};
inline const TextStyle kDescription{.size = 14, .weight = 400, .lineHeight = 1.55};
inline const TextStyle kHeadline{.size = 44, .weight = 400, .letterSpacing = -1.0, .lineHeight = 1.08};
inline constexpr int kHeadlinePad = 4;
inline constexpr double kHeadlineFade = 0.45;  // the ink's opacity at the headline's foot

// The backdrop: two glows from the top and a grid that fades away from the top centre.
inline constexpr double kGlowTop = -0.12, kGlowReach = 0.55, kGlowOpacity = 0.16;  // of the page's height and size
inline constexpr double kSideGlowX = 1.02, kSideGlowTop = -0.08, kSideGlowReach = 0.3, kSideGlowOpacity = 0.07;
inline constexpr double kGridReach = 0.7;
inline constexpr int kGridStep = 64, kGridPieces = 24;

}  // namespace auth_style
