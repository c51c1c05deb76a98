/*
 * Watches mouse events across the application and starts a window move once a left press inside
 * the area has travelled far enough. The press position and the dragging flag carry the state from
 * press through move to release.
 */
#include "components/window/window_drag_area.h"

#include "components/page_style.h"
#include "main_window_ops.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

WindowDragArea::WindowDragArea(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  setObjectName(QStringLiteral("WindowDragArea"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Watching at the application level sees the presses that land on any child, before it does,
  // without taking them from it.
  qApp->installEventFilter(this);
}

WindowDragArea::~WindowDragArea() {
  // qApp is null once the application object is gone, so a widget destroyed later skips this.
  if (qApp) qApp->removeEventFilter(this);
}

bool WindowDragArea::isInside(QObject* object) const {
  for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
    if (w == this) return true;
    // Stops at the window boundary, so a press in a dialog or popup parented to this area does not
    // count as inside.
    if (w->isWindow()) return false;
  }
  return false;
}

bool WindowDragArea::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && isInside(watched)) {
        pressAt_ = e->globalPosition().toPoint();
        dragging_ = false;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!pressAt_ || dragging_ || !(e->buttons() & Qt::LeftButton)) break;
      // Manhattan length adds both axes: with a start distance of 10, a move of 6 across and 3
      // down waits, and 6 by 4 starts the drag.
      if ((e->globalPosition().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) break;
      // Set before the call so that further moves of the same press do not start it again.
      dragging_ = true;
      // A refused drag is not reported: the window simply stays.
      if (auto* wm = mainWindowManager()) wm->startDraggingFrom(*pressAt_);
      break;
    }
    case QEvent::MouseButtonRelease:
      pressAt_.reset();
      dragging_ = false;
      break;
    default:
      break;
  }
  return false;
}

QVBoxLayout* pageLayoutWithCaption(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* caption = new WindowDragArea;
  caption->setFixedHeight(page_style::kCaptionHeight);
  layout->addWidget(caption);
  return layout;
}
