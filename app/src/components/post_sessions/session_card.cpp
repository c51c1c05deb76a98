/*
 * Shows one stored session as a card in one of two arrangements, wide or compact, picked from the
 * content width. Each arrangement is built on first use in view(), kept in wideView_ or
 * compactView_ and placed by chooseLayout(), while the card itself paints only background, border
 * and band stripe. New data goes into the existing texts by object name through refill(), or, when
 * shape() differs, both arrangements are dropped and built again. So the builder functions must
 * keep the names refill() looks up, and shape() must cover whatever decides which pieces they
 * create. A press runs openSession(), which loads the full session and pushes its details page.
 */
#include "components/post_sessions/session_card.h"

#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/history_style.h"
#include "components/post_sessions/history_widgets.h"
#include "components/post_sessions/session_details_page.h"
#include "components/ui/painted_box.h"
#include "components/ui/company_logo.h"
#include "components/ui/kit_paint.h"
#include "components/ui/navigator.h"
#include "components/ui/text_view.h"
#include "components/ui/wrap_box.h"
#include "components/post_sessions/history_icons.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

using namespace history_style;

constexpr int kLeft = kCardLeft, kPad = kCardPad;

TextStyle metaStyle(const AppPalette& pal) { return kCardMeta.withColor(pal.textTertiary); }

// A missing title and an empty one are treated alike.
QString titleText(const SessionSummary& s) {
  const QString title = s.title.value_or(QString());
  return title.isEmpty() ? QStringLiteral("Untitled session") : title;
}
// The cast truncates towards zero, so 119 seconds reads "1 min" and 59 seconds "0 min".
QString lengthText(const SessionSummary& s) {
  return QString::number(std::chrono::duration_cast<std::chrono::minutes>(s.duration()).count()) +
         QStringLiteral(" min");
}
// Tells three cases apart: no report, a report whose summary is empty after cleaning, and a
// summary to show.
QString summaryText(const std::optional<EvaluationReport>& report) {
  if (!report) return QStringLiteral("No evaluation report for this session.");
  const QString text = cleanEvaluationText(report->summary);
  return text.isEmpty() ? QStringLiteral("Evaluation complete. Open the session for the full review.") : text;
}
TextStyle bandStyle(const EvaluationReport& report, const AppPalette& pal) {
  return kCardBand.withColor(bandColor(report.performanceBand, pal));
}

// Several widgets may share a name, so the first one that really is a TextView wins; null when
// there is none.
TextView* named(QWidget* in, const QString& name) {
  for (QWidget* w : in->findChildren<QWidget*>(name))
    if (auto* t = dynamic_cast<TextView*>(w)) return t;
  return nullptr;
}
// A missing text is skipped silently, which lets refill() set the company on a card that has no
// company row.
void setNamed(QWidget* in, const QString& name, const QString& text) {
  if (TextView* t = named(in, name)) t->setText(text);
}

// New data of the same shape goes into the texts a layout already has.
void refill(QWidget* view, const SessionSummary& s, const std::optional<EvaluationReport>& report,
            const AppPalette& pal) {
  setNamed(view, QStringLiteral("company"), s.companyName.value_or(QString()).toUpper());
  setNamed(view, QStringLiteral("title"), titleText(s));
  setNamed(view, QStringLiteral("type"), label(s.interviewType).toUpper());
  setNamed(view, QStringLiteral("stamp"), formatSessionStamp(s.startTime));
  setNamed(view, QStringLiteral("length"), lengthText(s));
  setNamed(view, QStringLiteral("summary"), summaryText(report));
  // Without a report the "NO SCORE" text stays as built and there is no band to update.
  if (!report) return;
  setNamed(view, QStringLiteral("score"), QString::number(report->overallScore));
  if (TextView* band = named(view, QStringLiteral("band"))) {
    band->setText(bandLabel(report->performanceBand).toUpper());
    // The band's colour depends on its value, so the style has to change together with the text.
    band->setStyle(bandStyle(*report, pal));
  }
}

