#include "components/post_sessions/session_review_tab.h"

#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/score_gauge.h"
#include "components/ui/painted_box.h"
#include "components/ui/scroll_column.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"
#include "components/ui/wrap_box.h"
#include "iso8601.h"
#include "model/enums.h"
#include "theme.h"

#include <QBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace {

QWidget* hairline() {
  auto* l = new PaintedBox(PaintedBoxProps{AppColors::hairline()});
  l->setFixedHeight(1);
  return l;
}

// A small clock: a ring and two hands.
void paintClock(QPainter& p, QRectF r, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(r.adjusted(0.6, 0.6, -0.6, -0.6));
  const QPointF m = r.center();
  p.drawLine(m, m - QPointF(0, r.height() * 0.3));
  p.drawLine(m, m + QPointF(r.width() * 0.22, 0));
  p.restore();
}

class ClockGlyph : public QWidget {
 public:
  ClockGlyph(QColor c) : c_(c) { setFixedSize(12, 12); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintClock(p, QRectF(rect()), c_);
  }

 private:
  QColor c_;
};

SelectableText* selectable(const QString& text, TextStyle style) { return new SelectableText(text, style); }

class Bars : public QWidget {
 public:
  explicit Bars(int score) : colors_(dimensionBarColors(score, AppColors::active())) {
    setObjectName(QStringLiteral("dimensionBars"));
    setFixedSize(5 * 18 + 4 * 4, 5);
  }
  const std::array<QColor, 5>& colors() const { return colors_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
      p.setBrush(colors_[static_cast<size_t>(i)]);
      p.drawRoundedRect(QRectF(i * 22, 0, 18, 5), 2.5, 2.5);
    }
  }

 private:
  std::array<QColor, 5> colors_;
};

QWidget* dimensionScore(int score) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("dimensionScore"));
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new Bars(score), 0, Qt::AlignVCenter);
  l->addSpacing(10);
  auto* t =
      new TextView(QString::number(score) + QStringLiteral("/5"), TextStyle{12, 700, {}, {}, AppColors::textPrimary()});
  t->setSingleLine(true);
  l->addWidget(t);
  return w;
}

// A titled list of sentences; the emphasised one has an accent bar on its left.
class FeedbackList : public QWidget {
 public:
  FeedbackList(const QString& title, const QStringList& items, bool emphasised) : emphasised_(emphasised) {
    setObjectName(emphasised ? QStringLiteral("feedbackTryNext") : QStringLiteral("feedbackHappened"));
    const QColor c = emphasised ? AppColors::accentBright() : AppColors::textTertiary();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(emphasised ? 18 : 0, 0, 0, 0);
    l->setSpacing(6);
    auto* t = new TextView(title.toUpper(), TextStyle{10.5, 700, 0.9, {}, c});
    t->setSingleLine(true);
    l->addWidget(t);
    for (const QString& item : items) {
      auto* r = new QHBoxLayout;
      r->setSpacing(9);
      const TextStyle style{13, 400, {}, 1.55, AppColors::textSecondary()};
      r->addWidget(new BulletDot(4, c, style), 0, Qt::AlignTop);
      r->addWidget(selectable(item, style), 1);
      l->addLayout(r);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!emphasised_) return;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, 2, height()), AppColors::accentBright());
  }

 private:
  bool emphasised_;
};

// "What happened" and "Try next time": side by side from 620 px when both are there, else stacked.
class FeedbackBlock : public QWidget {
 public:
  explicit FeedbackBlock(const EvaluationFeedback& f) {
    setObjectName(QStringLiteral("feedbackBlock"));
    box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(10);
    box_->addWidget(new FeedbackList(QStringLiteral("What happened"), f.happened, false), 1);
    if (!f.tryNext.isEmpty()) {
      twoLists_ = true;
      box_->addWidget(new FeedbackList(QStringLiteral("Try next time"), f.tryNext, true), 1);
    }
  }
  bool sideBySide() const { return box_->direction() == QBoxLayout::LeftToRight; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The card is 18 px wider than this block on each side.
    const bool side = twoLists_ && width() + 36 >= 620;
    if (side != sideBySide()) {
      box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
      box_->setSpacing(side ? 20 : 10);
    }
  }

 private:
  QBoxLayout* box_;
  bool twoLists_ = false;
};

