// The look of an exported session's PDF: page margins, resolution and the text styles, in points.
#pragma once

#include <QColor>

namespace session_export_style {

inline constexpr double kMarginPt = 36;
inline constexpr double kImageMaxHeightPt = 220;
inline constexpr int kPdfResolution = 300;  // device units per inch; all sizes below are in points

struct PdfStyle {
  double sizePt;
  bool bold = false;
  QColor color = Qt::black;
  double letterSpacingPt = 0;
  double lineSpacingPt = 0;
};

inline const QColor kMetaGrey(97, 97, 97);
inline const QColor kLabelGrey(117, 117, 117);
inline const QColor kAiBlue(57, 73, 171);
inline const PdfStyle kTitleStyle{22, true};
inline const PdfStyle kMetaStyle{9.5, false, kMetaGrey};
inline const PdfStyle kLabelStyle{9, true, kLabelGrey, 1, 0};
inline const PdfStyle kBodyStyle{10.5, false, Qt::black, 0, 3};
inline const PdfStyle kSpeakerStyle{9, true, kMetaGrey};
inline const PdfStyle kAiSpeakerStyle{9, true, kAiBlue};

}  // namespace session_export_style
