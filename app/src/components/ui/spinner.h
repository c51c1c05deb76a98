// The kit's indeterminate progress: one painter for the turning arc and one driver for the phase
// that every spinner and running bar of the program follows.
#pragma once

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QVariantAnimation>

class QPainter;
class QWidget;

// A 270 degree arc inside `rect` (the stroke included), turned by `phase` (0..1).
void paintSpinner(QPainter& p, const QRectF& rect, double stroke, const QColor& color, double phase);
// The square of side `diameter` centred on `centre`.
QRectF spinnerRect(const QPointF& centre, double diameter);

// A repeating 0..1 phase over `periodMs` that repaints its owner while it runs. It runs while it
// is asked to spin and the owner is shown, so a view kept behind another costs no wake-ups.
class SpinnerPhase : public QObject {
  Q_OBJECT

 public:
  explicit SpinnerPhase(QWidget* owner, int periodMs);

  void setSpinning(bool on);
  bool spinning() const { return wanted_; }
  // The animation turns now (asked to, and the owner shown).
  bool ticking() const { return anim_.state() == QAbstractAnimation::Running; }
  double phase() const { return phase_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  QWidget* owner_;
  QVariantAnimation anim_;
  bool wanted_ = false;
  double phase_ = 0;
};
