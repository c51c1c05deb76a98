// The display's own colours that its palette does not hold, so that its views carry no literal
// colour.
#pragma once

#include <QColor>

namespace hud_style {

inline const QColor kShadow{0, 0, 0};                             // drop shadows, given their opacity
inline const QColor kEndPressed{0xC4, 0x2B, 0x1C};                // the End button while held
inline const QColor kDiagramPanelBorder{0xFF, 0xFF, 0xFF, 0x15};  // a shade above the hairline

}  // namespace hud_style
