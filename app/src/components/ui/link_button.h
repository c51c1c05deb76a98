// A small text button drawn as a link: an optional glyph and a label, in one colour at rest and
// another while hovered; `visibility` below 1 fades it (and at 0 it cannot be pressed).
#pragma once

#include "components/ui/pressable.h"
#include "theme.h"

struct LinkButtonProps {
  char32_t icon = 0;
  QString label{};
  double size = 11;
  int weight = 500;
  QColor color{};
  QColor hoverColor{};
  std::function<void()> onPressed{};
};

class LinkButton : public Pressable {
  Q_OBJECT
 public:
  explicit LinkButton(LinkButtonProps props, QWidget* parent = nullptr);
  void rebuild(LinkButtonProps props);
  const LinkButtonProps& props() const { return props_; }
  // Fades to `target` (0..1) over 120 ms.
  void fadeTo(double target);
  double visibility() const { return fade_.value(); }
  QColor currentColor() const;
  QSize sizeHint() const override;

 protected:
  bool canPress() const override { return fadeTarget_ > 0; }
  void paintEvent(QPaintEvent*) override;

 private:
  LinkButtonProps props_;
  Tween fade_;
  double fadeTarget_ = 1;
};
