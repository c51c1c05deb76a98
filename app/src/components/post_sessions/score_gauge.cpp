/*
 * Draws a progress ring and a widget that puts a number and a caption inside it.
 * ScoreGauge::paintEvent() turns the score into a fraction through gaugeFraction(), lets
 * paintGauge() draw the track and the value arc, then centres the two texts over them.
 */
#include "components/post_sessions/score_gauge.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// A score of 130 gives 1.0 and -5 gives 0.0; the division is by a double, so 87 gives 0.87.
double gaugeFraction(int score) { return std::clamp(score, 0, 100) / 100.0; }

void paintGauge(QPainter& p, QSizeF size, double fraction, const QColor& color, const QColor& trackColor) {
  constexpr double stroke = 7;
  // A pen is centred on its path, so without this inset half the stroke would be cut off at the
  // edges. A 156 px canvas leaves an arc rectangle from 3.5 to 152.5.
  const QRectF arc = QRectF(QPointF(0, 0), size).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // Qt counts angles counter-clockwise: 135° clockwise from the right is -135°, and a clockwise
  // sweep is negative.
  constexpr double start = -135;
  constexpr double sweep = -270;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  auto draw = [&](double extent, const QColor& c) {
    QPainterPath path;
    path.arcMoveTo(arc, start);
    path.arcTo(arc, start, extent);
    p.setPen(QPen(c, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
  };
  draw(sweep, trackColor);
  const double f = std::clamp(fraction, 0.0, 1.0);
  // At zero nothing is drawn, because the round caps would still leave a dot.
  if (f > 0) draw(sweep * f, color);
  p.restore();
}

ScoreGauge::ScoreGauge(int score, QString label, QColor color, double size, QWidget* parent)
    : QWidget(parent), score_(score), label_(std::move(label)), color_(color), size_(size) {
  setObjectName(QStringLiteral("scoreGauge"));
  setFixedSize(sizeHint());
}

QColor ScoreGauge::trackColor() const { return withOpacity(AppColors::overlay(), 0.07); }

void ScoreGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGauge(p, QSizeF(size_, size_), fraction(), color_, trackColor());
  p.setRenderHint(QPainter::TextAntialiasing);
  const QFont numberFont = TextStyle{40, 600, -1.2}.font();
  const QFont labelFont = TextStyle{9.5, 600, 0.8}.font();
  const QFontMetricsF nm(numberFont), lm(labelFont);
  const double total = nm.height() + 3 + lm.height();
  // Number, 3 px gap and label are centred as one block.
  const double top = (size_ - total) / 2;
  p.setFont(numberFont);
  p.setPen(AppColors::textPrimary());
  p.drawText(QRectF(0, top, size_, nm.height()), Qt::AlignCenter, numberText());
  p.setFont(labelFont);
  p.setPen(color_);
  p.drawText(QRectF(0, top + nm.height() + 3, size_, lm.height()), Qt::AlignCenter, labelText());
}
