// The session review's tabs: their sizes, gaps, radii, durations and text styles, grouped by view
// (colours come from the palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>

namespace session_review_style {

// ---- The context tab ----------------------------------------------------------------------------

inline const TextStyle kContextBody{13, 400, {}, 1.55};
inline const TextStyle kContextRaw{13, 400, {}, 1.6};
inline const TextStyle kContextCaps{10.5, 600, 0.9};
// A surface box: full width, a hairline outline.
inline constexpr double kSurfaceRadius = 10;
inline constexpr QMargins kSurfacePadding{16, 14, 16, 14};
inline constexpr int kSurfaceSpacing = 10;

// Skill chips, wrapped a gap apart both ways.
inline const TextStyle kChip{11.5, 500};
inline constexpr int kChipPadH = 10, kChipHeight = 26, kChipGap = 7;
inline constexpr double kChipRadius = 6;

// The job's fact cards in equal columns.
inline constexpr int kFactGap = 10, kFactSpacing = 6;
inline constexpr QMargins kFactPadding{14, 12, 14, 12};
inline const TextStyle kFactValue{13, 600, {}, 1.35};
inline constexpr int kFactValueLines = 2;

// A role: the title block beside its summary from a width on, above it narrower.
inline constexpr int kRoleSideBySide = 560, kRoleBlockWidth = 220, kRoleGap = 22, kRoleStackGap = 12;
inline constexpr int kRoleLineGap = 3, kRoleListSpacing = 12;
inline const TextStyle kRoleTitle{13.5, 600, {}, 1.35};
inline const TextStyle kRoleSubtitle{12.5, 500, {}, 1.35};
inline const TextStyle kRolePeriod{11.5, 500, {}, 1.35};

// The rail's section links.
inline constexpr int kNavHeight = 34, kNavPadLeft = 12, kNavPadRight = 8, kNavGap = 6;
inline constexpr double kNavRadius = 8, kNavHoverOpacity = 0.04;
inline const TextStyle kNav{12.5, 500};
inline constexpr int kNavSelectedWeight = 600;

// The intro above the sections, and the rail that holds it on a wide tab.
inline constexpr int kIntroGap = 6;
inline constexpr double kIntroTitleSize = 18;
inline const TextStyle kIntroLead{12.5, 400, {}, 1.5};
inline constexpr QMargins kRailMargins{24, 28, 20, 24};
inline constexpr int kRailPaneWidth = 260, kRailRuleGap = 18, kRailAfterRule = 14, kAttachedGap = 6;
inline const TextStyle kAttachedAt{12.5, 500};
inline const TextStyle kContextEmpty{13, 500};
inline constexpr int kScrollMs = 220;
inline constexpr double kScrollLead = 0.04;  // of the viewport left above a section scrolled to

// The sections' column and each section's head.
inline constexpr QMargins kContentMargins{28, 28, 28, 40};
inline constexpr int kContentSpacing = 34, kContentMaxWidth = 980;
inline constexpr int kSectionSpacing = 14, kHeadSpacing = 12;
inline const TextStyle kYears{12, 500};
inline constexpr double kCopySize = 12;
inline constexpr int kCopyWeight = 600;
inline constexpr int kPartGap = 16;  // between a section's parts, a little wider than its spacing

// The instructions: the lead in an accent box, then numbered items.
inline constexpr double kLeadFillOpacity = 0.07, kLeadBorderOpacity = 0.22;
inline constexpr QMargins kLeadPadding{16, 14, 16, 14};
inline const TextStyle kLead{13.5, 600, {}, 1.5};
inline constexpr QMargins kItemPadding{16, 11, 16, 11};
inline const TextStyle kItemNumber{11, 500};
inline constexpr int kItemNumberWidth = 38;
inline constexpr int kBulletSize = 5, kBulletGap = 10;

// ---- The review tab -----------------------------------------------------------------------------

// The clock glyph: a ring and two hands, as shares of its box.
inline constexpr int kClockSize = 12;
inline constexpr double kClockStroke = 1.2, kClockMinuteHand = 0.3, kClockHourHand = 0.22;

// A dimension's score: five bars and "n/5".
inline constexpr int kBarCount = 5, kBarWidth = 18, kBarGap = 4, kBarHeight = 5, kScoreGap = 10;
inline constexpr double kBarRadius = 2.5, kBarEmptyOpacity = 0.10;
inline const TextStyle kScore{12, 700};

// A feedback list and the block that sets two of them side by side on a wide card.
inline constexpr int kTryNextIndent = 18, kTryNextBarWidth = 2, kFeedbackTitleGap = 6, kFeedbackBulletGap = 9;
inline constexpr int kFeedbackBulletSize = 4;
inline const TextStyle kFeedbackTitle{10.5, 700, 0.9};
inline const TextStyle kFeedbackItem{13, 400, {}, 1.55};
inline constexpr int kFeedbackSideBySide = 620;  // of the card's width
inline constexpr int kFeedbackGap = 10, kFeedbackSideGap = 20;

// A dimension's card.
inline constexpr double kDimensionRadius = 12;
inline constexpr QMargins kDimensionPadding{18, 16, 18, 16};
inline constexpr int kDimensionSpacing = 14;
inline const TextStyle kDimensionName{14, 600};
inline const TextStyle kNotAssessed{12, 500};
inline constexpr double kEvidenceFillOpacity = 0.03, kEvidenceRadius = 8;
inline constexpr QMargins kEvidencePadding{10, 8, 10, 8};
inline constexpr int kEvidenceGap = 8, kEvidenceWrapGap = 7;
inline const TextStyle kEvidenceLabel{11.5, 600};
inline const TextStyle kCoverageNote{12, 500, {}, 1.4};

// A moment of evidence: a clock and a time in a small pill.
inline constexpr int kStampPad = 8, kStampClock = 11, kStampClockGap = 5, kStampHeight = 22;
inline constexpr double kStampRadius = 5, kStampHotOpacity = 0.14, kStampOpacity = 0.04;
inline const TextStyle kStamp{11.5, 500};

// The score rail.
inline constexpr QMargins kScoreRailMargins{24, 28, 24, 24};
inline constexpr int kScoreRailWidth = 248, kGaugeGap = 22, kRuleGap = 14, kRailRowGap = 10, kRailRowSpacing = 10;
inline constexpr int kRailEndGap = 8, kTypeGap = 6;
inline const TextStyle kRailName{12, 400, {}, 1.4};
inline const TextStyle kRailScore{12, 700};
inline const TextStyle kInterviewType{13, 600};

// The report beside the rail.
inline constexpr QMargins kReportMargins{32, 28, 32, 40};
inline const TextStyle kSummary{16, 400, {}, 1.65};
inline constexpr double kHeadingSize = 16;
inline const TextStyle kScaleNote{11.5, 500};
inline constexpr int kPartSpacing = 28, kHeadingGap = 14, kCardGap = 10, kListHeadingGap = 10;
inline constexpr int kListItemGap = 6, kListBulletGap = 10, kListBulletSize = 3;
inline const TextStyle kListItem{13, 400, {}, 1.6};

}  // namespace session_review_style
