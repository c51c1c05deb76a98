// The resume screens' sizes, gaps, radii, durations and fonts, one struct per view, and their own
// colours that no palette role holds (the rest come from the palette where they are drawn).
#pragma once

#include "theme.h"

#include <QColor>
#include <QMargins>

namespace resume_style {

// A painted font: Geist at a pixel size (rounded) and weight.
struct FontSpec {
  double px;
  int weight = 400;
};

inline constexpr int kSpinnerPeriodMs = 800;

// The bin button that cards and rows show while the pointer is over them.
struct DeleteButtonLook {
  double size = 22, radius = 6, iconSize = 11;
  double hoverFillOpacity = 0.12;  // of the danger colour
};
inline constexpr DeleteButtonLook kDeleteButton{};

// The wizard's header buttons.
struct BarButtonLook {
  int height = 30;
  double radius = 8;
  double padPrimary = 14, padPlain = 8;
  double iconSize = 12, iconGap = 7;
  double spinnerStroke = 1.6;
  double disabledOpacity = 0.35;  // of the accent fill
  int hoverMs = 140;
  FontSpec label{12.5, 600};
};
inline constexpr BarButtonLook kBarButton{};

// A numbered step of the stepper.
struct StepDotLook {
  int height = 24;
  double circle = 22, circleInset = 0.75;  // the ring is drawn inside the circle's box
  double labelGap = 7, labelLeft = 29;
  double currentFillOpacity = 0.14;
  double currentBorderWidth = 1.5, borderWidth = 1;
  double checkSize = 11;
  FontSpec number{11, 600};
  double labelPx = 12.5;
  int currentWeight = 600, weight = 500;
};
inline constexpr StepDotLook kStepDot{};

// The library's resume and upload cards.
struct CardLook {
  int width = 292, height = 84;
  int hoverMs = 120;
  double radius = 12;
  double borderWidth = 1, selectedBorderWidth = 1.5;
  double selectedFillOpacity = 0.07;  // of the accent
  double unusableOpacity = 0.55;
  double pad = 14;  // around the tile and the delete button
  double tileWidth = 34, tileHeight = 40, tileRadius = 7, tileIconSize = 16;
  double textGap = 12;   // between the tile and the text
  double deleteGap = 8;  // between the text and the delete button
  double titleHeight = 18, lineGap = 4, subtitleHeight = 32;
  int subtitleLines = 2;
  double subtitleLineHeight = 1.35;  // a factor of the subtitle's size
  double selectedMarkSize = 16;
  FontSpec title{13, 600};
  FontSpec subtitle{11.5};
  // The upload card's text sits lower, its icon or spinner centred in the tile's slot.
  double uploadTextTop = 22, uploadHintHeight = 16;
  double uploadSpinnerSize = 16, uploadSpinnerStroke = 2, uploadIconSize = 18;
};
inline constexpr CardLook kCard{};

// A row of a recently tailored resume.
struct RecentRowLook {
  int width = 400, height = 62;
  int hoverMs = 120;
  double pad = 14;  // before the date badge and after it
  double badgeWidth = 36, badgeHeight = 38, badgeRadius = 8, badgeIconSize = 14;
  double monthTop = 4, monthHeight = 12, dayTop = 15, dayHeight = 18;
  FontSpec month{9, 600};
  FontSpec day{14, 600};
  double titleTop = 13, titleHeight = 18;
  double sourceIconTop = 34, sourceIconWidth = 11, sourceIconHeight = 14, sourceIndent = 16;
  double sourceTop = 33, sourceHeight = 16;
  FontSpec title{13, 600};
  FontSpec source{11.5};
  // From the right edge: the chevron's margin, the chevron, a gap, then the delete button.
  double chevronMargin = 12, chevronSize = 10, deleteGap = 6, textGap = 12;
  double chevronNudge = 2.5;  // how far the chevron moves right on full hover
};
inline constexpr RecentRowLook kRecentRow{};

// The page preview and the note under it.
struct PreviewLook {
  // A Letter page, in points.
  double pageWidth = 612, pageHeight = 792;
  double minWidth = 360, maxWidth = 560;
  double chrome = 34;  // of the pane's height that the page does not take
  double top = 4, sideRoom = 20, bottomRoom = 40;
  double radius = 12, shadowOffset = 10, shadowBlur = 28;
  double spinnerSize = 14, spinnerInset = 12, spinnerStroke = 1.8;
  double noteGap = 10;
  double noteLineHeight = 1.4, fontLineHeight = 1.2;  // the note's leading over the font's own
  double noteMeasureHeight = 1000;
  FontSpec note{11.5};
};
inline constexpr PreviewLook kPreview{};

// The wizard's frame: its margins (the first step sits lower), the header bar and the gap below it.
inline constexpr int kFrameSide = 24, kFrameTopFirst = 20, kFrameTop = 12, kFrameBottom = 16;
inline constexpr int kHeaderHeight = 32, kHeaderGap = 16;
inline const TextStyle kPageTitle{20, 600, -0.3};
inline const TextStyle kStepTitle{17, 600, -0.2};
inline const TextStyle kError{12.5, 400, {}, 1.4};
inline constexpr int kErrorGap = 12;
// The stepper's connecting lines.
inline constexpr int kStepLineWidth = 22, kStepLineGap = 8;

// The progress view while tailoring runs: a ring, a title and two lines, centred.
struct GeneratingLook {
  double lift = 60;  // of the block's top above the middle
  double spinnerSize = 28, spinnerStroke = 2.5, spinnerGap = 20;
  int periodMs = 1067;
  int titlePx = 15;
  double titleHeight = 20, titleGap = 8;
  int messagePx = 13;
  double messageHeight = 18, messageGap = 4;
  int hintPx = 12;
  double hintHeight = 16;
};
inline constexpr GeneratingLook kGenerating{};

// The first step: the library of cards and the recently tailored list.
inline constexpr int kCardGap = 12;  // between cards, both ways
inline constexpr int kCardWrapWidth = 600;
inline constexpr int kLibraryGap = 18, kRecentGap = 30, kRecentTitleGap = 10;
inline constexpr double kRecentRadius = 12;
inline constexpr int kRecentDividerInset = 64;  // the dividers start under the rows' text
inline const TextStyle kNoDatabase{13, 400};

// The job step.
inline constexpr int kJobTitleGap = 12, kChosenIconSize = 13, kChosenIconGap = 6, kChosenGap = 8;
inline const TextStyle kChosenName{11.5, 400};
inline constexpr QMargins kJobBoxPadding{14, 13, 14, 13};
inline constexpr int kJobBoxGap = 8, kCounterGap = 6;

// The review and export steps beside their preview.
inline constexpr int kMinPreviewHeight = 400, kPreviewChrome = 100;  // of the view's height
inline constexpr int kReviewHintGap = 10, kReviewEditorGap = 14, kReviewPreviewGap = 28;
inline constexpr int kExportPreviewGap = 32, kExportTitleGap = 20, kFileNameLabelGap = 6, kSuffixPad = 10;
inline constexpr int kSavedGap = 14, kAgainGap = 20;
inline constexpr double kSavedBorderOpacity = 0.5, kSavedRadius = 10;
inline constexpr QMargins kSavedPadding{14, 12, 14, 12};
inline constexpr int kSavedIconSize = 14, kSavedIconGap = 8, kSavedButtonsGap = 10, kSavedButtonGap = 8;
inline const TextStyle kSavedPath{12.5, 400};

// The review step's section editor: groups of inputs, and the inputs' own spacing.
inline constexpr QMargins kEditorMargins{0, 0, 6, 24};  // room for the scroll bar and below the last group
inline constexpr double kGroupRadius = 12;
inline constexpr QMargins kGroupPadding{14, 14, 14, 4};
inline constexpr int kGroupGap = 14;
inline constexpr int kInputBottom = 10, kInputLabelGap = 4, kInputRowGap = 10;
inline constexpr QMargins kInputPadding{14, 13, 14, 13};
inline constexpr int kRemoveGap = 4, kRemoveSize = 22;
inline constexpr double kRemoveIconSize = 10;

// The cover over the page while tailoring is not out yet: a blurred picture of the wizard under a
// frost and a centred card of three lines.
struct CoverLook {
  int minWizardWidth = 900, minWizardHeight = 640;  // the picture's size on a smaller page
  int snapshotDelayMs = 120;
  double blurSigma = 16;
  double maxWidth = 380, sideRoom = 32;
  int eyebrowPx = 11;
  double eyebrowSpacing = 1.2, eyebrowHeight = 14, eyebrowGap = 8;
  int titlePx = 17;
  double titleSpacing = -0.2, titleHeight = 22, titleGap = 8;
  int bodyPx = 12;
  double bodyLineHeight = 1.5, fontLineHeight = 1.25;  // the body's leading over the font's own
  double measureHeight = 1000;
};
inline constexpr CoverLook kCover{};

// The frost over the blurred page behind the "coming soon" card, by the canvas's brightness.
inline const QColor kFrostOnDark{0xFF, 0xFF, 0xFF, int(0.07 * 255 + 0.5)};
inline const QColor kFrostOnLight{0xFF, 0xFF, 0xFF, int(0.55 * 255 + 0.5)};
// A page preview: white paper with a soft shadow, whatever the palette.
inline const QColor kPaper{0xFF, 0xFF, 0xFF};
inline const QColor kPaperShadow{0, 0, 0, 26};

}  // namespace resume_style
