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

// ---- The sections -------------------------------------------------------------------------------

namespace general {
// A setting's row: its title over its description, and the switch beside it.
inline constexpr int kRowTextGap = 3, kSwitchRowGap = 16;
inline constexpr double kRowTitleSize = 13.5, kRowDescriptionSize = 11.5;
inline constexpr int kRowTitleWeight = 600;
inline constexpr int kEyebrowGap = 16, kSelectGap = 12, kSelectMaxWidth = 260, kSliderGap = 14, kNoticeGap = 14;
inline constexpr int kRowGap = 28, kGroupGap = 36;
// The opacity's value pill.
inline constexpr double kPillFillOpacity = 0.16, kPillBorderOpacity = 0.3, kPillRadius = 12;
inline constexpr QMargins kPillPadding{10, 4, 10, 4};
inline constexpr double kPillTextSize = 11.5;
inline constexpr int kPillTextWeight = 700;
// The opacity slider: its track, ticks and thumb, and the label over the thumb while it is dragged.
inline constexpr int kSliderHeight = 28;
inline constexpr double kSliderInset = 10, kTrackHeight = 4, kTickRadius = 1, kTickOpacity = 0.5;
inline constexpr double kThumbRadius = 8, kThumbDragRadius = 9, kThumbFocusRadius = 10;
inline constexpr double kDragLabelRadius = 6;
inline constexpr QMargins kDragLabelPadding{8, 3, 8, 3};
inline constexpr int kDragLabelGap = 6;
inline const TextStyle kDragLabel{11.5, 600, {}, 1.2};
}  // namespace general

namespace context {
inline constexpr int kHeaderGap = 12, kHeaderTextGap = 4, kListGap = 16, kFooterGap = 9, kErrorGap = 12;
inline constexpr double kLeadSize = 11.5, kNoteSize = 10.5, kEmptySize = 13, kNameSize = 12.5;
inline constexpr int kNameWeight = 600;
inline const TextStyle kKinds{.size = 9.5, .weight = 600, .letterSpacing = 0.35};
// The list of resumes, one row each with its document badge.
inline constexpr double kListFillOpacity = 0.018, kListRadius = 12;
inline constexpr QMargins kEmptyPadding{24, 24, 24, 24};
inline constexpr QMargins kRowPadding{14, 12, 10, 12};
inline constexpr int kBadgeSize = 32, kBadgeGap = 11, kRowTextGap = 2;
inline constexpr double kBadgeRadius = 8, kBadgeIcon = 14;
// The box that shows an upload's failure.
inline constexpr double kErrorFillOpacity = 0.08, kErrorBorderOpacity = 0.28, kErrorRadius = 9;
inline constexpr QMargins kErrorPadding{11, 11, 11, 11};
}  // namespace context

namespace feedback {
inline constexpr int kGap = 14, kMessageLines = 8;
inline constexpr double kLeadSize = 12.5;
}  // namespace feedback

namespace help {
// The two panels and the heading over each.
inline constexpr double kShellFillOpacity = 0.025, kShellRadius = 14;
inline constexpr QMargins kShellPadding{20, 20, 20, 20};
inline constexpr int kHeadingGap = 12, kHeadingTextGap = 4, kGroupGap = 30;
inline constexpr double kNoteSize = 11.5, kBodySize = 12;
inline constexpr int kTitleWeight = 600;
// A step: its numbered badge on the timeline, its title and mode chip, and its hint.
inline constexpr int kBadgeSize = 22, kBadgeGap = 14;
inline constexpr double kBadgeRadius = 11, kLineX = 10.5, kLineTop = 24;
inline const TextStyle kBadgeNumber{.size = 11, .weight = 700};
inline constexpr double kTintFillOpacity = 0.13, kTintBorderOpacity = 0.3;
inline constexpr int kStepTextTop = 1, kStepGap = 20, kStepTextGap = 6, kChipGap = 8;
inline constexpr double kStepTitleSize = 13.5;
inline constexpr double kChipRadius = 10, kChipTextSize = 10.5;
inline constexpr int kChipTextWeight = 600;
inline constexpr QMargins kChipPadding{8, 2, 8, 2};
inline constexpr QMargins kHintPadding{12, 2, 0, 2};
inline const TextStyle kHint{.size = 11.5, .lineHeight = 1.45};
inline constexpr double kHintRule = 2, kHintRuleOpacity = 0.35;
// A practice: its check mark beside its title and text.
inline constexpr int kCheckWidth = 16, kCheckHeight = 18, kCheckGap = 10, kPracticeGap = 16, kPracticeTextGap = 3;
inline constexpr double kCheckIcon = 13, kPracticeTitleSize = 13;
}  // namespace help

