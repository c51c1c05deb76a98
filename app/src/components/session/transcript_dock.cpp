#include "components/session/transcript_dock.h"

#include "components/session/hud_session.h"
#include "components/session/hud_view_kit.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

using namespace hud;

namespace {
const QFont& labelFont() {
  static const QFont f = hud::font(9.5, 700, 1.1);
  return f;
}
constexpr int kLabelHeight = 13;
constexpr int kTextTop = kLabelHeight + 4;
}  // namespace

TranscriptUtterance::TranscriptUtterance(QWidget* parent) : QWidget(parent) {
  text_ = new TextView(
      QString(), TextStyle{.size = 12.5, .weight = 400, .lineHeight = 1.5, .color = AppPalette::hud().textPrimary},
      this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The text sits below the label; placed by hand, as a layout of its own would lay the line out
// again at whatever width the widget has before the column gives it its own.
int TranscriptUtterance::heightForWidth(int width) const { return kTextTop + text_->heightForWidth(width); }

QSize TranscriptUtterance::sizeHint() const {
  const QSize text = text_->sizeHint();
  return {text.width(), kTextTop + text.height()};
}

QSize TranscriptUtterance::minimumSizeHint() const { return {0, kTextTop + text_->minimumSizeHint().height()}; }

void TranscriptUtterance::resizeEvent(QResizeEvent*) { text_->setGeometry(0, kTextTop, width(), height() - kTextTop); }

QString TranscriptUtterance::labelText() const {
  return segment_.speaker == Speaker::candidate ? QStringLiteral("YOU") : QStringLiteral("INTERVIEWER");
}

QColor TranscriptUtterance::labelColor() const {
  QColor c = segment_.speaker == Speaker::candidate ? AppPalette::hud().textSecondary : AppPalette::hud().accentBright;
  if (segment_.finalized) c.setAlphaF(0.9);
  return c;
}

QColor TranscriptUtterance::textColor() const {
  return segment_.finalized ? AppPalette::hud().textPrimary : AppPalette::hud().textSecondary;
}

void TranscriptUtterance::setSegment(const LiveSegment& segment) {
  const bool changed =
      segment.text != segment_.text || segment.finalized != segment_.finalized || segment.speaker != segment_.speaker;
  segment_ = segment;
  if (!changed) return;
  text_->setText(segment.text);
  text_->setStyle(TextStyle{.size = 12.5, .weight = 400, .lineHeight = 1.5, .color = textColor()});
  updateGeometry();  // the column sizes the line by its text; without a layout the line must say so
  update();
}

void TranscriptUtterance::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QString label = labelText();
  drawLine(p, QRectF(0, 0, width(), kLabelHeight), label, labelFont(), labelColor());
  if (showsDot()) {
    const double x = textWidth(label, labelFont()) + 6;
    p.setPen(Qt::NoPen);
    p.setBrush(labelColor());
    p.drawEllipse(QRectF(x, kLabelHeight / 2.0 - 2, 4, 4));
  }
}

TranscriptDock::TranscriptDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudTranscript"));
  setFixedWidth(kExpandedWidth);
  toggle_ = new IconButton(
      "hudTranscriptToggle", Icons::chevronLeft,
      {.size = 26, .iconSize = 11, .radius = 7, .color = AppPalette::hud().textTertiary},
      [this] {
        if (onToggle) onToggle();
      },
      this);
  auto* scroll = new ScrollColumn({.margins = {14, 0, 14, 16}, .spacing = 14, .bar = false}, this);
  scroll_ = scroll;
  content_ = scroll->widget();
  column_ = scroll->column();
  column_->addStretch(1);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  // Judged by where the reader left the list, not by how far the newest text pushed its end.
  QScrollBar* bar = scroll_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar] { followsEnd_ = bar->maximum() - bar->value() < kFollowThreshold; });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
    if (followsEnd_) bar->setValue(bar->maximum());
  });
  width_.setDuration(160);
  width_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&width_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedWidth(v.toInt()); });
  place();
}

QWidget* TranscriptDock::toggleButton() const { return toggle_; }

void TranscriptDock::scrollToEnd() {
  followsEnd_ = true;
  scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
}

QString TranscriptDock::keyOf(const LiveSegment& s, int index) {
  // A segment is known by who started speaking when; its text and finality change in place.
  // The date and time as stored: turning them into an instant asks the time zone every time.
  if (s.startedAt.isValid())
    return QStringLiteral("%1@%2.%3.%4")
        .arg(int(s.speaker))
        .arg(s.startedAt.date().toJulianDay())
        .arg(s.startedAt.time().msecsSinceStartOfDay())
        .arg(int(s.startedAt.timeSpec()));
  return QStringLiteral("#%1").arg(index);
}