// Builds the company row, title and meta line. The object names given here are the keys refill()
// uses later, so renaming one would leave that text stale after setData().
QWidget* identity(const SessionSummary& s, const AppPalette& pal) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const QString company = s.companyName.value_or(QString());
  // The row exists only for a non-empty company, and the logo only inside that row; shape()
  // mirrors both conditions.
  if (!company.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    const QString domain = s.companyDomain.value_or(QString());
    if (!domain.isEmpty()) {
      row->addWidget(new CompanyLogo(CompanyLogoProps{domain, kCardLogoSize, {}, &pal}));
      row->addSpacing(kCardLogoGap);
    }
    auto* name = new TextView(company.toUpper(), AppText::eyebrow().withColor(pal.textSecondary));
    name->setObjectName(QStringLiteral("company"));
    name->setSingleLine(true);
    row->addWidget(name, 1);
    col->addLayout(row);
    col->addSpacing(kCardCompanyGap);
  }
  auto* title = new TextView(titleText(s), kCardTitle.withColor(pal.textPrimary));
  title->setObjectName(QStringLiteral("title"));
  title->setSingleLine(true);
  col->addWidget(title);
  col->addSpacing(kCardTitleGap);
  // The items wrap onto a second line rather than cut the type or the time.
  auto* meta = new WrapBox(kCardMetaGapH, kCardMetaGapV);
  meta->setObjectName(QStringLiteral("meta"));
  auto* type = new TextView(label(s.interviewType).toUpper(), AppText::eyebrow().withColor(pal.accentBright));
  type->setObjectName(QStringLiteral("type"));
  type->setSingleLine(true);
  meta->addItem(type);
  meta->addItem(new DotView(kCardMetaDot, pal.textMuted));
  auto* stamp = new TextView(formatSessionStamp(s.startTime), metaStyle(pal));
  stamp->setObjectName(QStringLiteral("stamp"));
  stamp->setSingleLine(true);
  meta->addItem(stamp);
  meta->addItem(new DotView(kCardMetaDot, pal.textMuted));
  auto* length = new TextView(lengthText(s), metaStyle(pal));
  length->setObjectName(QStringLiteral("length"));
  length->setSingleLine(true);
  meta->addItem(length);
  col->addWidget(meta);
  return w;
}

QWidget* evaluationSummary(const std::optional<EvaluationReport>& report, int maxLines, const AppPalette& pal) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // This heading and the body colour below depend only on whether there is a report. A change of
  // that forces a rebuild, so refill() need not touch them.
  col->addWidget(new TextView(report ? QStringLiteral("EVALUATION SUMMARY") : QStringLiteral("NOT EVALUATED"),
                              AppText::eyebrow()));
  col->addSpacing(kCardSummaryGap);
  const QColor color = report ? pal.textSecondary : pal.textTertiary;
  auto* body = new TextView(summaryText(report), kCardSummary.withColor(color));
  body->setObjectName(QStringLiteral("summary"));
  body->setMaxLines(maxLines);
  col->addWidget(body);
  return w;
}

// With a report it stacks the score row over the band; without one it holds a single right-aligned
// text.
QWidget* reviewScore(const std::optional<EvaluationReport>& report, const AppPalette& pal) {
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (!report) {
    auto* none = new TextView(QStringLiteral("NO SCORE"), AppText::eyebrow().withColor(pal.textMuted));
    none->setObjectName(QStringLiteral("score"));
    none->setAlignment(Qt::AlignRight);
    col->addWidget(none);
    return w;
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addStretch(1);
  auto* score = new TextView(QString::number(report->overallScore), kCardScore.withColor(pal.textPrimary));
  score->setObjectName(QStringLiteral("score"));
  row->addWidget(score, 0, Qt::AlignBottom);
  row->addWidget(new TextView(QStringLiteral(" / 100"), kCardScoreOf.withColor(pal.textTertiary)), 0, Qt::AlignBottom);
  col->addLayout(row);
  col->addSpacing(kCardBandGap);
  auto* band = new TextView(bandLabel(report->performanceBand).toUpper(), bandStyle(*report, pal));
  band->setObjectName(QStringLiteral("band"));
  band->setAlignment(Qt::AlignRight);
  col->addWidget(band);
  return w;
}

// Waits for the pushed route in a coroutine of its own, so that openSession() can finish while the
// details page is still open.
QCoro::Task<void> pushDetails(Navigator* nav, Route* route) {
  auto task = nav->push(route);
  co_await std::move(task);
}

}  // namespace

// The locale is fixed, so month names and AM/PM don't follow the system language. An invalid time
// is handled like a missing one.
QString formatSessionStamp(const std::optional<QDateTime>& at) {
  if (!at || !at->isValid()) return QStringLiteral("Date unavailable");
  static const QLocale us(QLocale::English, QLocale::UnitedStates);
  return us.toString(*at, QStringLiteral("MMM d, yyyy · h:mm AP"));
}

