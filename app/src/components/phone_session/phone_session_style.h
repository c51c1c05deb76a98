// The phone session page's sizes, gaps, radii, durations and text styles (colours come from the
// palette where they are drawn).
#pragma once

#include "theme.h"

#include <QMargins>

namespace phone_session_style {

// The page sets its text at the default leading unless a style says otherwise.
inline constexpr double kLeading = TextStyle::kDefaultLineHeight;

// Icon tiles, dots and the answer card.
inline constexpr int kTileSize = 28;
inline constexpr double kTileRadius = 7, kTileIconSize = 13, kTileFillOpacity = 0.14;
inline constexpr int kLiveDotSize = 6, kPartialDotSize = 4;
inline constexpr double kCardRadius = 12;

// The indeterminate bar while an answer is asked for.
inline constexpr int kBarWidth = 120, kBarHeight = 4, kBarPeriodMs = 1200, kBarGap = 8;
inline constexpr double kBarRadius = 2, kBarShare = 0.35;  // the moving part's share of the width

// The answer at the top left, at most this wide.
inline constexpr int kAnswerMaxWidth = 720;

// The transcript header's swap button.
inline constexpr int kSwapSize = 24;
inline constexpr double kSwapRadius = 6, kSwapHoverOpacity = 0.14;
inline const TextStyle kSwapGlyph{12, 600, {}, kLeading};

// The answer-length and answer-format pills.
inline constexpr int kToggleHeight = 26, kTogglePad = 10;
inline constexpr double kToggleRadius = 13, kToggleIconSize = 11, kToggleIconGap = 7;
inline const TextStyle kToggleLabel{11.5, 600, {}, kLeading};
inline constexpr int kToggleGap = 6;

// The transcript's live dot turning between success and muted.
inline constexpr int kPulseDotSize = 7, kPulseDotMs = 220;

// The top bar: room on the left for the window's buttons.
inline constexpr int kTopBarHeight = 52;
inline constexpr QMargins kTopBarMargins{80, 0, 12, 0};
inline constexpr int kTitleGap = 10, kLiveGap = 12, kLiveLabelGap = 6, kElapsedGap = 8;
inline const TextStyle kTitle{13, 600, {}, kLeading};
inline const TextStyle kStatus{11.5, 400, {}, kLeading};

// The transcript panel: its width beside the answer (wider on a wide window), or its height above it.
inline constexpr int kWideWindow = 1000, kTranscriptWidth = 280, kTranscriptWidthWide = 340;
inline constexpr int kStackedBelow = 760, kStackedTranscriptHeight = 210;
inline constexpr QMargins kTranscriptHeaderMargins{18, 16, 18, 4};
inline constexpr int kSwapGap = 4, kWarningSize = 12;
inline const TextStyle kTranscriptTitle{12.5, 600, {}, kLeading};
inline constexpr QMargins kTranscriptMargins{18, 0, 18, 18};
inline constexpr int kListeningGap = 14;
inline const TextStyle kListening{12.5, 400, {}, kLeading};
inline constexpr int kYouIndent = 22, kUtteranceGap = 14, kSpeakerGap = 3, kSpeakerDotGap = 6;
inline const TextStyle kSpeaker{9.5, 700, 1.1, kLeading};
inline const TextStyle kUtterance{12.5, 400, {}, 1.5};

// The answer area, side by side or stacked.
inline constexpr QMargins kAnswerMargins{28, 20, 28, 22}, kAnswerMarginsStacked{18, 14, 18, 16};
inline constexpr QMargins kAnswerPadding{22, 22, 22, 22}, kAnswerPaddingStacked{16, 16, 16, 16};
inline constexpr int kAnswerHeaderGap = 12, kAnswerFooterGap = 12;
inline const TextStyle kAnswerTitle{13, 600, {}, kLeading};
inline const TextStyle kGenerating{11.5, 400, {}, kLeading};
inline const TextStyle kIdle{14, 400, {}, 1.6};
inline const TextStyle kFailed{13, 400, {}, kLeading};
inline const TextStyle kFailedDetail{11.5, 400, {}, kLeading};
inline constexpr int kFailedDetailGap = 4, kRetryGap = 12;
inline constexpr int kSaveErrorGap = 10, kNoticeGap = 10;
inline const TextStyle kNotice{12, 400, {}, kLeading};
inline constexpr int kFooterGap = 10, kFooterHeight = 46, kEndWidth = 96;

}  // namespace phone_session_style
