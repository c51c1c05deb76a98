// The circular score gauge: a 270° track open at the bottom, the value arc over it from the lower
// left, and the score with its label in the middle. The printed number is the score as given;
// the arc is the score clamped to 0..100.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// Paints both arcs on a canvas of `size` (7 px round-capped strokes inset by half their width).
void paintGauge(QPainter& p, QSizeF size, double fraction, const QColor& color, const QColor& trackColor);
// The score clamped to 0..100, as a fraction of 100.
double gaugeFraction(int score);

class ScoreGauge : public QWidget {
  Q_OBJECT
 public:
  ScoreGauge(int score, QString label, QColor color, double size = 156, QWidget* parent = nullptr);
  int score() const { return score_; }
  QString numberText() const { return QString::number(score_); }
  QString labelText() const { return label_.toUpper(); }
  double fraction() const { return gaugeFraction(score_); }
  QColor trackColor() const;
  QSize sizeHint() const override { return QSize(int(size_), int(size_)); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int score_;
  QString label_;
  QColor color_;
  double size_;
};