QWidget* dimensionRow(const EvaluationDimension& d, const OpenEvidence& onOpen) {
  const bool assessed = d.status == QLatin1String("assessed");
  auto* card = new PaintedBox(PaintedBoxProps{AppColors::surfaceHigh(), AppColors::border(), 1, 12});
  card->setObjectName(QStringLiteral("dimensionCard"));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(18, 16, 18, 16);
  l->setSpacing(14);
  auto* head = new QHBoxLayout;
  auto* name = new TextView(d.name, TextStyle{14, 600, {}, {}, AppColors::textPrimary()});
  head->addWidget(name, 1);
  if (assessed) {
    head->addWidget(dimensionScore(d.score), 0, Qt::AlignVCenter);
  } else {
    auto* t = new TextView(QStringLiteral("Not assessed"), TextStyle{12, 500, {}, {}, AppColors::textTertiary()});
    t->setObjectName(QStringLiteral("notAssessed"));
    t->setSingleLine(true);
    head->addWidget(t, 0, Qt::AlignVCenter);
  }
  l->addLayout(head);
  const EvaluationFeedback f = formatEvaluationFeedback(d.feedback);
  if (!f.happened.isEmpty()) l->addWidget(new FeedbackBlock(f));
  if (assessed && !d.evidenceTimestamps.isEmpty()) {
    auto* strip = new PaintedBox(PaintedBoxProps{withOpacity(AppColors::overlay(), 0.03), Qt::transparent, 1, 8});
    strip->setObjectName(QStringLiteral("evidenceStrip"));
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(10, 8, 10, 8);
    sl->setSpacing(8);
    sl->addWidget(new ClockGlyph(AppColors::textTertiary()), 0, Qt::AlignTop);
    auto* wrap = new WrapBox(7, 7);
    auto* label =
        new TextView(QStringLiteral("Evidence timeline"), TextStyle{11.5, 600, {}, {}, AppColors::textTertiary()});
    label->setSingleLine(true);
    wrap->addItem(label);
    for (const QString& s : d.evidenceTimestamps) wrap->addItem(new EvidenceStamp(s, onOpen));
    sl->addWidget(wrap, 1);
    l->addWidget(strip);
  }
  if (assessed && d.evidenceCoverage == QLatin1String("low")) {
    auto* note = new TextView(QStringLiteral("Evidence coverage: limited. Treat this score as directional."),
                              TextStyle{12, 500, {}, 1.4, AppColors::gold()});
    note->setObjectName(QStringLiteral("coverageNote"));
    l->addWidget(note);
  }
  return card;
}

QWidget* scoreRail(const Session& session, const EvaluationReport& report) {
  auto* area = new ScrollColumn({.margins = {24, 28, 24, 24}});
  area->setObjectName(QStringLiteral("scoreRail"));
  area->setFixedWidth(248);
  QVBoxLayout* l = area->column();
  l->addWidget(new ScoreGauge(report.overallScore, bandLabel(report.performanceBand),
                              bandColor(report.performanceBand, AppColors::active())),
               0, Qt::AlignHCenter);
  l->addSpacing(22);
  l->addWidget(hairline());
  l->addSpacing(14);
  for (const EvaluationDimension& d : report.dimensions) {
    auto* r = new QHBoxLayout;
    r->setSpacing(10);
    r->addWidget(new TextView(d.name, TextStyle{12, 400, {}, 1.4, AppColors::textSecondary()}), 1);
    auto* s = new TextView(d.status == QLatin1String("assessed") ? QString::number(d.score) + QStringLiteral("/5")
                                                                 : QStringLiteral("\u2014"),
                           TextStyle{12, 700, {}, {}, AppColors::textPrimary()});
    s->setObjectName(QStringLiteral("railScore"));
    s->setSingleLine(true);
    r->addWidget(s, 0, Qt::AlignTop);
    l->addLayout(r);
    l->addSpacing(10);
  }
  l->addSpacing(8);
  l->addWidget(hairline());
  l->addSpacing(14);
  l->addWidget(new TextView(QStringLiteral("INTERVIEW TYPE"), AppText::eyebrow()));
  l->addSpacing(6);
  auto* type = new TextView(label(session.interviewType), TextStyle{13, 600, {}, {}, AppColors::textPrimary()});
  type->setObjectName(QStringLiteral("railInterviewType"));
  l->addWidget(type);
  l->addStretch(1);
  return area;
}

}  // namespace

std::array<QColor, 5> dimensionBarColors(int score, const AppPalette& palette) {
  const QColor fill = score <= 2 ? palette.danger : score == 3 ? palette.gold : palette.accentBright;
  std::array<QColor, 5> out;
  for (int i = 0; i < 5; ++i) out[static_cast<size_t>(i)] = i < score ? fill : withOpacity(palette.overlay, 0.10);
  return out;
}

