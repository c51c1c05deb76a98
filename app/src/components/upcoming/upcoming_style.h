// The upcoming screens' own colours that no palette role holds.
#pragma once

#include <QColor>

namespace upcoming_style {

// A fill nobody sees, so that the whole box of a text link takes the click.
inline const QColor kClickFill{0, 0, 0, 1};

}  // namespace upcoming_style
