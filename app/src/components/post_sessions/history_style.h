// The history's list, card, details page, transcript and dialogs: their sizes, gaps, radii,
// durations and text styles, grouped by view (colours come from the palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>
#include <QSize>

namespace history_style {

// ---- A session card -----------------------------------------------------------------------------

inline constexpr int kCardLeft = 20, kCardPad = 18;  // the content's left inset; its other insets
inline constexpr int kCardHoverMs = 140;
inline constexpr double kCardRadius = 12, kCardBorderWidth = 1;
// The band's stripe down the left edge, inset from the top and bottom.
inline constexpr double kBandStripeWidth = 2, kBandStripeInset = 16;
inline const TextStyle kCardMeta{10.5, 500};
inline const TextStyle kCardBand{9.5, 600, 0.7};
inline const TextStyle kCardTitle{14, 600, -0.15};
inline const TextStyle kCardSummary{12.5, 400, {}, 1.45};
inline const TextStyle kCardScore{25, 600, -0.7, 1.1};
inline const TextStyle kCardScoreOf{10.5, 500};
inline constexpr int kCardLogoSize = 16, kCardLogoGap = 7, kCardCompanyGap = 7, kCardTitleGap = 8;
inline constexpr int kCardMetaGapH = 7, kCardMetaGapV = 5, kCardMetaDot = 2;
inline constexpr int kCardSummaryGap = 7, kCardBandGap = 4;
inline constexpr int kCardChevronSize = 10, kCardChevronGap = 12;
// Wide: identity, summary and score side by side.
inline constexpr int kWideIdentityWidth = 270, kWideGap = 30, kWideScoreWidth = 112, kWideSummaryLines = 2;
// Compact: identity over a divider over the summary and score.
inline constexpr int kCompactDividerAbove = 16, kCompactDividerBelow = 14, kCompactScoreGap = 20;
inline constexpr int kCompactSummaryLines = 3;
inline constexpr int kCardMinWidth = 200;

// ---- The sessions page --------------------------------------------------------------------------

inline constexpr QMargins kPageMargins{32, 24, 32, 0};
inline constexpr int kPageMaxWidth = 960;
inline const TextStyle kPageTitle{26, 600, -0.4};
inline const TextStyle kPageSubtitle{13.5, 400, {}, 1.45};
inline constexpr int kSubtitleGap = 6, kSubtitleHeight = 20;
inline constexpr int kBodyTop = 20;  // above the filters, and above the unavailable notice
inline const TextStyle kPageMessage{13};
// The search box with its glyph and the Ctrl+K badge, then the type pills.
inline constexpr int kSearchGlyphSize = 12;
inline constexpr QMargins kSearchPadding{12, 7, 6, 7};
inline constexpr QSize kSearchSize{240, 36};
inline constexpr int kFiltersGap = 14, kFiltersBelow = 22;
inline constexpr QMargins kKeyBadgePadding{7, 3, 7, 3};
inline constexpr double kKeyBadgeRadius = 6, kKeyBadgeBorderWidth = 1;
inline const TextStyle kKeyBadge{9.5, 600, {}, 1.2};
inline constexpr double kRingStroke = 2.5;
// The database-unavailable notice: a badge over a title and a hint.
inline constexpr double kUnavailableFillOpacity = 0.12, kUnavailableRadius = 16;
inline constexpr QMargins kUnavailablePadding{18, 18, 18, 18};
inline constexpr int kUnavailableIconSize = 28, kUnavailableTitleGap = 16, kUnavailableHintGap = 4;
inline const TextStyle kUnavailableTitle{14, 600};
inline const TextStyle kUnavailableHint{12.5};

// ---- The details page ---------------------------------------------------------------------------

inline constexpr int kHeaderPadH = 28;
inline constexpr int kBackGap = 18, kTitleMetaGap = 6, kActionGap = 8, kTabsGap = 18;
inline const TextStyle kMeta{12, 500};
// The title, shown or edited in place, with a pencil on hover.
inline const TextStyle kTitle{24, 600, -0.7, 1.1};
inline constexpr int kTitleHeight = 32, kPencilGap = 10, kPencilSize = 12, kTitleFieldWidth = 400;
inline constexpr double kTitleSelectionOpacity = 0.35;
// A tab: its label over a bar when selected.
inline const TextStyle kTab{13, 500};
inline constexpr int kTabSelectedWeight = 600;
inline constexpr int kTabPadV = 16, kTabPadH = 2, kTabBar = 2, kTabGap = 24;

// ---- The transcript -----------------------------------------------------------------------------

// A line: the time and speaker painted in a head row, the text and attachments beside the time.
inline constexpr int kRowPadH = 24, kRowPadV = 12, kTimeWidth = 86;
inline constexpr int kRowFocusMs = 180;
inline constexpr int kRowSpacing = 6, kRowHeadSpacing = 8, kRowHeadHeight = 18;
inline constexpr int kSpeakerWidth = 200, kChipGap = 8, kChipPadH = 12, kChipHeight = 16, kChipDrop = 1;
inline constexpr double kChipRadius = 4;
inline constexpr double kFocusBarWidth = 2;
inline constexpr double kSuggestedChipOpacity = 0.12, kEvidenceChipOpacity = 0.10;
inline constexpr double kAiRowOpacity = 0.055, kFocusRowOpacity = 0.10;
inline const TextStyle kRowTime{11.5, 500};
inline const TextStyle kRowSpeaker{11, 700, 0.9};
inline const TextStyle kRowChip{9, 700, 0.6};
inline const TextStyle kRowText{13.5, 400, {}, 1.55};
inline constexpr double kCopySize = 11;
inline constexpr int kCopyWeight = 500, kCopyHeight = 18;
inline constexpr int kAttachmentGap = 8;
// Estimated row heights before a row is built: characters this wide, lines this tall.
inline constexpr int kEstimateMinTextWidth = 80, kEstimateHeadHeight = 16, kEstimateLineHeight = 21;
inline constexpr double kEstimateCharWidth = 7.0;
// The attachments' thumbnails.
inline constexpr QSize kImageThumb{108, 76};
inline constexpr QSize kDiagramThumb{240, 140};
inline constexpr double kThumbRadius = 8, kThumbBorderWidth = 1;
inline constexpr double kThumbFillOpacity = 0.06, kThumbBorderOpacity = 0.1, kThumbHoverOpacity = 0.6;
inline constexpr int kThumbDecodeScale = 2;  // decoded at twice the shown size
inline constexpr int kDiagramThumbInset = 8;
inline constexpr double kLightboxRadius = 10, kLightboxBorderWidth = 1;
inline constexpr int kLightboxInset = 1;
// The panel's head: the search box, the filters and the time span.
inline constexpr QMargins kPanelHeadMargins{24, 12, 24, 12};
inline constexpr int kPanelHeadSpacing = 14;
inline constexpr QMargins kPanelSearchPadding{12, 7, 12, 7};
inline constexpr QSize kPanelSearchSize{320, 36};
inline const TextStyle kPanelSpan{12, 500};
inline const TextStyle kPanelEmpty{13, 500};
inline constexpr int kToTopShownFrom = 500, kToTopInset = 16;
inline constexpr int kFocusFrameMs = 16, kFocusSettleMs = 20;  // a frame, then the scroll's end

// ---- The dialogs --------------------------------------------------------------------------------

inline constexpr double kEvaluationWidth = 480, kReportWidth = 460;
// A point of the offer: a dot, then its text.
inline constexpr int kPointGap = 10, kPointDotDrop = 7, kPointDotSize = 4, kPointDotGap = 12;
inline const TextStyle kPointText{12.5, 400, {}, 1.45};
inline const TextStyle kFootnote{11.5, 400, {}, 1.5};
inline const TextStyle kDialogFooter{11.5};
inline constexpr int kFootnoteGap = 6, kErrorGap = 18;
// The report's description box and the note on sync under it.
inline constexpr int kReportLines = 6;
inline constexpr QMargins kReportPadding{14, 13, 14, 13};
inline constexpr int kReportNoteGap = 12, kReportErrorGap = 16;

}  // namespace history_style
