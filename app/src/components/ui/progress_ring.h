// An indeterminate progress ring: an arc that turns without end, centred in the control.
#pragma once

#include "components/ui/spinner.h"

#include <QColor>
#include <QWidget>

#include <optional>

class ProgressRing : public QWidget {
 public:
  static constexpr double kDiameter = 24;
  static constexpr int kPeriodMs = 1000;

  // Without a colour the ring takes the accent colour of the palette in scope.
  explicit ProgressRing(double stroke = 2.5, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 28}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double stroke_;
  std::optional<QColor> color_;
  SpinnerPhase spin_;
};
