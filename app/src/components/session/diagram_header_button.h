// A small glyph button of the diagram panel's header: tinted in its colour while enabled, grey
// while disabled, a spinner in place of its glyph while busy. No text, no tooltip.
#pragma once

#include "components/session/hud_style.h"
#include "components/ui/kit_paint.h"
#include "components/ui/pressable.h"
#include "components/ui/spinner.h"
#include "theme.h"

#include <QColor>

class DiagramHeaderButton : public Pressable {
 public:
  enum class Glyph { fit, redraw, close };
  static inline const QColor& kDefaultColor = AppPalette::hud().textSecondary;
  static constexpr int kSpinPeriodMs = hud_style::diagram_button::kSpinPeriodMs;

  explicit DiagramHeaderButton(Glyph glyph, QColor color = kDefaultColor, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool busy() const { return busy_; }

  QSize sizeHint() const override { return {hud_style::diagram_button::kWidth, hud_style::diagram_button::kHeight}; }

 protected:
  bool canPress() const override { return !busy_; }
  void paintEvent(QPaintEvent*) override;

 private:
  void paintButton(QPainter& p);
  Glyph glyph_;
  QColor color_;
  bool busy_ = false;
  SpinnerPhase spin_{this, kSpinPeriodMs};
  struct Look {
    bool enabled, pressed;
    bool operator==(const Look&) const = default;
  };
  PaintedPicture<Look> picture_;  // while not busy
};