QCoro::Task<void> openSession(QWidget* context, ObjectDatabase db, objectdb::Id isarId) {
  // The watch must be taken before the first suspension: `context` may be destroyed while the read
  // is pending.
  auto alive = engine::watch(context);
  if (!db) co_return;
  auto task = sessions(db).get(isarId);
  std::optional<Session> session = co_await std::move(task);
  // Checked before `context` is used again; a session that was not found ends here too.
  if (!alive || !session) co_return;
  Navigator* nav = Navigator::of(context);
  auto* route = new Route(Route::Kind::page, new SessionDetailsPage(std::move(*session)));
  engine::spawn(pushDetails(nav, route), "session details");
}

SessionCard::SessionCard(ObjectDatabase db, SessionSummary summary, std::optional<EvaluationReport> report,
                         QWidget* parent)
    : Pressable(parent), db_(std::move(db)), summary_(std::move(summary)), report_(std::move(report)) {
  setPointingHand(true);
  hoverTween().setDuration(kCardHoverMs);
  // db_ and the id are read at press time, so a press after setData() uses the new values. The
  // coroutine takes its own copies and does not depend on the card keeping them.
  setOnPressed([this] { engine::spawn(openSession(this, db_, summary_.isarId), "open session"); });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts consult heightForWidth() only when the size policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  rebuild();
}

// Must use the same content width and threshold as chooseLayout() and heightForWidth(); exactly
// kWideFrom already counts as wide.
bool SessionCard::wideAt(int cardWidth) { return cardWidth - kLeft - kPad >= kWideFrom; }

void SessionCard::setData(ObjectDatabase db, SessionSummary summary, std::optional<EvaluationReport> report) {
  // The handle is replaced even when the data is equal, since a later press reads db_.
  db_ = std::move(db);
  if (summary == summary_ && report == report_) return;
  // Has to be taken before the members are overwritten, because shape() reads them.
  const Shape before = shape();
  summary_ = std::move(summary);
  report_ = std::move(report);
  if (shape() != before) {
    rebuild();
    return;
  }
  const AppPalette& pal = PaletteScope::of(this);
  // Both built views are refilled, the hidden one as well, so that a later switch of layout
  // doesn't bring back old texts.
  for (QWidget* v : {wideView_, compactView_}) {
    if (!v) continue;
    refill(v, summary_, report_, pal);
    // Nested layouts keep their measures until the posted layout request: measure anew now.
    for (QLayout* l : v->findChildren<QLayout*>()) l->invalidate();
  }
  // Before the first resize width() is only Qt's default, so a card with exactly kWideFrom of
  // content is assumed. The heights are then worked out again because the new texts may wrap
  // differently.
  chooseLayout(testAttribute(Qt::WA_Resized) ? width() : kWideFrom + kLeft + kPad);
  updateGeometry();
  QWidget::update();
}

// Without a company the domain is left blank, since no logo is shown then and a changed domain
// alone should not cause a rebuild.
SessionCard::Shape SessionCard::shape() const {
  const bool company = !summary_.companyName.value_or(QString()).isEmpty();
  return Shape{company, company ? summary_.companyDomain.value_or(QString()) : QString(), report_.has_value()};
}

// Drops both views, since both were built for the old shape, and builds only the one the current
// width needs. The pointers must be cleared so that view() builds anew.
void SessionCard::rebuild() {
  delete wideView_;
  delete compactView_;
  wideView_ = nullptr;
  compactView_ = nullptr;
  chooseLayout(testAttribute(Qt::WA_Resized) ? width() : kWideFrom + kLeft + kPad);
  updateGeometry();
  QWidget::update();
}