namespace keybindings {
inline constexpr int kListGap = 2, kCategoryGap = 20, kEyebrowGap = 6;
// An action's row: its icon, label and description, and its key caps or the recorder.
inline constexpr QMargins kRowPadding{14, 10, 14, 10};
inline constexpr int kRowGap = 12, kIconBox = 28, kTextGap = 2, kTintMs = 120, kRowInsetV = 1;
inline constexpr double kIconSize = 15, kRowRadius = 10, kHoverOpacity = 0.04, kRecordingOpacity = 0.12;
inline constexpr double kLabelSize = 13, kDescriptionSize = 11.5, kWarningSize = 11;
inline constexpr int kLabelWeight = 600;
// The key caps, a "+" between two.
inline const TextStyle kCap{.size = 11, .weight = 700};
inline constexpr int kCapsHeight = 24, kCapsInset = 1;
inline constexpr double kCapInsetV = 1.5, kCapMinWidth = 22, kCapPad = 7, kPlusGap = 4, kCapRadius = 6;
}  // namespace keybindings

namespace voice {
inline constexpr int kWidth = 560;  // the intro, both cards and the error box
inline constexpr int kIntroGap = 24, kGap = 16, kProgressGap = 8, kButtonGap = 10, kStatusGap = 8, kResultGap = 4;
inline constexpr double kIntroSize = 13.5, kTextSize = 13, kPercentSize = 12, kResultSize = 12.5;
inline constexpr double kLineHeight = 1.5, kResultLineHeight = 1.4;
inline constexpr int kWeight = 400, kBoldWeight = 600;
inline constexpr int kStatusIcon = 14, kDeletePx = 13;
inline constexpr double kDeleteDisabledOpacity = 0.4;
// A card: its title, its border and the three shadow rings below it.
inline constexpr QMargins kCardPadding{24, 24, 24, 24};
inline constexpr int kCardGap = 16, kCardTitlePx = 16;
inline constexpr double kCardTitleLetterSpacing = -0.3;
inline constexpr double kCardRadius = 16, kCardBorderOpacity = 0.5, kCardShadowRoom = 3, kCardShadowDy = 2;
inline constexpr int kCardShadowRings = 3;
// A tinted box: the error and the verify result.
inline constexpr QMargins kTintPadding{14, 14, 14, 14};
inline constexpr int kTintGap = 12, kTintIcon = 16;
inline constexpr double kTintRadius = 10, kTintFillOpacity = 0.10, kTintBorderOpacity = 0.30;
// The download's progress line.
inline constexpr int kProgressHeight = 5;
inline constexpr double kProgressRadius = 2.25, kProgressTrackOpacity = 0.6;
}  // namespace voice

// ---- Colours ------------------------------------------------------------------------------------

inline const QColor kToggleKnobOn{0xFF, 0xFF, 0xFF};      // the switch's knob over its accent track
inline const QColor kSliderTickPassed{0xFF, 0xFF, 0xFF};  // at half opacity, ticks up to the value
inline const QColor kDialogShadow{0, 0, 0, 107};
inline const QColor kVoiceCardShadow{0, 0, 0, 3};  // each of the three rings below a voice card

}  // namespace settings_style
