// A "Back to top" button floating over a long list once it is scrolled beyond `showAfter`;
// pressing it scrolls the list to the top. It places itself in its parent (the stack of the list).
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>

class GlassButton;

struct ScrollToTopOverlayProps {
  QScrollBar* controller = nullptr;  // the list's vertical scroll bar; the overlay does not own it
  double showAfter = 500;
  double right = 16;
  double bottom = 16;
};

class ScrollToTopOverlay : public QWidget {
 public:
  explicit ScrollToTopOverlay(ScrollToTopOverlayProps props, QWidget* parent);
  // A different controller moves the listener and hides the button until that list scrolls.
  void rebuild(ScrollToTopOverlayProps props);
  bool buttonVisible() const { return visible_; }
  GlassButton* button() const { return button_; }
  // How often the overlay changed between shown and hidden (each change is one rebuild).
  int rebuilds() const { return rebuilds_; }

  static constexpr int kScrollMs = 320;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void handleScroll();
  void place();
  void scrollToTop();

  ScrollToTopOverlayProps props_;
  QPointer<QScrollBar> attached_;
  QMetaObject::Connection connection_;
  GlassButton* button_;
  QVariantAnimation scroll_;
  bool visible_ = false;
  int rebuilds_ = 0;
};
