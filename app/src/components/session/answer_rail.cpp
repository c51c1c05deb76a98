/*
 * Shows the position in a list of turns with a clickable tick for each of them, and keeps tick
 * widgets across updates so that their change can animate. AnswerRail::setTurns matches ticks to
 * turns by id, hands each its state and refills the column if the order changed. A click goes from
 * the tick, with its present index, to onSelect. The rail paints the position text itself, above
 * the scrolling ticks.
 */
#include "components/session/answer_rail.h"

#include "components/session/hud_view_kit.h"
#include "components/ui/scroll_column.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace hud;

namespace {
namespace style = hud_style::rail;
constexpr int kTickHeight = int(style::kBarHeight + 2 * style::kBarPad);
// Linear in all four channels: alphas 0.4 and 1 at t 0.5 give 0.7. The OutCubic easing does not
// overshoot, so t stays within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}
}  // namespace

AnswerRailTick::AnswerRailTick(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kTickHeight);
  setCursor(Qt::PointingHandCursor);
  anim_.setDuration(style::kTickMs);
  anim_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    update();
  });
}

void AnswerRailTick::set(int index, bool current, bool hasDiagram, bool animate) {
  index_ = index;
  hasDiagram_ = hasDiagram;
  setObjectName(QStringLiteral("hudRailTick%1").arg(index));
  if (current != current_) {
    current_ = current;
    // A running animation would go on writing t_, so it stops first. The new run starts at the
    // present t_, so a tick that changes back halfway does not jump.
    anim_.stop();
    if (animate && isVisible()) {
      anim_.setStartValue(t_);
      anim_.setEndValue(current ? 1.0 : 0.0);
      anim_.start();
    } else {
      t_ = current ? 1 : 0;
    }
  }
  update();
}

// Accepting the press brings the release to this tick even if the pointer has left it, and the
// rect test there then drops the click.
void AnswerRailTick::mousePressEvent(QMouseEvent* e) { e->accept(); }

void AnswerRailTick::mouseReleaseEvent(QMouseEvent* e) {
  if (rect().contains(e->position().toPoint()) && onClick) onClick(index_);
}

void AnswerRailTick::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  picture_.paint(p, rect(), e->region(), {t_, current_, hasDiagram_}, [this](QPainter& q) { paintTick(q); });
}

void AnswerRailTick::paintTick(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const double w = barWidth();
  // The right edge is fixed, so a growing bar extends to the left and takes the diagram dot with
  // it.
  const double right = width() - style::kBarRight;
  const QRectF bar(right - w, style::kBarPad, w, style::kBarHeight);
  if (t_ > 0) {
    // The glow: a soft indigo halo that fades in with the tick.
    for (int i = style::kGlowRings; i >= 1; --i) {
      QColor g = AppPalette::hud().accent;
      g.setAlphaF(style::kGlowOpacity * t_ * style::kGlowRingOpacity);
      p.setPen(Qt::NoPen);
      p.setBrush(g);
      const double grow = style::kGlowSpread + i * style::kGlowRingStep;
      p.drawRoundedRect(bar.adjusted(-grow, -grow, grow, grow), style::kBarRadius + grow, style::kBarRadius + grow);
    }
  }
  QColor dim = AppPalette::hud().textMuted;
  dim.setAlphaF(style::kDimOpacity);
  p.setPen(Qt::NoPen);
  p.setBrush(mix(dim, AppPalette::hud().accentBright, t_));
  p.drawRoundedRect(bar, style::kBarRadius, style::kBarRadius);
  if (hasDiagram_) {
    QColor amber = AppPalette::hud().gold;
    amber.setAlphaF(current_ ? 1.0 : style::kDimOpacity);
    p.setBrush(amber);
    p.drawEllipse(QRectF(bar.left() - style::kDiagramDotGap - style::kDiagramDot, style::kBarPad - style::kDiagramDotDrop,
                         style::kDiagramDot, style::kDiagramDot));
  }
}

AnswerRail::AnswerRail(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudRail"));
  setFixedWidth(kWidth);
  auto* scroll = new ScrollColumn({.margins = {0, 0, 0, style::kListBottom}, .bar = false}, this);
  scroll_ = scroll;
  content_ = scroll->widget();
  column_ = scroll->column();
  column_->addStretch(1);
  hide();
}

QString AnswerRail::positionText() const {
  if (count_ == 0) return {};
  return QStringLiteral("%1/%2").arg(current_ + 1).arg(count_);
}

void AnswerRail::setTurns(const QList<std::shared_ptr<TranscriptNode>>& turns, int current) {
  count_ = int(turns.size());
  // Zero turns are handled apart because std::clamp must not get an upper bound of -1 below its
  // lower one. With 3 turns, a current of 5 becomes 2.
  current_ = count_ == 0 ? 0 : std::clamp(current, 0, count_ - 1);
  QHash<QString, AnswerRailTick*> next;
  std::vector<AnswerRailTick*> order;
  for (int i = 0; i < count_; ++i) {
    const auto& turn = turns[i];
    // Ticks left in byId_ after the loop belong to turns that are gone. Going from turns a, b to
    // b, c reuses b at index 0, creates c and leaves a.
    AnswerRailTick* tick = byId_.take(turn->id);
    const bool fresh = !tick;
    if (fresh) {
      tick = new AnswerRailTick(content_);
      tick->onClick = [this](int index) {
        if (onSelect) onSelect(index, true);
      };
    }
    tick->set(i, i == current_, turn->diagram.has_value(), !fresh);
    next.insert(turn->id, tick);
    order.push_back(tick);
  }
  // Deletion waits until the new ticks exist, so a new one cannot get the address of an old one
  // and the pointer comparison with order_ stays reliable.
  for (AnswerRailTick* gone : std::as_const(byId_)) delete gone;
  byId_ = std::move(next);
  if (order != order_) {
    for (AnswerRailTick* t : order) column_->removeWidget(t);
    for (AnswerRailTick* t : order) {
      // The constructor's stretch stays the last item, so the ticks keep their order at the top.
      column_->insertWidget(column_->count() - 1, t);
      t->show();
    }
    order_ = std::move(order);
  }
  // With no turns the rail takes no space at all.
  setVisible(count_ > 0);
  update();
}

void AnswerRail::resizeEvent(QResizeEvent*) {
  const int top = style::kTop + style::kPositionHeight + style::kPositionGap;
  scroll_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void AnswerRail::paintEvent(QPaintEvent*) {
  if (count_ == 0) return;
  QPainter p(this);
  drawLine(p, QRectF(0, style::kTop, width(), style::kPositionHeight), positionText(), hud::font(style::kPosition),
           AppPalette::hud().textSecondary, Qt::AlignCenter);
}
