// The settings screens' own colours that no palette role holds.
#pragma once

#include <QColor>

namespace settings_style {

inline const QColor kToggleKnobOn{0xFF, 0xFF, 0xFF};      // the switch's knob over its accent track
inline const QColor kSliderTickPassed{0xFF, 0xFF, 0xFF};  // at half opacity, ticks up to the value
inline const QColor kDialogShadow{0, 0, 0, 107};
inline const QColor kVoiceCardShadow{0, 0, 0, 3};  // each of the three rings below a voice card

}  // namespace settings_style