void TranscriptDock::setSegments(const std::deque<LiveSegment>& segments) {
  // From the newest backwards, stopping at the 40th line that says something.
  std::vector<int> shown;
  for (int i = int(segments.size()) - 1; i >= 0 && int(shown.size()) < kMaxLines; --i)
    if (!segments[size_t(i)].text.trimmed().isEmpty()) shown.push_back(i);
  std::reverse(shown.begin(), shown.end());

  QHash<QString, TranscriptUtterance*> next;
  std::vector<TranscriptUtterance*> order;
  for (int i : shown) {
    const LiveSegment& s = segments[size_t(i)];
    QString key = keyOf(s, i);
    // The same wall time twice (the clock set back): the later one is told apart by its place.
    if (next.contains(key)) key += QStringLiteral("#%1").arg(i);
    TranscriptUtterance* line = byKey_.take(key);
    if (!line) {
      line = new TranscriptUtterance(content_);
      // At the column's width from the start, so its text is laid out once, at the width it keeps.
      const QMargins m = column_->contentsMargins();
      line->resize(std::max(0, content_->width() - m.left() - m.right()), line->height());
    }
    line->setSegment(s);
    next.insert(key, line);
    order.push_back(line);
  }
  for (TranscriptUtterance* gone : std::as_const(byKey_)) delete gone;
  byKey_ = std::move(next);
  if (order != order_) {
    // Lines come at the end and the oldest go: the lines kept stay where they are in the column
    // and only a new one is put in, at its place. Anything else rebuilds the column.
    const QSet<TranscriptUtterance*> before(order_.begin(), order_.end());
    const QSet<TranscriptUtterance*> after(order.begin(), order.end());
    std::vector<TranscriptUtterance*> keptBefore, keptAfter;
    for (TranscriptUtterance* line : order_)
      if (after.contains(line)) keptBefore.push_back(line);
    for (TranscriptUtterance* line : order)
      if (before.contains(line)) keptAfter.push_back(line);
    if (keptBefore == keptAfter) {
      for (int i = 0; i < int(order.size()); ++i) {
        if (before.contains(order[size_t(i)])) continue;
        column_->insertWidget(i, order[size_t(i)]);
        order[size_t(i)]->show();
      }
    } else {
      for (TranscriptUtterance* line : order) column_->removeWidget(line);
      for (TranscriptUtterance* line : order) {
        column_->insertWidget(column_->count() - 1, line);
        line->show();
      }
    }
    order_ = std::move(order);
  }
  placeholder_ = order_.empty();
  place();
  update();
}

std::vector<TranscriptUtterance*> TranscriptDock::lines() const { return order_; }

void TranscriptDock::setCollapsed(bool collapsed, bool animate) {
  if (collapsed == collapsed_ && width_.state() != QAbstractAnimation::Running) return;
  collapsed_ = collapsed;
  toggle_->setIcon(collapsed ? Icons::chevronRight : Icons::chevronLeft);
  const int target = collapsed ? kCollapsedWidth : kExpandedWidth;
  width_.stop();
  if (animate && isVisible()) {
    width_.setStartValue(width());
    width_.setEndValue(target);
    width_.start();
  } else {
    setFixedWidth(target);
  }
  place();
  update();
}

void TranscriptDock::resizeEvent(QResizeEvent*) { place(); }

void TranscriptDock::place() {
  if (collapsed_) {
    toggle_->move((width() - toggle_->width()) / 2, 16);
    scroll_->hide();
    return;
  }
  // Header: padding 14 left, 16 top, 4 right, 10 bottom; the toggle at its right.
  toggle_->move(width() - 4 - toggle_->width(), 16);
  const int bodyTop = 16 + toggle_->height() + 10;
  scroll_->setGeometry(0, bodyTop, kExpandedWidth, std::max(0, height() - bodyTop));
  scroll_->setVisible(!placeholder_);
}

void TranscriptDock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (collapsed_) {
    // "TRANSCRIPT" turned a quarter counter-clockwise, centred below the toggle.
    const QFont f = hud::font(10, 700, 1.5);
    const double top = 16 + toggle_->height() + 8;
    const double h = height() - top;
    p.save();
    p.translate(width() / 2.0, top + h / 2);
    p.rotate(-90);
    drawLine(p, QRectF(-h / 2, -8, h, 16), QStringLiteral("TRANSCRIPT"), f, AppPalette::hud().textSecondary,
             Qt::AlignCenter);
    p.restore();
    return;
  }
  if (width() < kExpandedWidth / 2) return;  // mid-animation the header would not fit
  drawLine(p, QRectF(14, 16, width() - 14 - 4 - toggle_->width(), toggle_->height()), QStringLiteral("TRANSCRIPT"),
           hud::font(10, 700, 1.2), AppPalette::hud().textSecondary);
  if (placeholder_) {
    const int top = 16 + toggle_->height() + 10 + 2;
    drawLine(p, QRectF(14, top, width() - 28, 16), QStringLiteral("Listening\u2026"), hud::font(11, 500, 0.2, true),
             AppPalette::hud().textSecondary, Qt::AlignLeft | Qt::AlignTop);
  }
}
