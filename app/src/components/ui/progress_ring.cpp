#include "components/ui/progress_ring.h"

#include "components/ui/kit_paint.h"
#include "theme.h"

#include <QPainter>

#include <cmath>

ProgressRing::ProgressRing(double stroke, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), stroke_(stroke), color_(color) {
  timer_.setInterval(16);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    phase_ = std::fmod(phase_ + 0.016, 1.0);
    update();
  });
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(width() / 2.0 - kDiameter / 2, height() / 2.0 - kDiameter / 2, kDiameter, kDiameter);
  paintSpinner(p, r, stroke_, color_.value_or(PaletteScope::of(this).accent), phase_);
}
