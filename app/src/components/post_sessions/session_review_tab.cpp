/*
 * Builds the widgets of a session's review from a finished report, in constructors; nothing here
 * updates them afterwards, so a changed report needs a new tab. SessionReviewTab sets a
 * fixed-width score column beside a scrolling EvaluationReportView, which makes one card per
 * dimension through dimensionRow and then appends the plain lists. The callback for opening a
 * moment travels from the tab through the view and the cards into each EvidenceStamp, which calls
 * it with its own local time. Painted widgets keep their input in members and read it back in
 * paintEvent.
 */
#include "components/post_sessions/session_review_tab.h"

#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/score_gauge.h"
#include "components/post_sessions/session_review_style.h"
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

using namespace session_review_style;

namespace {

// Only the height is fixed; the width comes from the layout the line is put in.
QWidget* hairline() {
  auto* l = new PaintedBox(PaintedBoxProps{AppColors::hairline()});
  l->setFixedHeight(1);
  return l;
}

// A small clock: a ring and two hands.
void paintClock(QPainter& p, QRectF r, const QColor& c) {
  // Pen, brush and render hints are put back at the end, because EvidenceStamp::paintEvent goes on
  // drawing with the same painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, kClockStroke));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on the outline it draws, so half its width would fall outside r; moving the
  // ring in by that half keeps the whole stroke inside.
  const double inset = kClockStroke / 2;
  p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
  const QPointF m = r.center();
  // Y grows downward in Qt, so the subtraction points this hand up to twelve, while the next one
  // points right to three. Both lengths are fractions of r, so the clock scales with the
  // rectangle.
  p.drawLine(m, m - QPointF(0, r.height() * kClockMinuteHand));
  p.drawLine(m, m + QPointF(r.width() * kClockHourHand, 0));
  p.restore();
}

class ClockGlyph : public QWidget {
 public:
  ClockGlyph(QColor c) : c_(c) { setFixedSize(kClockSize, kClockSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintClock(p, QRectF(rect()), c_);
  }

 private:
  QColor c_;
};

SelectableText* selectable(const QString& text, TextStyle style) { return new SelectableText(text, style); }

// The colours are worked out once from the score and the palette active at construction; painting
// only reads them back, so a new score needs a new widget.
class Bars : public QWidget {
 public:
  explicit Bars(int score) : colors_(dimensionBarColors(score, AppColors::active())) {
    setObjectName(QStringLiteral("dimensionBars"));
    // With n bars there are n - 1 gaps, so the last bar drawn in paintEvent ends exactly at the
    // right edge.
    setFixedSize(kBarCount * kBarWidth + (kBarCount - 1) * kBarGap, kBarHeight);
  }
  const std::array<QColor, 5>& colors() const { return colors_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Bar i starts after i bars and i gaps. The array holds five colours, so kBarCount must not
    // exceed five, or this loop would read past its end.
    for (int i = 0; i < kBarCount; ++i) {
      p.setBrush(colors_[static_cast<size_t>(i)]);
      p.drawRoundedRect(QRectF(i * (kBarWidth + kBarGap), 0, kBarWidth, kBarHeight), kBarRadius, kBarRadius);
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
  l->addSpacing(kScoreGap);
  auto* t = new TextView(QString::number(score) + QStringLiteral("/5"), kScore.withColor(AppColors::textPrimary()));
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
    // The indent of the emphasised list keeps its text clear of the accent bar, which paintEvent
    // draws inside this margin; kTryNextIndent therefore has to stay larger than kTryNextBarWidth.
    l->setContentsMargins(emphasised ? kTryNextIndent : 0, 0, 0, 0);
    l->setSpacing(kFeedbackTitleGap);
    auto* t = new TextView(title.toUpper(), kFeedbackTitle.withColor(c));
    t->setSingleLine(true);
    l->addWidget(t);
    for (const QString& item : items) {
      auto* r = new QHBoxLayout;
      r->setSpacing(kFeedbackBulletGap);
      const TextStyle style = kFeedbackItem.withColor(AppColors::textSecondary());
      // The dot is held at the top of its row, so it stays beside the first line when the sentence
      // wraps, and the sentence takes the rest of the width through its stretch of 1.
      r->addWidget(new BulletDot(kFeedbackBulletSize, c, style), 0, Qt::AlignTop);
      r->addWidget(selectable(item, style), 1);
      l->addLayout(r);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!emphasised_) return;
    QPainter p(this);
    // The bar runs the full height of the widget and so grows with the sentences as they wrap.
    p.fillRect(QRectF(0, 0, kTryNextBarWidth, height()), AppColors::accentBright());
  }

 private:
  bool emphasised_;
};

// "What happened" and "Try next time": side by side on a wide card when both are there, else stacked.
class FeedbackBlock : public QWidget {
 public:
  explicit FeedbackBlock(const EvaluationFeedback& f) {
    setObjectName(QStringLiteral("feedbackBlock"));
    // Starts stacked because the width is not known yet; resizeEvent picks the final direction.
    // Both lists are added with the same stretch, so neither is favoured when they share a row.
    box_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(kFeedbackGap);
    box_->addWidget(new FeedbackList(QStringLiteral("What happened"), f.happened, false), 1);
    if (!f.tryNext.isEmpty()) {
      twoLists_ = true;
      box_->addWidget(new FeedbackList(QStringLiteral("Try next time"), f.tryNext, true), 1);
    }
  }
  // Asks the layout itself rather than a separate flag, so the answer cannot drift from what is
  // shown.
  bool sideBySide() const { return box_->direction() == QBoxLayout::LeftToRight; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The card's padding is on each side of this block.
    const int card = width() + kDimensionPadding.left() + kDimensionPadding.right();
    const bool side = twoLists_ && card >= kFeedbackSideBySide;
    // Changing direction or spacing invalidates the layout and asks for another pass, so it is
    // done only when the width crosses the threshold, not on every resize. The two modes use
    // different gaps, which is why the spacing changes along with the direction.
    if (side != sideBySide()) {
      box_->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
      box_->setSpacing(side ? kFeedbackSideGap : kFeedbackGap);
    }
  }

