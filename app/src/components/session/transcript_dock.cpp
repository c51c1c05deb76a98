#include "components/session/transcript_dock.h"

#include "components/session/hud_session.h"
#include "components/session/hud_view_kit.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

using namespace hud;

namespace {
namespace style = hud_style::dock;
const QFont& labelFont() {
  static const QFont f = hud::font(style::kLabel);
  return f;
}
constexpr int kTextTop = style::kLabelHeight + style::kLabelGap;
TextStyle lineText(const QColor& color) {
  return TextStyle{.size = style::kTextSize, .weight = style::kTextWeight, .lineHeight = style::kTextLineHeight, .color = color};
}
}  // namespace

TranscriptUtterance::TranscriptUtterance(QWidget* parent) : QWidget(parent) {
  text_ = new TextView(QString(), lineText(AppPalette::hud().textPrimary), this);
  // A new turn moves every line of the dock, and each is painted again: from its picture.
  text_->setKeepsPicture(true);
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
  if (segment_.finalized) c.setAlphaF(style::kFinalLabelOpacity);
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
  text_->setStyle(lineText(textColor()));
  updateGeometry();  // the column sizes the line by its text; without a layout the line must say so
  update();
}

void TranscriptUtterance::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  label_.paint(p, QRect(0, 0, width(), style::kLabelHeight), e->region(), {segment_.speaker, segment_.finalized},
               [this](QPainter& q) { paintLabel(q); });
}

void TranscriptUtterance::paintLabel(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QString label = labelText();
  drawLine(p, QRectF(0, 0, width(), style::kLabelHeight), label, labelFont(), labelColor());
  if (showsDot()) {
    const double x = textWidth(label, labelFont()) + style::kDotGap;
    p.setPen(Qt::NoPen);
    p.setBrush(labelColor());
    p.drawEllipse(QRectF(x, style::kLabelHeight / 2.0 - style::kDot / 2, style::kDot, style::kDot));
  }
}

TranscriptDock::TranscriptDock(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hudTranscript"));
  setFixedWidth(kExpandedWidth);
  toggle_ = new IconButton(
      "hudTranscriptToggle", Icons::chevronLeft,
      {.size = style::kToggleSize,
       .iconSize = style::kToggleIcon,
       .radius = style::kToggleRadius,
       .color = AppPalette::hud().textTertiary},
      [this] {
        if (onToggle) onToggle();
      },
      this);
  auto* scroll = new ScrollColumn({.margins = style::kListMargins, .spacing = style::kLineGap, .bar = false}, this);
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
  width_.setDuration(style::kWidthMs);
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
    toggle_->move((width() - toggle_->width()) / 2, style::kTop);
    scroll_->hide();
    return;
  }
  // The header's padding around the title and the toggle at its right.
  toggle_->move(width() - style::kHeaderRight - toggle_->width(), style::kTop);
  const int bodyTop = style::kTop + toggle_->height() + style::kHeaderBottom;
  scroll_->setGeometry(0, bodyTop, kExpandedWidth, std::max(0, height() - bodyTop));
  scroll_->setVisible(!placeholder_);
}

void TranscriptDock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (collapsed_) {
    // "TRANSCRIPT" turned a quarter counter-clockwise, centred below the toggle.
    const QFont f = hud::font(style::kCollapsedTitle);
    const double top = style::kTop + toggle_->height() + style::kCollapsedTitleGap;
    const double h = height() - top;
    p.save();
    p.translate(width() / 2.0, top + h / 2);
    p.rotate(-90);
    drawLine(p, QRectF(-h / 2, -style::kCollapsedTitleHeight / 2, h, style::kCollapsedTitleHeight),
             QStringLiteral("TRANSCRIPT"), f, AppPalette::hud().textSecondary,
             Qt::AlignCenter);
    p.restore();
    return;
  }
  if (width() < kExpandedWidth / 2) return;  // mid-animation the header would not fit
  drawLine(p,
           QRectF(style::kHeaderLeft, style::kTop, width() - style::kHeaderLeft - style::kHeaderRight - toggle_->width(),
                  toggle_->height()),
           QStringLiteral("TRANSCRIPT"), hud::font(style::kTitle), AppPalette::hud().textSecondary);
  if (placeholder_) {
    const int top = style::kTop + toggle_->height() + style::kHeaderBottom + style::kPlaceholderTop;
    const QMargins m = style::kListMargins;
    drawLine(p, QRectF(m.left(), top, width() - m.left() - m.right(), style::kPlaceholderHeight),
             QStringLiteral("Listening\u2026"), hud::font(style::kPlaceholder),
             AppPalette::hud().textSecondary, Qt::AlignLeft | Qt::AlignTop);
  }
}
