#include "components/session/hud_pill.h"

#include "components/session/hud_icons.h"
#include "components/session/hud_style.h"
#include "components/session/hud_view_kit.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace hud;

namespace {
const QFont& nameFont() {
  static const QFont f = hud::font(12.5, 600, -0.1);
  return f;
}
const QFont& readoutFont() {
  static const QFont f = hud::font(11, 600, 0.2, true);
  return f;
}
constexpr int kReadoutWidth = 60;
}  // namespace

HudLiveDot::HudLiveDot(QWidget* parent) : QWidget(parent) {
  setFixedSize(14, 14);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  pulse_.setInterval(kPulseFrameMs);
  connect(&pulse_, &QTimer::timeout, this, [this] {
    // Up over kPulseMs and back down over the next.
    const double phase = double(pulseClock_.elapsed() % (2 * kPulseMs)) / kPulseMs;
    t_ = phase <= 1 ? phase : 2 - phase;
    update();
  });
}

void HudLiveDot::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  t_ = 0;
  if (live) {
    pulseClock_.start();
    pulse_.start();
  } else {
    pulse_.stop();
  }
  update();
}

QColor HudLiveDot::color() const {
  if (!live_) return AppPalette::hud().textMuted;
  QColor c = AppPalette::hud().success;
  c.setAlphaF(0.65 + 0.35 * t_);
  return c;
}

void HudLiveDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color());
  p.drawEllipse(QRectF(3.5, 3.5, 7, 7));
}

HudPill::HudPill(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudHeader"));
  setFixedSize(kWidth, kHeight);
  dot_ = new HudLiveDot(this);
  auto call = [](std::function<void()>* f) {
    return [f] {
      if (*f) (*f)();
    };
  };
  swap_ = new IconButton("hudSwap", HudIcons::swapUser, {}, call(&onSwap), this);
  reopen_ = new IconButton("hudReopenDiagram", Icons::diagram, {.color = AppPalette::hud().accentBright},
                           call(&onReopenDiagram), this);
  collapse_ = new IconButton("hudCollapse", Icons::chevronUp, {}, call(&onToggleCompact), this);
  end_ =
      new IconButton("hudEnd", Icons::power,
                     {.color = AppPalette::hud().danger, .pressedColor = hud_style::kEndPressed}, call(&onEnd), this);
  end_->setAccessibleName(QStringLiteral("End"));
  setState(state_);
}

QString HudPill::elapsedText(qint64 seconds) {
  seconds = std::max<qint64>(seconds, 0);
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

void HudPill::setElapsed(qint64 seconds) {
  const QString text = elapsedText(seconds);
  if (text == elapsed_) return;
  elapsed_ = text;
  // Once a second: only the readout is painted again, not the pill and its buttons.
  update(QRect(int(readoutLeft_), 0, kReadoutWidth + 1, kHeight));
}

void HudPill::setState(const State& state) {
  state_ = state;
  dot_->setLive(state.live);
  swap_->setVisible(state.showSwap);
  reopen_->setVisible(state.showReopenDiagram);
  collapse_->setIcon(state.compact ? Icons::chevronDown : Icons::chevronUp);
  place();
  update();
}

QWidget* HudPill::button(const char* key) const {
  for (QWidget* b : {static_cast<QWidget*>(swap_), static_cast<QWidget*>(reopen_), static_cast<QWidget*>(collapse_),
                     static_cast<QWidget*>(end_)})
    if (b->objectName() == QLatin1String(key)) return b->isVisibleTo(this) ? b : nullptr;
  return nullptr;
}

void HudPill::place() {
  dot_->move(18, (kHeight - 14) / 2);
  // Buttons from the right edge (12 in): End, collapse, then reopen and swap when shown.
  int right = kWidth - 12;
  for (QWidget* b : {static_cast<QWidget*>(end_), static_cast<QWidget*>(collapse_), static_cast<QWidget*>(reopen_),
                     static_cast<QWidget*>(swap_)}) {
    if (!b->isVisibleTo(this)) continue;
    right -= b->width();
    b->move(right, (kHeight - b->height()) / 2);
  }
  readoutLeft_ = 18 + 14 + 10 + textWidth(QStringLiteral("Vantrelle"), nameFont()) + 10 + 1 + 10;
  statusLeft_ = readoutLeft_ + textWidth(QStringLiteral("00:00"), readoutFont()) + 10;
  statusRight_ = right;
}

void HudPill::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor fill = AppPalette::hud().canvas;
  fill.setAlphaF(state_.opacity);
  p.setPen(QPen(white(0.22), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 23, 23);
  double x = 18 + 14 + 10;
  // The live dot's pulse repaints only the glass under it; the texts right of it stay as they are.
  if (e->rect().right() < x) return;
  const double nameW = textWidth(QStringLiteral("Vantrelle"), nameFont());
  drawLine(p, QRectF(x, 0, nameW + 1, kHeight), QStringLiteral("Vantrelle"), nameFont(), AppPalette::hud().textPrimary);
  x += nameW + 10;
  QColor divider = AppPalette::hud().textMuted;
  divider.setAlphaF(0.5);
  p.fillRect(QRectF(x, (kHeight - 11) / 2.0, 1, 11), divider);
  x += 1 + 10;
  drawLine(p, QRectF(x, 0, kReadoutWidth, kHeight), elapsed_, readoutFont(), AppPalette::hud().textSecondary);
  if (state_.phoneAudio && statusRight_ > statusLeft_)
    drawLine(p, QRectF(statusLeft_, 0, statusRight_ - statusLeft_ - 4, kHeight), state_.phoneAudio->text, readoutFont(),
             state_.phoneAudio->color);
}

void HudPill::mousePressEvent(QMouseEvent* e) {
  last_ = e->globalPosition();
  moved_ = false;
  pressed_ = true;
}

void HudPill::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  const QPointF delta = e->globalPosition() - last_;
  last_ = e->globalPosition();
  if (delta.manhattanLength() > 0 && onDrag) {
    moved_ = true;
    onDrag(delta);
  }
}

void HudPill::mouseReleaseEvent(QMouseEvent*) {
  pressed_ = false;
  if (!moved_ && onTap) onTap();
}
