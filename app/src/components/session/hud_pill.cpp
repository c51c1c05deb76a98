#include "components/session/hud_pill.h"

#include "components/session/hud_icons.h"
#include "components/session/hud_style.h"
#include "components/session/hud_view_kit.h"
#include "fonts_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace hud;

namespace {
namespace style = hud_style::pill;
const QFont& nameFont() {
  static const QFont f = hud::font(style::kName);
  return f;
}
const QFont& readoutFont() {
  static const QFont f = hud::font(style::kReadout);
  return f;
}
}  // namespace

HudLiveDot::HudLiveDot(QWidget* parent) : QWidget(parent) {
  setFixedSize(style::kDotBox, style::kDotBox);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  pulse_.setInterval(kPulseFrameMs);
  connect(&pulse_, &QTimer::timeout, this, [this] {
    // Up over kPulseMs and back down over the next.
    const double phase = double(pulseClock_.elapsed() % (2 * kPulseMs)) / kPulseMs;
    step_ = int(std::lround((phase <= 1 ? phase : 2 - phase) * kPulseSteps));
    if (onFrame) onFrame();
    stamped_ = stamp();
    if (!stamped_) update();
  });
}

void HudLiveDot::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  step_ = 0;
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
  c.setAlphaF(style::kPulseLow + style::kPulseRange * step_ / kPulseSteps);
  return c;
}

// A step of the pulse changes a 14 px square and nothing else, all through a session. Put as a
// picture of that square into the window's pixels, it costs no repaint, flush or round trip to
// the display server; whenever that cannot be done (another platform, something over the dot,
// a fractional scale) the dot repaints as any widget does.
bool HudLiveDot::stamp() {
  QWidget* top = window();
  QWindow* handle = top->windowHandle();
  const qreal dpr = devicePixelRatioF();
  const QRect box(mapTo(top, QPoint(0, 0)), size());
  if (!isVisible() || !handle || !handle->isExposed() || dpr != std::floor(dpr) || !pixels_.ready(handle) ||
      covered(box))
    return false;
  if (step_ == shownStep_) return true;
  auto it = stamps_.find(step_);
  if (it == stamps_.end()) {
    grabbing_ = true;
    const QImage picture = top->grab(box).toImage();
    grabbing_ = false;
    it = stamps_.insert(step_, picture);
  }
  if (!pixels_.put(handle, *it, box.topLeft() * int(dpr))) return false;
  shownStep_ = step_;
  return true;
}

// Whether anything but the dot and what lies under it shows in its square: a later sibling of
// the dot or of one of its parents over it, a parent that cuts it off, or an effect on a parent.
bool HudLiveDot::covered(const QRect& box) const {
  const QWidget* top = window();
  for (const QWidget* w = this; w != top; w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    if (!parent || w->graphicsEffect() || !parent->rect().contains(w->geometry())) return true;
    const QObjectList& siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
      const auto* s = qobject_cast<const QWidget*>(siblings[i]);
      if (s && !s->isWindow() && s->isVisible() && QRect(s->mapTo(top, QPoint(0, 0)), s->size()).intersects(box))
        return true;
    }
  }
  return top->graphicsEffect() != nullptr;
}

void HudLiveDot::paintEvent(QPaintEvent*) {
  // A repaint means the dot's surroundings may have changed: the kept pictures are drawn again.
  if (!grabbing_) {
    stamps_.clear();
    shownStep_ = step_;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color());
  const double inset = (style::kDotBox - style::kDot) / 2;
  p.drawEllipse(QRectF(inset, inset, style::kDot, style::kDot));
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
  dot_->onFrame = [this] {
    if (clock_ && sinceRead_.elapsed() >= nextReadMs_) readClock();
  };
  nextSecond_.setSingleShot(true);
  connect(&nextSecond_, &QTimer::timeout, this, [this] { readClock(); });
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
  update(QRect(int(readoutLeft_), 0, style::kReadoutWidth + 1, kHeight));
}

void HudPill::followClock(std::function<qint64()> elapsedMs) {
  clock_ = std::move(elapsedMs);
  sinceRead_.start();
  readClock();
}

void HudPill::readClock() {
  if (!clock_) return;
  const qint64 ms = std::max<qint64>(clock_(), 0);
  setElapsed(ms / 1000);
  nextReadMs_ = sinceRead_.elapsed() + 1000 - ms % 1000;
  armClock();
}

void HudPill::armClock() {
  if (clock_ && !dot_->live())
    nextSecond_.start(int(std::max<qint64>(nextReadMs_ - sinceRead_.elapsed(), 0)));
  else
    nextSecond_.stop();
}

void HudPill::setState(const State& state) {
  state_ = state;
  glass_.setOpacity(state.opacity);
  dot_->setLive(state.live);
  armClock();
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
  dot_->move(style::kPadLeft, (kHeight - style::kDotBox) / 2);
  // Buttons from the right edge (its padding in): End, collapse, then reopen and swap when shown.
  int right = kWidth - style::kPadRight;
  for (QWidget* b : {static_cast<QWidget*>(end_), static_cast<QWidget*>(collapse_), static_cast<QWidget*>(reopen_),
                     static_cast<QWidget*>(swap_)}) {
    if (!b->isVisibleTo(this)) continue;
    right -= b->width();
    b->move(right, (kHeight - b->height()) / 2);
  }
  nameWidth_ = textWidth(QStringLiteral("Vantrelle"), nameFont());
  readoutLeft_ =
      style::kPadLeft + style::kDotBox + style::kGap + nameWidth_ + style::kGap + style::kDividerWidth + style::kGap;
  statusLeft_ = readoutLeft_ + textWidth(QStringLiteral("00:00"), readoutFont()) + style::kGap;
  statusRight_ = right;
}

void HudPill::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  glass_.paint(p, *this, e->region());
  p.setRenderHint(QPainter::Antialiasing);
  // The live dot's pulse repaints only the glass under it, the clock only its readout: texts are
  // laid out only where the repaint reaches them.
  const QRectF dirty(e->rect());
  double x = style::kPadLeft + style::kDotBox + style::kGap;
  const QRectF name(x, 0, nameWidth_ + 1, kHeight);
  if (dirty.intersects(name)) drawLine(p, name, QStringLiteral("Vantrelle"), nameFont(), AppPalette::hud().textPrimary);
  x += nameWidth_ + style::kGap;
  const QRectF divider(x, (kHeight - style::kDividerHeight) / 2.0, style::kDividerWidth, style::kDividerHeight);
  if (dirty.intersects(divider)) {
    QColor c = AppPalette::hud().textMuted;
    c.setAlphaF(style::kDividerOpacity);
    p.fillRect(divider, c);
  }
  const QRectF readout(readoutLeft_, 0, style::kReadoutWidth, kHeight);
  if (dirty.intersects(readout)) drawLine(p, readout, elapsed_, readoutFont(), AppPalette::hud().textSecondary);
  if (state_.phoneAudio && statusRight_ > statusLeft_) {
    const QRectF status(statusLeft_, 0, statusRight_ - statusLeft_ - style::kStatusEndGap, kHeight);
    if (dirty.intersects(status)) drawLine(p, status, state_.phoneAudio->text, readoutFont(), state_.phoneAudio->color);
  }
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