 private:
  QBoxLayout* box_;
  bool twoLists_ = false;
};

// Whatever rests on a score (the bars, the evidence strip, the coverage note) appears only when
// the status is exactly "assessed". Any other status gets the "Not assessed" label instead, while
// the written feedback is shown in both cases.
QWidget* dimensionRow(const EvaluationDimension& d, const OpenEvidence& onOpen) {
  const bool assessed = d.status == QLatin1String("assessed");
  auto* card = new PaintedBox(PaintedBoxProps{AppColors::surfaceHigh(), AppColors::border(), 1, kDimensionRadius});
  card->setObjectName(QStringLiteral("dimensionCard"));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(kDimensionPadding);
  l->setSpacing(kDimensionSpacing);
  auto* head = new QHBoxLayout;
  auto* name = new TextView(d.name, kDimensionName.withColor(AppColors::textPrimary()));
  head->addWidget(name, 1);
  if (assessed) {
    head->addWidget(dimensionScore(d.score), 0, Qt::AlignVCenter);
  } else {
    auto* t = new TextView(QStringLiteral("Not assessed"), kNotAssessed.withColor(AppColors::textTertiary()));
    t->setObjectName(QStringLiteral("notAssessed"));
    t->setSingleLine(true);
    head->addWidget(t, 0, Qt::AlignVCenter);
  }
  l->addLayout(head);
  const EvaluationFeedback f = formatEvaluationFeedback(d.feedback);
  // Without a "happened" sentence the whole block is left out, whatever tryNext holds.
  if (!f.happened.isEmpty()) l->addWidget(new FeedbackBlock(f));
  if (assessed && !d.evidenceTimestamps.isEmpty()) {
    auto* strip = new PaintedBox(
        PaintedBoxProps{withOpacity(AppColors::overlay(), kEvidenceFillOpacity), Qt::transparent, 1, kEvidenceRadius});
    strip->setObjectName(QStringLiteral("evidenceStrip"));
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(kEvidencePadding);
    sl->setSpacing(kEvidenceGap);
    sl->addWidget(new ClockGlyph(AppColors::textTertiary()), 0, Qt::AlignTop);
    auto* wrap = new WrapBox(kEvidenceWrapGap, kEvidenceWrapGap);
    auto* label =
        new TextView(QStringLiteral("Evidence timeline"), kEvidenceLabel.withColor(AppColors::textTertiary()));
    label->setSingleLine(true);
    // The label is an item of the same wrap box as the stamps, so they flow on together from it.
    wrap->addItem(label);
    // Each stamp stores its own copy of the callback, so whatever the callback captures has to
    // stay valid for as long as the stamps can be pressed.
    for (const QString& s : d.evidenceTimestamps) wrap->addItem(new EvidenceStamp(s, onOpen));
    sl->addWidget(wrap, 1);
    l->addWidget(strip);
  }
  if (assessed && d.evidenceCoverage == QLatin1String("low")) {
    auto* note = new TextView(QStringLiteral("Evidence coverage: limited. Treat this score as directional."),
                              kCoverageNote.withColor(AppColors::gold()));
    note->setObjectName(QStringLiteral("coverageNote"));
    l->addWidget(note);
  }
  return card;
}

// Lists the same dimensions in the same order as the cards of the report, but as names and numbers
// only, under the gauge of the overall score.
QWidget* scoreRail(const Session& session, const EvaluationReport& report) {
  auto* area = new ScrollColumn({.margins = kScoreRailMargins});
  area->setObjectName(QStringLiteral("scoreRail"));
  area->setFixedWidth(kScoreRailWidth);
  QVBoxLayout* l = area->column();
  l->addWidget(new ScoreGauge(report.overallScore, bandLabel(report.performanceBand),
                              bandColor(report.performanceBand, AppColors::active())),
               0, Qt::AlignHCenter);
  l->addSpacing(kGaugeGap);
  l->addWidget(hairline());
  l->addSpacing(kRuleGap);
  for (const EvaluationDimension& d : report.dimensions) {
    auto* r = new QHBoxLayout;
    r->setSpacing(kRailRowSpacing);
    r->addWidget(new TextView(d.name, kRailName.withColor(AppColors::textSecondary())), 1);
    // A dimension that was not assessed keeps its row and shows a dash, so its score field is not
    // taken for a real result.
    auto* s = new TextView(d.status == QLatin1String("assessed") ? QString::number(d.score) + QStringLiteral("/5")
                                                                 : QStringLiteral("\u2014"),
                           kRailScore.withColor(AppColors::textPrimary()));
    s->setObjectName(QStringLiteral("railScore"));
    s->setSingleLine(true);
    r->addWidget(s, 0, Qt::AlignTop);
    l->addLayout(r);
    l->addSpacing(kRailRowGap);
  }
  l->addSpacing(kRailEndGap);
  l->addWidget(hairline());
  l->addSpacing(kRuleGap);
  l->addWidget(new TextView(QStringLiteral("INTERVIEW TYPE"), AppText::eyebrow()));
  l->addSpacing(kTypeGap);
  auto* type = new TextView(label(session.interviewType), kInterviewType.withColor(AppColors::textPrimary()));
  type->setObjectName(QStringLiteral("railInterviewType"));
  l->addWidget(type);
  // Takes up the spare height, so the rows stay together at the top of a tall window.
  l->addStretch(1);
  return area;
}

}  // namespace

// All filled bars share one colour, chosen from the score as a whole. For a score of 3, bars 0, 1
// and 2 are gold and bars 3 and 4 get the faint overlay; for 2, two bars are in the danger colour.
// A score of 0 or less fills none and one above 5 fills all five, so every entry is set whatever
// the score.
std::array<QColor, 5> dimensionBarColors(int score, const AppPalette& palette) {
  const QColor fill = score <= 2 ? palette.danger : score == 3 ? palette.gold : palette.accentBright;
  std::array<QColor, 5> out;
  for (int i = 0; i < 5; ++i)
    out[static_cast<size_t>(i)] = i < score ? fill : withOpacity(palette.overlay, kBarEmptyOpacity);
  return out;
}

// One parse decides how the stamp behaves: moment_ stays invalid when the text cannot be read, and
// pressable() tests just that, so hover colour and press follow from it. The hand cursor is set in
// the same branch.
EvidenceStamp::EvidenceStamp(QString stamp, OpenEvidence onOpen, QWidget* parent)
    : QWidget(parent), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("evidenceStamp"));
  if (const auto at = parseIso8601(stamp)) {
    // The shown text and the value given to the callback both come from this local time. A moment
    // of 14:05 UTC reads "4:05 PM" for a viewer two hours ahead; the fixed English locale keeps AM
    // and PM the same in every system language.
    moment_ = at->toLocalTime();
    text_ = QLocale(QLocale::English).toString(moment_.time(), QStringLiteral("h:mm AP"));
    setCursor(Qt::PointingHandCursor);
  } else {
    text_ = stamp;
  }
  // The text is painted and not held by a label, so assistive tools can learn it only from this
  // name.
  setAccessibleName(text_);
}

