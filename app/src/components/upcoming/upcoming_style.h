// The upcoming screens' sizes, gaps, radii, durations and text styles, grouped by view, and their
// own colours that no palette role holds (the rest come from the palette where they are drawn).
#pragma once

#include "theme.h"

#include <QColor>
#include <QMargins>

namespace upcoming_style {

// ---- The page -----------------------------------------------------------------------------------

// The page sets its text at the default leading unless a style says otherwise.
inline constexpr double kLeading = TextStyle::kDefaultLineHeight;

inline constexpr int kMaxWidth = 960;
inline constexpr QMargins kPageMargins{32, 10, 32, 36};
inline const TextStyle kSectionTitle{16, 600, -0.2, kLeading};
inline constexpr int kTitleGap = 14, kReadyGap = 12, kReadyEndGap = 18, kEarlierGap = 26;

// The timeline: a day column, then the rail with its dot, then the row's time over its card.
inline constexpr int kDayColumn = 64, kRailColumn = 32;
inline constexpr double kDotY = 8.5;
inline constexpr double kPlainDot = 9, kNextRing = 13, kNextDot = 5, kHollowRing = 11, kNowDot = 7;
inline constexpr double kRingWidth = 1.5;
inline constexpr int kRowGap = 18, kTimeGap = 8, kDayRowHeight = 56;
inline const TextStyle kTime{12.5, 600, {}, kLeading};
inline const TextStyle kDayNumber{22, 700, -0.5, kLeading};
inline constexpr double kDayNumberLine = 1.1;  // the day number's line, a factor of its size
inline constexpr double kDayGap = 2;           // between the weekday and the number

// The dashed box when nothing is booked ahead.
inline constexpr double kDashRadius = 10;
inline constexpr double kDash = 5, kDashGap = 4;
inline constexpr QMargins kDashPadding{22, 20, 20, 20};
inline constexpr int kNothingSpacing = 20, kNothingLineGap = 5;
inline const TextStyle kNothingTitle{13.5, 600, {}, kLeading};
inline const TextStyle kHint{12.5, 400, {}, kLeading};

// The hint to ask an assistant when there is nothing at all.
inline constexpr QMargins kAssistantPadding{20, 20, 20, 20};
inline constexpr int kAssistantSpacing = 12;
inline constexpr double kAssistantRadius = 14, kAssistantBorderOpacity = 0.45;
inline constexpr QMargins kExamplePadding{14, 12, 14, 12};
inline constexpr double kExampleRadius = 10, kExampleLineHeight = 1.5;

// A prepared session's card: company, title, meta line and note, its Start button or status, and
// the text links under it.
inline constexpr QMargins kCardBorderInset{1, 1, 1, 1};
inline constexpr QMargins kCardPadding{19, 17, 17, 17};
inline constexpr int kCardLinksGap = 11, kCardActionGap = 20, kLinksBottom = 15, kLinkGap = 16;
inline constexpr double kCardRadius = 14, kCardBorderOpacity = 0.5, kHighlightBorderOpacity = 0.55;
inline constexpr double kDimmedOpacity = 0.55;
inline constexpr int kCompanyGap = 7, kLogoSize = 16, kCardTitleGap = 8, kMetaGap = 7, kNoteGap = 6;
inline constexpr double kCardTitleSize = 14, kCardTitleLetterSpacing = -0.15, kMetaSize = 12, kNoteSize = 11.5;
inline constexpr int kCardTitleWeight = 600;
inline constexpr double kLinkSize = 12.5;
inline constexpr int kLinkWeight = 500, kLinkPadH = 2, kLinkPadV = 4;

// The up-next card on the dashboard.
inline constexpr int kUpNextTop = 24, kUpNextHeaderGap = 12;

// The schedule dialog's steps and footer.
inline constexpr double kDialogBarrierOpacity = 0.72, kDisabledOpacity = 0.4;
inline constexpr int kFieldGap = 22, kFormatNoteGap = 10, kCalloutGap = 16, kFooterButtonGap = 10;
inline constexpr int kJdLines = 4, kInstructionLines = 6;
inline constexpr double kFormatNoteSize = 12.5, kErrorSize = 12;

// A fill nobody sees, so that the whole box of a text link takes the click.
inline const QColor kClickFill{0, 0, 0, 1};

}  // namespace upcoming_style
