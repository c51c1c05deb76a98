// Draws a core layout with the program's own diagram painters, so that a layout can be looked at.
#pragma once

#include "diagram/layout_types.h"

#include <QImage>
#include <QString>

namespace diagram_test {

// Paints the layout at the given scale on the panel's dark background.
QImage paintLayout(const core::diagram::DiagramLayout& layout, double scale = 2.0);

// Paints and writes the picture to the artefacts folder; returns the file's path.
QString savePicture(const core::diagram::DiagramLayout& layout, const QString& name);

}  // namespace diagram_test
