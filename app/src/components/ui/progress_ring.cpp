/*
 * Draws the spinner at the phase spin_ supplies; without a fixed colour, the accent is looked up
 * at each paint, so a palette change shows.
 */
#include "components/ui/progress_ring.h"

#include "theme.h"

#include <QPainter>

ProgressRing::ProgressRing(double stroke, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), stroke_(stroke), color_(color), spin_(this, kPeriodMs) {
  spin_.setSpinning(true);
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintSpinner(p, spinnerRect(QRectF(rect()).center(), kDiameter), stroke_,
               color_.value_or(PaletteScope::of(this).accent), spin_.phase());
}
