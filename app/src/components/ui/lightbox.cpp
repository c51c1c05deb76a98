/*
 * Shows one widget over the window and pops itself on the close button, Escape or, if asked, an
 * outside press. contentRect alone decides where the content sits: layoutContent places the widget
 * by it and mousePressEvent tests presses against it, so both agree.
 */
#include "components/ui/lightbox.h"

#include "components/ui/glass_button.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/task.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

LightboxRoute::LightboxRoute(LightboxProps props) : Route(Kind::overlay), props_(std::move(props)) {
  setFocusPolicy(Qt::StrongFocus);
  if (props_.content) props_.content->setParent(this);
  close_ = new GlassButton(GlassButtonProps{Icons::close, QStringLiteral("Close"), {}, {}, [this] { pop(); }}, this);
  close_->setObjectName(QStringLiteral("lightboxClose"));
}

QRect LightboxRoute::contentRect() const {
  QSizeF natural = props_.naturalSize;
  // An unset size would make the divisions below meaningless; the box itself stands in, giving a
  // scale of 1.
  if (natural.isEmpty()) natural = QSizeF(width() * 0.85, height() * 0.85);
  const QSizeF box(width() * 0.85, height() * 0.85);
  double scale = std::min(box.width() / natural.width(), box.height() / natural.height());
  // In a 1000 x 800 window, 400 x 200 content could scale by 2.125; without grow it stays 400 x
  // 200, at (300, 300).
  if (!props_.grow) scale = std::min(scale, 1.0);
  const QSizeF shown = natural * scale;
  return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown).toRect();
}

void LightboxRoute::didPush() {
  layoutContent();
  setFocus(Qt::OtherFocusReason);
}

void LightboxRoute::layoutContent() {
  if (props_.content) {
    props_.content->setGeometry(contentRect());
    // Taking a new parent in the constructor hid the content, so it must be shown explicitly.
    props_.content->show();
  }
  const QSize b = close_->sizeHint();
  close_->setGeometry(width() - 24 - b.width(), 24, b.width(), b.height());
  close_->raise();
}

void LightboxRoute::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), withOpacity(kit_style::kShadow, 0.75));
}

void LightboxRoute::mousePressEvent(QMouseEvent* e) {
  // Accepted even when nothing closes, so the press doesn't travel on to a parent widget.
  e->accept();
  if (props_.closeOnOutsideClick && !contentRect().contains(e->position().toPoint())) pop();
}

void LightboxRoute::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    pop();
    return;
  }
  Route::keyPressEvent(e);
}

namespace {
QCoro::Task<void> pushLightbox(Navigator* nav, LightboxRoute* route) { co_await nav->push(route); }
}  // namespace

void LightboxRoute::show(QWidget* context, LightboxProps props) {
  Navigator* nav = Navigator::of(context);
  engine::spawn(pushLightbox(nav, new LightboxRoute(std::move(props))), "lightbox");
}