EvidenceStamp::EvidenceStamp(QString stamp, OpenEvidence onOpen, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("evidenceStamp"));
  if (const auto at = parseIso8601(stamp)) {
    moment_ = at->toLocalTime();
    text_ = QLocale(QLocale::English).toString(moment_.time(), QStringLiteral("h:mm AP"));
    setCursor(Qt::PointingHandCursor);
  } else {
    text_ = stamp;
  }
  setAccessibleName(text_);
}

QSize EvidenceStamp::sizeHint() const {
  return QSize(8 + 11 + 5 + QFontMetrics(TextStyle{11.5, 500}.font()).horizontalAdvance(text_) + 8, 22);
}

void EvidenceStamp::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void EvidenceStamp::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void EvidenceStamp::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && pressable() && rect().contains(e->position().toPoint()) && onOpen_)
    onOpen_(moment_);
}

void EvidenceStamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool hot = hovered_ && pressable();
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? withOpacity(AppColors::accent(), 0.14) : withOpacity(AppColors::overlay(), 0.04));
  p.drawRoundedRect(QRectF(rect()), 5, 5);
  paintClock(p, QRectF(8, (height() - 11) / 2.0, 11, 11), hot ? AppColors::accentBright() : AppColors::textTertiary());
  p.setFont(TextStyle{11.5, 500}.font());
  p.setPen(hot ? AppColors::textPrimary() : AppColors::textSecondary());
  p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

EvaluationReportView::EvaluationReportView(const EvaluationReport& report, OpenEvidence onOpen, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("evaluationReport"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* summary =
      selectable(cleanEvaluationText(report.summary), TextStyle{16, 400, {}, 1.65, AppColors::textPrimary()});
  summary->setObjectName(QStringLiteral("reportSummary"));
  l->addWidget(summary);
  l->addSpacing(28);
  auto* head = new QHBoxLayout;
  head->addWidget(new TextView(QStringLiteral("Score breakdown"), AppText::displaySm().withSize(16)), 1);
  auto* scale = new TextView(QStringLiteral("Five-point scale \u00B7 tied to moments in the conversation"),
                             TextStyle{11.5, 500, {}, {}, AppColors::textTertiary()});
  scale->setSingleLine(true);
  head->addWidget(scale, 0, Qt::AlignVCenter);
  l->addLayout(head);
  l->addSpacing(14);
  for (qsizetype i = 0; i < report.dimensions.size(); ++i) {
    if (i > 0) l->addSpacing(10);
    l->addWidget(dimensionRow(report.dimensions[i], onOpen));
  }
  const std::pair<QString, const QStringList*> lists[] = {
      {QStringLiteral("Strengths"), &report.strengths},
      {QStringLiteral("What to work on"), &report.improvements},
      {QStringLiteral("Missed opportunities"), &report.missedOpportunities},
      {QStringLiteral("Next steps"), &report.nextSteps},
      {QStringLiteral("What this review could not see"), &report.limitations},
  };
  for (const auto& [title, items] : lists) {
    if (items->isEmpty()) continue;
    l->addSpacing(28);
    auto* heading = new TextView(title, AppText::displaySm().withSize(16));
    heading->setObjectName(QStringLiteral("reportListHeading"));
    l->addWidget(heading);
    l->addSpacing(10);
    for (const QString& item : *items) {
      auto* r = new QHBoxLayout;
      r->setSpacing(10);
      const TextStyle style{13, 400, {}, 1.6, AppColors::textSecondary()};
      r->addWidget(new BulletDot(3, AppColors::textMuted(), style), 0, Qt::AlignTop);
      r->addWidget(selectable(cleanEvaluationText(item), style), 1);
      l->addLayout(r);
      l->addSpacing(6);
    }
  }
}

SessionReviewTab::SessionReviewTab(const Session& session, const EvaluationReport& report, OpenEvidence onOpen,
                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("sessionReviewTab"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(scoreRail(session, report));
  auto* divider = new PaintedBox(PaintedBoxProps{AppColors::hairline()});
  divider->setFixedWidth(1);
  row->addWidget(divider);
  auto* area = new ScrollColumn({.margins = {32, 28, 32, 40}});
  area->setObjectName(QStringLiteral("reportScroll"));
  report_ = new EvaluationReportView(report, std::move(onOpen));
  area->column()->addWidget(report_);
  area->column()->addStretch(1);
  row->addWidget(area, 1);
}