QWidget* SessionCard::buildWide() const {
  const AppPalette& pal = PaletteScope::of(this);
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* id = identity(summary_, pal);
  // Identity and score have fixed widths, so these columns line up between stacked cards; the
  // summary takes what is left.
  id->setFixedWidth(kWideIdentityWidth);
  row->addWidget(id, 0, Qt::AlignVCenter);
  row->addSpacing(kWideGap);
  row->addWidget(evaluationSummary(report_, kWideSummaryLines, pal), 1, Qt::AlignVCenter);
  row->addSpacing(kWideGap);
  auto* score = reviewScore(report_, pal);
  score->setFixedWidth(kWideScoreWidth);
  row->addWidget(score, 0, Qt::AlignVCenter);
  row->addSpacing(kCardChevronGap);
  row->addWidget(new IconView(Icons::chevronRight, kCardChevronSize, pal.textMuted), 0, Qt::AlignVCenter);
  // Applies to the children too, so hover and clicks reach the card instead of its texts.
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

// Puts identity and chevron on top, then a divider, then summary and score. It uses the same
// pieces as buildWide(), so refill() works on either.
QWidget* SessionCard::buildCompact() const {
  const AppPalette& pal = PaletteScope::of(this);
  auto* w = new QWidget;
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  top->addWidget(identity(summary_, pal), 1, Qt::AlignTop);
  top->addSpacing(kCardChevronGap);
  top->addWidget(new IconView(Icons::chevronRight, kCardChevronSize, pal.textMuted), 0, Qt::AlignTop);
  col->addLayout(top);
  col->addSpacing(kCompactDividerAbove);
  auto* line = new PaintedBox({.fill = pal.hairline});
  line->setObjectName(QStringLiteral("cardDivider"));
  line->setFixedHeight(1);
  col->addWidget(line);
  col->addSpacing(kCompactDividerBelow);
  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(0);
  bottom->addWidget(evaluationSummary(report_, kCompactSummaryLines, pal), 1, Qt::AlignBottom);
  bottom->addSpacing(kCompactScoreGap);
  bottom->addWidget(reviewScore(report_, pal), 0, Qt::AlignBottom);
  col->addLayout(bottom);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  return w;
}

// Returns the requested layout, building it if needed. `slot` refers to the member itself, so the
// assignment caches the result. Const because heightForWidth() calls it, which is why the two
// pointers are mutable.
QWidget* SessionCard::view(bool wide) const {
  QWidget*& slot = wide ? wideView_ : compactView_;
  if (!slot) {
    slot = wide ? buildWide() : buildCompact();
    slot->setParent(const_cast<SessionCard*>(this));
    // Measuring can build the layout that is not in use. Without this explicit hide, it would
    // appear together with the card.
    slot->hide();
  }
  return slot;
}

// Sets wide_, hides the other view if it exists and gives the chosen one its place by hand, as the
// card has no layout of its own.
void SessionCard::chooseLayout(int width) {
  const int content = width - kLeft - kPad;
  wide_ = content >= kWideFrom;
  QWidget* shown = view(wide_);
  if (QWidget* hidden = wide_ ? compactView_ : wideView_) hidden->hide();
  const int h = shown->heightForWidth(content);
  // heightForWidth() is negative when a widget has no such relation, hence the fall back to the
  // size hint. A card narrower than its padding gets a content width of 0.
  shown->setGeometry(kLeft, kPad, std::max(0, content), h > 0 ? h : shown->sizeHint().height());
  shown->show();
}

// Measures the layout that `width` would select, which may differ from the one on show. It leaves
// wide_ and the visible view untouched.
int SessionCard::heightForWidth(int width) const {
  const int content = width - kLeft - kPad;
  QWidget* v = view(content >= kWideFrom);
  int h = v->heightForWidth(content);
  if (h < 0) h = v->sizeHint().height();
  return h + 2 * kPad;
}

// The preferred width is the narrowest wide card, but the height is the one for the current width,
// if there is one.
QSize SessionCard::sizeHint() const {
  const int w = width() > 0 ? width() : kWideFrom + kLeft + kPad;
  return QSize(kWideFrom + kLeft + kPad, heightForWidth(w));
}

QSize SessionCard::minimumSizeHint() const { return QSize(kCardMinWidth, 0); }

void SessionCard::resizeEvent(QResizeEvent* e) {
  const bool wasWide = wide_;
  chooseLayout(e->size().width());
  // Asks the parent layout to measure again when the arrangement switched or the given height no
  // longer fits the content.
  if (wasWide != wide_ || height() != heightForWidth(width())) updateGeometry();
}

void SessionCard::paintEvent(QPaintEvent*) {
  const AppPalette& pal = PaletteScope::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The stronger of hover and press decides the blend, so a press on a fully hovered card doesn't
  // add to it.
  const double t = std::max(hoverTween().value(), pressTween().value());
  const QColor fill = mixColor(pal.surface, pal.surfaceHigh, t);
  const QColor border = mixColor(pal.hairline, pal.border, t);
  const QRectF r(rect());
  paintBox(p, r, kCardRadius, fill, border, kCardBorderWidth);
  if (report_) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    // Keeps the stripe inside the rounded corners. It is set after the box is painted, so the
    // border is not clipped.
    p.setClipPath(clip);
    // The height is held at 0 or more for cards shorter than the two insets.
    p.fillRect(QRectF(0, kBandStripeInset, kBandStripeWidth, std::max(0.0, height() - 2 * kBandStripeInset)),
               bandColor(report_->performanceBand, pal));
  }
}