// Adds up the same parts that paintEvent places from left to right: padding, clock, gap, text,
// padding. A change to one needs the same change in the other, or the text is cut off or shifted.
QSize EvidenceStamp::sizeHint() const {
  return QSize(
      kStampPad + kStampClock + kStampClockGap + QFontMetrics(kStamp.font()).horizontalAdvance(text_) + kStampPad,
      kStampHeight);
}

void EvidenceStamp::enterEvent(QEnterEvent*) {
  // Recorded for inert stamps too; paintEvent combines it with pressable(), so they never light
  // up.
  hovered_ = true;
  update();
}

void EvidenceStamp::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void EvidenceStamp::mouseReleaseEvent(QMouseEvent* e) {
  // Counts a release inside the stamp, so a pointer dragged off before letting go opens nothing.
  // The callback is tested last because calling an empty std::function throws.
  if (e->button() == Qt::LeftButton && pressable() && rect().contains(e->position().toPoint()) && onOpen_)
    onOpen_(moment_);
}

void EvidenceStamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool hot = hovered_ && pressable();
  p.setPen(Qt::NoPen);
  p.setBrush(hot ? withOpacity(AppColors::accent(), kStampHotOpacity)
                 : withOpacity(AppColors::overlay(), kStampOpacity));
  // The background has to be drawn first, since the clock and the text lie on top of it.
  p.drawRoundedRect(QRectF(rect()), kStampRadius, kStampRadius);
  paintClock(p, QRectF(kStampPad, (height() - kStampClock) / 2.0, kStampClock, kStampClock),
             hot ? AppColors::accentBright() : AppColors::textTertiary());
  p.setFont(kStamp.font());
  p.setPen(hot ? AppColors::textPrimary() : AppColors::textSecondary());
  const int textLeft = kStampPad + kStampClock + kStampClockGap;
  p.drawText(QRectF(textLeft, 0, width() - textLeft, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

EvaluationReportView::EvaluationReportView(const EvaluationReport& report, OpenEvidence onOpen, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("evaluationReport"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The layout adds no spacing of its own and each gap is inserted by hand, so a part that is left
  // out must leave out its gap as well.
  l->setSpacing(0);
  auto* summary = selectable(cleanEvaluationText(report.summary), kSummary.withColor(AppColors::textPrimary()));
  summary->setObjectName(QStringLiteral("reportSummary"));
  l->addWidget(summary);
  l->addSpacing(kPartSpacing);
  auto* head = new QHBoxLayout;
  head->addWidget(new TextView(QStringLiteral("Score breakdown"), AppText::displaySm().withSize(kHeadingSize)), 1);
  auto* scale = new TextView(QStringLiteral("Five-point scale \u00B7 tied to moments in the conversation"),
                             kScaleNote.withColor(AppColors::textTertiary()));
  scale->setSingleLine(true);
  head->addWidget(scale, 0, Qt::AlignVCenter);
  l->addLayout(head);
  l->addSpacing(kHeadingGap);
  for (qsizetype i = 0; i < report.dimensions.size(); ++i) {
    // Gaps go between cards only: three cards get two, and the first follows the heading gap
    // directly.
    if (i > 0) l->addSpacing(kCardGap);
    l->addWidget(dimensionRow(report.dimensions[i], onOpen));
  }
  // Pairs each heading with a pointer to its list, in the order shown on the page. The pointers
  // are used only within this constructor, while the report is still alive.
  const std::pair<QString, const QStringList*> lists[] = {
      {QStringLiteral("Strengths"), &report.strengths},
      {QStringLiteral("What to work on"), &report.improvements},
      {QStringLiteral("Missed opportunities"), &report.missedOpportunities},
      {QStringLiteral("Next steps"), &report.nextSteps},
      {QStringLiteral("What this review could not see"), &report.limitations},
  };
  for (const auto& [title, items] : lists) {
    // Skips before any spacing is added, so an empty list leaves neither a heading nor a hole.
    if (items->isEmpty()) continue;
    l->addSpacing(kPartSpacing);
    auto* heading = new TextView(title, AppText::displaySm().withSize(kHeadingSize));
    heading->setObjectName(QStringLiteral("reportListHeading"));
    l->addWidget(heading);
    l->addSpacing(kListHeadingGap);
    for (const QString& item : *items) {
      auto* r = new QHBoxLayout;
      r->setSpacing(kListBulletGap);
      const TextStyle style = kListItem.withColor(AppColors::textSecondary());
      r->addWidget(new BulletDot(kListBulletSize, AppColors::textMuted(), style), 0, Qt::AlignTop);
      r->addWidget(selectable(cleanEvaluationText(item), style), 1);
      l->addLayout(r);
      l->addSpacing(kListItemGap);
    }
  }
}

// The rail and the divider have fixed widths, so the report, the only part with a stretch, takes
// all the width that is left and gives way when the window narrows.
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
  auto* area = new ScrollColumn({.margins = kReportMargins});
  area->setObjectName(QStringLiteral("reportScroll"));
  // Moved because this is its last use here. The view becomes a child of the scroll area's column,
  // so Qt deletes it with the tab and report_ needs no delete.
  report_ = new EvaluationReportView(report, std::move(onOpen));
  area->column()->addWidget(report_);
  area->column()->addStretch(1);
  row->addWidget(area, 1);
}
