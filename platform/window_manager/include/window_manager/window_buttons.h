// The close and minimise buttons a frameless main window draws itself, at the top left where the
// title bar's buttons would be. Closing goes through the window manager, so prevent-close holds.
#pragma once

#include <QWidget>

#include <functional>

namespace window_manager {

class WindowButtons : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDiameter = 12;
  static constexpr int kGap = 8;
  static constexpr int kInset = 14;

  WindowButtons(QWidget* window, std::function<void()> onClose, std::function<void()> onMinimize);

  QRect closeRect() const;
  QRect minimizeRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;

 private:
  int hitTest(QPoint p) const;  // 0 none, 1 close, 2 minimise

  std::function<void()> onClose_;
  std::function<void()> onMinimize_;
  int hover_ = 0;
  int pressed_ = 0;
};

}  // namespace window_manager
