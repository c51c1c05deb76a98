// A full-window overlay that shows one picture large: a black barrier at 75 %, the content
// centred within 85 % of the window at its own proportions, and "Close" 24 px from the top and
// right edges. Close and Escape close it; the barrier itself never does, a click outside the
// content does only when asked for.
#pragma once

#include "components/ui/navigator.h"

#include <QPointer>
#include <QSizeF>

class GlassButton;

struct LightboxProps {
  QWidget* content = nullptr;  // owned by the lightbox
  QSizeF naturalSize{};        // the content's proportions (and its largest size)
  bool closeOnOutsideClick = false;
  bool grow = false;  // fill the 85 % box even beyond the natural size
};

class LightboxRoute : public Route {
  Q_OBJECT
 public:
  explicit LightboxRoute(LightboxProps props);
  QRect contentRect() const;
  GlassButton* closeButton() const { return close_; }

  // Pushes a lightbox over the window of `context`; it completes when the lightbox closes.
  static void show(QWidget* context, LightboxProps props);

 protected:
  void didPush() override;
  void layoutContent() override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  LightboxProps props_;
  GlassButton* close_;
};
