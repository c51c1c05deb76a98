// A small square check box. It holds no value: a click reports the opposite of `value` and the owner
// rebuilds it. It reacts to clicks only (no focus, hover or disabled state).
#pragma once

#include "components/ui/pressable.h"

class PremiumCheckbox : public QWidget {
  Q_OBJECT
 public:
  PremiumCheckbox(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void rebuild(bool value, std::function<void(bool)> onChanged);
  bool value() const { return value_; }

  QColor fillColor() const;
  QColor borderColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  Tween checked_;
  bool pressed_ = false;
};
