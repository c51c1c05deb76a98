// The resume screens' own colours that no palette role holds.
#pragma once

#include <QColor>

namespace resume_style {

// The frost over the blurred page behind the "coming soon" card, by the canvas's brightness.
inline const QColor kFrostOnDark{0xFF, 0xFF, 0xFF, int(0.07 * 255 + 0.5)};
inline const QColor kFrostOnLight{0xFF, 0xFF, 0xFF, int(0.55 * 255 + 0.5)};
// A page preview: white paper with a soft shadow, whatever the palette.
inline const QColor kPaper{0xFF, 0xFF, 0xFF};
inline const QColor kPaperShadow{0, 0, 0, 26};

}  // namespace resume_style
