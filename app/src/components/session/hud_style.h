// The heads-up display's sizes, gaps, radii, durations and fonts, grouped by view, and its own
// colours that its palette does not hold (the rest come from the palette by role where they are
// drawn), so that its views carry no literal of their own.
#pragma once

#include <QColor>
#include <QMargins>

namespace hud_style {

inline const QColor kShadow{0, 0, 0};                             // drop shadows, given their opacity
inline const QColor kEndPressed{0xC4, 0x2B, 0x1C};                // the End button while held
inline const QColor kDiagramPanelBorder{0xFF, 0xFF, 0xFF, 0x15};  // a shade above the hairline

// A font of the display: Geist at a size in logical pixels.
struct Font {
  double size;
  int weight = 400;
  double letterSpacing = 0;
  bool tabular = false;
};

// ---- The shared pieces --------------------------------------------------------------------------

namespace kit {
// The display's hairline border, white at this opacity, and the glass's radius.
inline constexpr double kHairline = 0.22;
inline constexpr double kPanelRadius = 18;
inline constexpr double kDefaultOpacity = 0.9;
// A header button: square, its icon, its radius; the fill while pressed without a pressed colour.
inline constexpr double kButtonSize = 34, kButtonIcon = 13, kButtonRadius = 8;
inline constexpr double kButtonPressedFill = 0.08;
}  // namespace kit

// ---- The pill -----------------------------------------------------------------------------------

namespace pill {
inline constexpr int kWidth = 420, kHeight = 46;
inline constexpr double kRadius = 23;
inline constexpr int kPadLeft = 18, kPadRight = 12;
inline constexpr int kGap = 10;  // between the dot, the name, the divider, the time and the status
inline constexpr double kDividerWidth = 1, kDividerHeight = 11, kDividerOpacity = 0.5;
inline constexpr int kReadoutWidth = 60;
inline constexpr double kStatusEndGap = 4;
inline constexpr Font kName{12.5, 600, -0.1};
inline constexpr Font kReadout{11, 600, 0.2, true};
// The live dot: a circle in its square, pulsing between the two opacities.
inline constexpr int kDotBox = 14;
inline constexpr double kDot = 7;
inline constexpr int kPulseMs = 1600, kPulseFrameMs = 200;
inline constexpr double kPulseLow = 0.65, kPulseRange = 0.35;
}  // namespace pill

// ---- The transcript dock ------------------------------------------------------------------------

namespace dock {
inline constexpr int kExpandedWidth = 264, kCollapsedWidth = 42;
inline constexpr int kWidthMs = 160;
inline constexpr int kTop = 16;  // above the toggle, expanded or collapsed
// Expanded: the header's padding, then the lines' list and its padding.
inline constexpr int kHeaderLeft = 14, kHeaderRight = 4, kHeaderBottom = 10;
inline constexpr QMargins kListMargins{14, 0, 14, 16};
inline constexpr int kLineGap = 14;
inline constexpr Font kTitle{10, 700, 1.2};
// Collapsed: the toggle, a gap, then the title turned a quarter, centred in the rest.
inline constexpr int kCollapsedTitleGap = 8;
inline constexpr double kCollapsedTitleHeight = 16;
inline constexpr Font kCollapsedTitle{10, 700, 1.5};
// "Listening…" while no line says anything.
inline constexpr int kPlaceholderTop = 2;
inline constexpr double kPlaceholderHeight = 16;
inline constexpr Font kPlaceholder{11, 500, 0.2, true};
// The toggle button.
inline constexpr double kToggleSize = 26, kToggleIcon = 11, kToggleRadius = 7;
// A line: its label, a gap, its text; an interim line's dot beside the label.
inline constexpr int kLabelHeight = 13, kLabelGap = 4;
inline constexpr Font kLabel{9.5, 700, 1.1};
inline constexpr double kFinalLabelOpacity = 0.9;
inline constexpr double kDotGap = 6, kDot = 4;
inline constexpr double kTextSize = 12.5, kTextLineHeight = 1.5;
inline constexpr int kTextWeight = 400;
}  // namespace dock

// ---- The answer rail ----------------------------------------------------------------------------

namespace rail {
inline constexpr int kWidth = 45;
inline constexpr int kTop = 16, kPositionHeight = 13, kPositionGap = 14, kListBottom = 12;
inline constexpr Font kPosition{10, 700, 0.2, true};
// A tick: the bar with space above and below, its right margin, the diagram's dot left of it.
inline constexpr double kBarHeight = 3, kBarRadius = 2, kBarPad = 6, kBarRight = 14;
inline constexpr double kBarWidth = 10, kCurrentBarGrowth = 8;
inline constexpr double kDimOpacity = 0.55;
inline constexpr double kDiagramDot = 4, kDiagramDotGap = 5, kDiagramDotDrop = 0.5;
inline constexpr int kTickMs = 160;
// The current bar's glow: rings growing out from the bar, each faint.
inline constexpr int kGlowRings = 4;
inline constexpr double kGlowOpacity = 0.55, kGlowRingOpacity = 0.22, kGlowSpread = 0.5, kGlowRingStep = 1.6;
}  // namespace rail

// ---- The footer ---------------------------------------------------------------------------------

namespace footer {
inline constexpr int kTop = 12, kBottom = 14, kSide = 16;
// The chips of a system-design round, above the bar.
inline constexpr int kChipHeight = 32, kChipGap = 8, kChipRowGap = 10;
inline constexpr double kChipPad = 12, kChipIcon = 13, kChipIconGap = 7, kChipRadius = 16, kChipSpinner = 12;
inline constexpr double kChipBorder = 0.08, kChipFill = 0.04, kChipPressedFill = 0.08;
inline constexpr Font kChip{12.5, 500};
// The bar: the screenshot button, a divider, then the ask area.
inline constexpr int kBarHeight = 52, kShotWidth = 50, kAskGap = 1;
inline constexpr double kBarRadius = 14, kBarBorder = 0.10, kBarShade = 0.24;
inline constexpr double kShotIcon = 16, kDividerWidth = 1, kDividerHeight = 22, kDividerOpacity = 0.08;
// The ask area: the prompt, the length and format toggles, the circle.
inline constexpr int kAskPad = 14, kPromptEnd = 8, kCircle = 30, kTogglesGap = 10, kToggleGap = 6;
inline constexpr double kCircleOffFill = 0.06, kCircleSpinner = 13, kArrow = 12;
inline constexpr Font kPrompt{12.5, 500};
inline constexpr int kToggleHeight = 26;
inline constexpr double kTogglePad = 9, kToggleIcon = 11, kToggleIconGap = 6, kToggleRadius = 13, kToggleTextEnd = 8;
inline constexpr double kToggleBorder = 0.1, kToggleLitBorder = 0.2;
inline constexpr Font kToggle{11, 600, 0.2, true};
inline constexpr int kSpinPeriodMs = 900;
inline constexpr double kSpinnerStroke = 2;
}  // namespace footer

// ---- The answer pages and the answer view -------------------------------------------------------

namespace pages {
inline constexpr QMargins kPageMargins{24, 18, 24, 20};   // each turn's scrolled page
inline constexpr QMargins kWaitingMargins{24, 22, 24, 20};  // the answer view before any turn
inline constexpr int kSnapMs = 260, kWheelSettleMs = 140;
}  // namespace pages

namespace answer {
// Waiting for a question: the microphone, the title and the hint, centred.
inline constexpr double kMicrophone = 20;
inline constexpr int kTitleTop = 34, kTitleHeight = 18, kHintGap = 6, kHintHeight = 15;
inline constexpr Font kTitle{12.5, 600};
inline constexpr Font kHint{11, 500, 0.2, true};
// Asked, nothing come yet: a stretch running along a thin track.
inline constexpr int kTrackTop = 6, kTrackHeight = 2;
inline constexpr double kTrackWidth = 120, kStretch = 48, kStretchRadius = 1;
inline constexpr int kProgressMs = 1200;
// Failed: the badge and the headline, the error under them, then "Ask again".
inline constexpr int kFailedTop = 6, kFailedRow = 18, kErrorGap = 6, kRetryGap = 10;
inline constexpr double kBadge = 13, kBadgeGap = 8;
inline constexpr Font kHeadline{13, 600};
inline constexpr double kErrorSize = 11.5;
inline constexpr int kErrorWeight = 400, kErrorLines = 2;
}  // namespace answer

// ---- The screenshot strip -----------------------------------------------------------------------

namespace strip {
inline constexpr int kGap = 8, kSide = 18, kBelow = 10;
inline constexpr double kRadius = 10;
inline constexpr double kEmptyFill = 0.06;  // a thumbnail before its picture has loaded
// A thumbnail, the remove badge over its top-right corner by the overhang, and its cross.
inline constexpr int kSize = 44, kOverhang = 6, kBadge = 18;
inline constexpr double kCross = 9;
}  // namespace strip

// ---- The panel ----------------------------------------------------------------------------------

namespace panel {
// The bars under the main row (audio error, save error, notice): inset at the sides and below.
inline constexpr int kBarSide = 18, kBarBelow = 10;
inline constexpr double kDividerOpacity = 0.08;  // between the dock and the answer pages
// The notice bar: its box, the information icon, a gap, the text.
inline constexpr int kNoticePadH = 12, kNoticePadV = 8, kNoticeRow = 18;
inline constexpr double kNoticeRadius = 10, kNoticeBorder = 0.08, kNoticeFill = 0.05;
inline constexpr double kNoticeIcon = 11, kNoticeIconGap = 8;
inline constexpr Font kNotice{12.5, 500};
// The resize grip at the bottom-left corner and its three strokes.
inline constexpr int kGrip = 18;
inline constexpr double kGripStroke = 1.5;
// The panel's coming and going, the slide's share of its height, and the answer's follow.
inline constexpr int kPanelMs = 200, kAnswerFollowMs = 250;
inline constexpr double kPanelSlide = 0.02;
// The notice shown without a compositor: at most this wide, kept off the edges, below the top.
inline constexpr int kCompositorNoticeWidth = 560, kCompositorNoticeMargin = 20;
}  // namespace panel

// ---- The diagram window -------------------------------------------------------------------------

namespace diagram_panel {
// The header: the diagram icon, then the kind's name or the selected node and its two chips (a
// dot and the count), all before the buttons.
inline constexpr double kIconLeft = 14, kIcon = 11, kIconGap = 8;
inline constexpr Font kTitle{10, 700, 1.2};
inline constexpr Font kNodeLabel{11, 600};
inline constexpr Font kChip{10, 500};
inline constexpr double kChipDot = 6, kChipDotGap = 5, kChipGap = 8;
inline constexpr double kLabelGap = 10;  // between the node's label and the first chip
// The header buttons, from the box's right edge inwards, with a gap on each side of each.
inline constexpr int kButtonInset = 6, kButtonTop = 6, kButtonGap = 2;
// The failure body: the error above the source that failed.
inline constexpr QMargins kFailureMargins{16, 12, 16, 16};
inline constexpr int kFailureSpacing = 12;
inline constexpr Font kError{12};
inline constexpr Font kSource{11};
inline constexpr int kSourceLineHeight = 150;  // percent
// While drawing: the spinner above the line, the pair centred; "No diagram yet." alone.
inline constexpr Font kBody{12};
inline constexpr double kSpinner = 18, kSpinnerGap = 10, kSpinnerStroke = 2;
// The box's shadow, and the room its picture keeps around the box, past the blur and offset.
inline constexpr double kShadowDy = 8, kShadowBlur = 24, kShadowOpacity = 0.4;
inline constexpr int kShadowPad = 64;
inline constexpr double kGripStroke = panel::kGripStroke;
}  // namespace diagram_panel

// ---- The diagram window's header buttons --------------------------------------------------------

namespace diagram_button {
inline constexpr int kWidth = 28, kHeight = 26;
inline constexpr double kRadius = 9, kGlyph = 11, kGlyphStroke = 1.3, kSpinnerStroke = 2;
inline constexpr double kFill = 0.07, kPressedFill = 0.16, kBorder = 0.22;
inline constexpr double kDisabledFill = 0.03, kDisabledBorder = 0.06;
inline constexpr int kSpinPeriodMs = 900;
}  // namespace diagram_button

}  // namespace hud_style
