// An indeterminate progress ring: an arc that turns without end, centred in the control.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

class ProgressRing : public QWidget {
 public:
  static constexpr double kDiameter = 24;

  // Without a colour the ring takes the accent colour of the palette in scope.
  explicit ProgressRing(double stroke = 2.5, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 28}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  // The ring turns only while shown: a page kept mounted behind another costs no wake-ups.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }

 private:
  double stroke_;
  std::optional<QColor> color_;
  double phase_ = 0;
  QTimer timer_;
};
