// Turns an area of the UI into a handle that moves the window: a press and move anywhere on it,
// children included, hands the window to the window manager's move. Children still get their
// input, so a plain click on a button inside works as before.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

class WindowDragArea : public QWidget {
  Q_OBJECT
 public:
  // The child fills the area; none gives an empty area that fills its space.
  explicit WindowDragArea(QWidget* child = nullptr, QWidget* parent = nullptr);
  ~WindowDragArea() override;

  QWidget* child() const { return child_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isInside(QObject* object) const;

  QPointer<QWidget> child_;
  std::optional<QPoint> pressAt_;
  bool dragging_ = false;
};

// A page's top layout with no margins, opened by the caption strip that moves the window
// (clear of the window buttons drawn at the top left).
QVBoxLayout* pageLayoutWithCaption(QWidget* page);
