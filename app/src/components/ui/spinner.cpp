/*
 * Paints a turning arc and drives its angle from a looping animation. SpinnerPhase stores each
 * animated value in phase_ and asks the owner to repaint, and phase() supplies the value that
 * paintSpinner takes. Both setSpinning and the owner's show and hide events go through follow(),
 * the one place that starts or stops the animation.
 */
#include "components/ui/spinner.h"

#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

void paintSpinner(QPainter& p, const QRectF& rect, double stroke, const QColor& color, double phase) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF r = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus turns the arc
  // clockwise: phase 0.25 gives -1440, a quarter turn.
  p.drawArc(r, int(-phase * 360 * 16), 270 * 16);
  p.restore();
}

QRectF spinnerRect(const QPointF& centre, double diameter) {
  return {centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter};
}

SpinnerPhase::SpinnerPhase(QWidget* owner, int periodMs) : QObject(owner), owner_(owner) {
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(periodMs);
  anim_.setLoopCount(-1);
  connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toDouble();
    owner_->update();
  });
  owner_->installEventFilter(this);
}

void SpinnerPhase::setSpinning(bool on) {
  if (on == wanted_) return;
  wanted_ = on;
  follow();
}

void SpinnerPhase::follow() {
  const bool run = wanted_ && owner_->isVisible();
  if (run == ticking()) return;
  if (run) {
    // Resumed where it stopped, so a spinner shown again does not jump back to its start.
    const int at = int(phase_ * anim_.duration());
    // A stopped animation starts again from time 0, so the seek has to follow start(); the
    // position was read beforehand because a value change overwrites phase_.
    anim_.start();
    anim_.setCurrentTime(at);
  } else {
    anim_.stop();
  }
}

bool SpinnerPhase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == owner_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) follow();
  return QObject::eventFilter(watched, event);
}
