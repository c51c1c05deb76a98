/*
 * Shows the home page from a live list of session summaries. rebuild() takes new props, remakes
 * the hero, replaces the up-next card when the account changes and subscribes to the database;
 * each list that arrives goes through onList() to buildBody(), which deletes the lower part of the
 * page and makes it anew. DashboardModel::from() first settles the wording and what is to be
 * shown, then the build functions turn that into widgets. They index list_ with positions held in
 * model_, so the two must come from the same list.
 */
#include "components/home/dashboard.h"

#include "components/home/dashboard_style.h"
#include "components/home/home_icons.h"
#include "components/upcoming/prepared_sessions.h"
#include "components/post_sessions/evaluation_text.h"
#include "components/post_sessions/history_widgets.h"
#include "components/post_sessions/session_card.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "model/enums.h"
#include "theme.h"

#include <engine/task.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using namespace dashboard_style;

constexpr int kRecent = 5;

// Gives the word alone, without the number. Only 1 takes the singular, so 0 reads as "0 sessions".
QString plural(int n, const char* one, const char* many) { return QString::fromLatin1(n == 1 ? one : many); }

// A rounded card on the surface colour with a hairline border.
PaintedBox* card(const AppPalette& pal, QWidget* parent = nullptr) {
  return new PaintedBox(
      {.fill = pal.surface, .border = withOpacity(pal.border, kCardBorderOpacity), .radius = kCardRadius}, parent);
}

// The widget has no parent yet; the layout it is added to passes it to the widget that owns the
// layout. The same holds for chip() and iconTile().
TextView* text(const QString& s, TextStyle style, const char* name = nullptr) {
  auto* t = new TextView(s, style);
  if (name) t->setObjectName(QString::fromLatin1(name));
  return t;
}

// A small rounded chip: text in `color` on `color` at 12 %, border at 30 %.
QWidget* chip(const QString& label, QColor color, const char* name = nullptr) {
  auto* box = new PaintedBox({.fill = withOpacity(color, kChipFillOpacity),
                              .border = withOpacity(color, kChipBorderOpacity),
                              .radius = kChipRadius});
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(kChipPadding);
  auto* t = text(label, kChipText.withColor(color), name);
  t->setSingleLine(true);
  l->addWidget(t);
  // Maximum stops the chip from growing past its size hint when its row has width to spare.
  box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return box;
}

// A square tile with an icon in `color` on `color` at 14 %.
QWidget* iconTile(char32_t icon, QColor color) {
  auto* box = new PaintedBox({.fill = withOpacity(color, kTileFillOpacity),
                              .border = withOpacity(color, kTileBorderOpacity),
                              .radius = kTileRadius});
  box->setFixedSize(kTileSize, kTileSize);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new IconView(icon, kTileIconSize, color), 0, Qt::AlignCenter);
  return box;
}

// The hero's button: the accent fill (bright while hovered) with its soft accent shadow.
class StartButton : public Pressable {
 public:
  explicit StartButton(std::function<void()> onPressed) {
    setOnPressed(std::move(onPressed));
    setObjectName(QStringLiteral("startSession"));
    // The label is painted and not a child widget, so assistive tools learn it only from this
    // name. Keep it the same as the label in paintEvent().
    setAccessibleName(QStringLiteral("Start Session"));
    hoverTween().setDuration(kStartButtonHoverMs);
  }
  QSize sizeHint() const override { return kStartButtonSize; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette& pal = PaletteScope::of(this);
    const double h = hoverTween().value();
    const QMargins room = kStartButtonShadowRoom;
    // The visible button is smaller than the widget: painting is clipped to the widget, so the
    // shadow needs this room around the box. A larger blur or offset needs a larger
    // kStartButtonShadowRoom, and kStartButtonSize has to include it.
    const QRectF box = QRectF(rect()).adjusted(room.left(), room.top(), -room.right(), -room.bottom());
    // One hover value drives the blur, the shadow's opacity and the fill, so they change in step.
    paintBoxShadow(p, box, kStartButtonRadius, kStartButtonShadowDy,
                   kStartButtonShadowBlur + kStartButtonShadowBlurHover * h,
                   withOpacity(pal.accent, kStartButtonShadowOpacity + kStartButtonShadowOpacityHover * h));
    const QColor fill = mixColor(pal.accent, pal.accentBright, h);
    paintBox(p, box, kStartButtonRadius, fill, Qt::transparent, 0);
    const QColor on = onColor(pal.accent, pal);
    QFont f = kStartButtonLabel.font();
    p.setFont(f);
    const QString label = QStringLiteral("Start Session");
    const double tw = QFontMetricsF(f).horizontalAdvance(label);
    // Centres icon and label as one unit. The label starts kStartButtonTextLeft after the icon's
    // left edge, so with a label of 90 and an offset of 26 the unit is 116 wide and starts 58 left
    // of the centre.
    const double x = box.center().x() - (tw + kStartButtonTextLeft) / 2;
    const double icon = kStartButtonIconSize;
    paintIcon(p, Icons::add, QRectF(x, box.center().y() - icon / 2, icon, icon), icon, on);
    p.setPen(on);
    // The slack only widens the rectangle to the right; the text is left-aligned, so it does not
    // move.
    p.drawText(QRectF(x + kStartButtonTextLeft, box.top(), tw + kStartButtonTextSlack, box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, label);
  }
};

// The hero card paints the palette's hero gradient.
class HeroCard : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette& pal = PaletteScope::of(this);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the border on whole pixels
    // and keeps it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(pal.border, kCardBorderOpacity), 1));
    p.setBrush(pal.heroGradient.over(r));
    p.drawRoundedRect(r, kHeroRadius, kHeroRadius);
  }
};

class Separator : public QWidget {
 public:
  explicit Separator(QColor color) : color_(color) { setFixedSize(1, kSeparatorHeight); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

 private:
  QColor color_;
};

// Walks the widget tree depth first and appends texts in the order of children(), which need not
// be the order on screen. A hidden widget is skipped with everything below it.
void collectTexts(const QWidget* w, QStringList& out) {
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    if (!cw || cw->isHidden()) continue;
    if (auto* t = dynamic_cast<const TextView*>(cw)) out << t->text();
    if (auto* l = qobject_cast<const DashboardLink*>(cw)) out << l->text();
    // Session cards are not entered, so the texts inside them stay out of the result.
    if (qobject_cast<const SessionCard*>(cw)) continue;
    collectTexts(cw, out);
  }
}

}  // namespace

// Drops what is left over after whole minutes: 59 seconds give "0m", 60 minutes "1h" and 90
// minutes "1h 30m". Zero and negative totals also give "0m".
QString formatPracticeDuration(std::chrono::milliseconds total) {
  if (total.count() <= 0) return QStringLiteral("0m");
  const long long minutesTotal = std::chrono::duration_cast<std::chrono::minutes>(total).count();
  const long long hours = minutesTotal / 60, minutes = minutesTotal % 60;
  if (hours == 0) return QString::number(minutes) + QStringLiteral("m");
  if (minutes == 0) return QString::number(hours) + QStringLiteral("h");
  return QString::number(hours) + QStringLiteral("h ") + QString::number(minutes) + QStringLiteral("m");
}

// Trimming serves only the test for a blank title; a title with text is returned with its outer
// spaces.
QString spotlightTitle(const std::optional<QString>& title) {
  if (!title || title->trimmed().isEmpty()) return QStringLiteral("Practice Session");
  return *title;
}

DashboardModel DashboardModel::from(const std::vector<SessionSummary>& list) {
  DashboardModel m;
  m.sessionCount = static_cast<int>(list.size());
  m.reviews = tallySessionReviews(list);
  // The first session with a report wins and nothing here sorts, so the "Latest" in the
  // spotlight's heading depends on the list coming newest first. The recent cards rely on the same
  // order.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (m.reviews.reports.count(list[i].isarId)) {
      m.spotlight = i;
      break;
    }
  }
  // Adds up every session, with or without a report.
  for (const SessionSummary& s : list) m.practice += s.duration();

  const bool empty = list.empty();
  const int n = m.reviews.reviewed;
  m.performanceValue =
      m.reviews.meanScore ? QString::number(*m.reviews.meanScore) + QStringLiteral(" / 100") : QStringLiteral("—");
  // Band and badge come from the spotlight's report, not from the average, so a mean of 60 can
  // stand beside the band of a single report scored 85. The lookup with at() cannot fail, as a
  // spotlight is chosen only where a report exists.
  if (m.spotlight) {
    const QString band = m.reviews.reports.at(list[*m.spotlight].isarId).performanceBand;
    m.performanceBand = band;
    m.performanceBadge = bandLabel(band);
  } else {
    // Keeps apart the two cases without a report: no sessions at all, and sessions that have none
    // yet.
    m.performanceBadge = empty ? QStringLiteral("New Candidate") : QStringLiteral("Unreviewed");
  }
  // n counts reviewed sessions, not all of them: 12 sessions of which one is reviewed read
  // "Average score across 1 reviewed session."
  if (n > 0)
    m.performanceCaption = QStringLiteral("Average score across ") + QString::number(n) + QStringLiteral(" reviewed ") +
                           plural(n, "session", "sessions") + QStringLiteral(".");
  else
    m.performanceCaption = empty ? QStringLiteral("Complete your first practice session to get evaluated.")
                                 : QStringLiteral("Complete an 8+ turn interview to generate an evaluation report.");

  const int count = m.sessionCount;
  m.volumeValue = formatPracticeDuration(m.practice);
  m.volumeBadge = empty ? QStringLiteral("0 Sessions")
                        : QString::number(count) + QStringLiteral(" ") + plural(count, "Session", "Sessions");
  m.volumeCaption = empty ? QStringLiteral("No practice rounds yet. Launch a session to begin.")
                          : QStringLiteral("Total practice time logged across ") + QString::number(count) +
                                QStringLiteral(" ") + plural(count, "session", "sessions") +
                                QStringLiteral(" in archive.");
  // Twelve sessions give 5 and the chip "Showing 5 of 12"; three give 3. As it never exceeds the
  // list's size, buildRecent() can use it as the bound for its index.
  m.recentShown = std::min(count, kRecent);
  // For an empty list the chip and the link stay unset, and buildRecent() then leaves both out.
  if (!empty) {
    m.recentChip =
        QStringLiteral("Showing ") + QString::number(m.recentShown) + QStringLiteral(" of ") + QString::number(count);
    m.recentLink = QStringLiteral("View all in archive (") + QString::number(count) + QStringLiteral(")");
  }
  return m;
}

// ---- DashboardLink --------------------------------------------------------------------------------

DashboardLink::DashboardLink(QString text, QColor rest, QColor hover, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), text_(std::move(text)), rest_(rest), hover_(hover) {
  setOnPressed(std::move(onPressed));
}

QSize DashboardLink::sizeHint() const {
  const QFontMetrics fm(kLink.font());
  // paintEvent() takes kLinkChevronRoom off the width before it draws the text, so kLinkPadH must
  // be at least that much or the text does not fit.
  return {fm.horizontalAdvance(text_) + kLinkPadH, fm.height() + kLinkPadV};
}

void DashboardLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = hovered() ? hover_ : rest_;
  p.setFont(kLink.font());
  p.setPen(c);
  const QRectF r = QRectF(rect()).adjusted(0, 0, -kLinkChevronRoom, 0);
  // Right-aligned, so the text stays next to the chevron and any extra width falls on the left.
  p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, text_);
  const double chevron = kLinkChevronSize;
  paintIcon(p, Icons::chevronRight, QRectF(width() - kLinkChevronRight, (height() - chevron) / 2.0, chevron, chevron),
            chevron, c);
}

// ---- Dashboard ---------------------------------------------------------------------------------

Dashboard::Dashboard(DashboardProps props, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Dashboard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ScrollColumn({.margins = kPageMargins, .spacing = kSectionGap, .maxWidth = kMaxWidth}, this);
  column_ = scroll_->column();
  // This stretch must remain the last item: it keeps a short page at the top, and buildBody()
  // inserts the body at count() - 1, just before it.
  column_->addStretch(1);
  outer->addWidget(scroll_);
  rebuild(std::move(props));
}

// The stream's callbacks capture this, so they must be cut off before the members they write to
// are destroyed.
Dashboard::~Dashboard() { subscription_.cancel(); }

void Dashboard::rebuild(DashboardProps props) {
  props_ = std::move(props);
  // Ended before the new stream is made, so that lists from the former database no longer reach
  // onList().
  subscription_.cancel();
  stream_.reset();
  // The hero reads the account's name: built again with each build.
  if (hero_) delete hero_;
  hero_ = buildHero();
  // Index 0 for the hero, 1 for the up-next card and the place before the stretch for the body
  // keep the order the same, whichever of them is rebuilt.
  column_->insertWidget(0, hero_);
  // The up-next card is kept per account.
  if (!props_.uid || props_.uid != upNextUid_) {
    // Reached without an account or with another one. For the same uid the existing card stays,
    // with the database and callback it was given when made.
    delete upNext_.data();
    upNextUid_.reset();
    if (props_.uid) {
      upNext_ = new UpNextCard(*props_.uid, props_.db, props_.onViewUpcoming);
      upNextUid_ = props_.uid;
      column_->insertWidget(1, upNext_);
    }
  }
  if (props_.db) {
    stream_ = watchSessionSummaries(props_.db);
    // A stream error counts as an empty list, so the page falls back to its "no sessions" wording
    // and shows no error.
    subscription_ = stream_->listen([this](const std::vector<SessionSummary>& list) { onList(list); },
                                    [this](std::exception_ptr) { onList({}); });
  }
  // Builds from the list_ held at this point, so the page need not wait for the stream; each list
  // that arrives builds the body again. Without a database this only removes the old body.
  buildBody();
}

void Dashboard::onList(const std::vector<SessionSummary>& list) {
  // Kept as a copy because the body is built from it again in rebuild(), after the caller's list
  // may be gone.
  list_ = list;
  buildBody();
}

void Dashboard::buildBody() {
  ++builds_;
  // Painting is off while the old body goes and the new one is put together, so no half-built page
  // is seen. A return added before the end would have to switch it on again.
  setUpdatesEnabled(false);
  delete body_;
  body_ = nullptr;
  // Both widgets were children of the deleted body, so the pointers would dangle if the new body
  // has no such card.
  spotlight_ = unlock_ = nullptr;
  // Has to precede the build functions below, which read their texts and choices from model_.
  model_ = DashboardModel::from(props_.db ? list_ : std::vector<SessionSummary>{});
  if (props_.db) {
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("dashboardBody"));
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(kSectionGap);
    col->addWidget(buildPulseRow());
    // At most one of the two cards appears: the spotlight if some session has a report, the unlock
    // card if there are sessions but no reports, and neither for an empty list.
    if (model_.spotlight) {
      const SessionSummary& s = list_[*model_.spotlight];
      spotlight_ = buildSpotlight(s, model_.reviews.reports.at(s.isarId));
      col->addWidget(spotlight_);
    } else if (model_.sessionCount > 0) {
      unlock_ = buildUnlock();
      col->addWidget(unlock_);
    }
    col->addWidget(buildRecent());
    column_->insertWidget(column_->count() - 1, body_);
    // A child added to a parent already on screen is not visible until it is shown; before the
    // first show, the page's own show brings it up.
    if (isVisible()) body_->show();
  }
  setUpdatesEnabled(true);
}

QWidget* Dashboard::buildHero() {
  const AppPalette& pal = PaletteScope::of(this);
  auto* hero = new HeroCard;
  hero->setObjectName(QStringLiteral("hero"));
  auto* row = new QHBoxLayout(hero);
  row->setContentsMargins(kHeroPadding);
  auto* left = new QVBoxLayout;
  left->setSpacing(kHeroTextGap);
  const QString name =
      props_.displayName && !props_.displayName->trimmed().isEmpty() ? *props_.displayName : QStringLiteral("Account");
  // The time is read once, here, so the greeting changes with the next rebuild() and not as the
  // day goes on or a new list arrives.
  left->addWidget(
      text(homeGreeting(name, QDateTime::currentDateTime()), kGreeting.withColor(pal.textPrimary), "greeting"));
  left->addWidget(text(QStringLiteral("Prepare for your upcoming interview or review your past practice."),
                       kHeroLead.withColor(pal.textSecondary)));
  row->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(kHeroButtonGap);
  // The callback is read from props_ at the press, not copied when the button is made; an empty
  // one makes the press do nothing.
  right->addWidget(new StartButton([this] {
                     if (props_.onStartSession) props_.onStartSession();
                   }),
                   0, Qt::AlignRight);
  auto* hint = text(QStringLiteral("Ctrl+N"), kShortcutHint.withColor(pal.textTertiary), "hint");
  hint->setAlignment(Qt::AlignHCenter);
  right->addWidget(hint, 0, Qt::AlignHCenter);
  row->addLayout(right, 0);
  return hero;
}

QWidget* Dashboard::buildPulseRow() {
  const AppPalette& pal = PaletteScope::of(this);
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(kPulseGap);
  // Makes one card and adds it to the row with stretch 1, so the cards get equal shares of the
  // width. Both use the names "badge", "value" and "caption" inside, so a search by name has to
  // start from the card, "performance" or "volume".
  auto pulse = [&](char32_t icon, const QString& title, const QString& value, const QString& badge, QColor badgeColor,
                   const QString& caption, const char* name) {
    PaintedBox* c = card(pal);
    c->setObjectName(QString::fromLatin1(name));
    auto* col = new QVBoxLayout(c);
    col->setContentsMargins(kPulsePadding);
    col->setSpacing(kPulseLineGap);
    auto* top = new QHBoxLayout;
    top->setSpacing(kPulseTitleGap);
    top->addWidget(new IconView(icon, kPulseIconSize, pal.textSecondary));
    top->addWidget(text(title, kPulseTitle.withColor(pal.textSecondary)), 1);
    top->addWidget(chip(badge, badgeColor, "badge"));
    col->addLayout(top);
    col->addWidget(text(value, kPulseValue.withColor(pal.textPrimary), "value"));
    col->addWidget(text(caption, kPulseCaption.withColor(pal.textTertiary), "caption"));
    col->addStretch(1);
    l->addWidget(c, 1);
  };
  // The band is set only along with a spotlight; without one the badge is muted.
  const QColor perfColor = model_.performanceBand ? bandColor(*model_.performanceBand, pal) : pal.textMuted;
  pulse(HomeIcons::sparkle, QStringLiteral("Overall Performance"), model_.performanceValue, model_.performanceBadge,
        perfColor, model_.performanceCaption, "performance");
  pulse(HomeIcons::history, QStringLiteral("Practice Volume"), model_.volumeValue, model_.volumeBadge, pal.accent,
        model_.volumeCaption, "volume");
  return row;
}

// Both references point into list_ and model_, which the next list replaces, so they may be used
// only while building and not kept in a callback.
QWidget* Dashboard::buildSpotlight(const SessionSummary& session, const EvaluationReport& report) {
  const AppPalette& pal = PaletteScope::of(this);
  const QColor band = bandColor(report.performanceBand, pal);
  PaintedBox* c = card(pal);
  c->setObjectName(QStringLiteral("spotlight"));
  auto* col = new QVBoxLayout(c);
  col->setContentsMargins(kSpotlightPadding);
  col->setSpacing(kSpotlightGap);

  auto* head = new QHBoxLayout;
  head->setSpacing(kSpotlightHeadGap);
  head->addWidget(iconTile(HomeIcons::sparkle, band), 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(kSpotlightTitleGap);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(kSpotlightChipGap);
  titleRow->addWidget(text(QStringLiteral("Latest AI Evaluation Spotlight"), kCardTitle.withColor(pal.textPrimary)));
  titleRow->addWidget(chip(label(session.interviewType), pal.accentBright, "type"));
  titleRow->addStretch(1);
  titles->addLayout(titleRow);
  auto* line = text(spotlightTitle(session.title) + QStringLiteral(" · ") + formatSessionStamp(session.startTime),
                    kSpotlightSession.withColor(pal.textTertiary), "session");
  line->setSingleLine(true);
  titles->addWidget(line);
  head->addLayout(titles, 1);
  auto* score = new QVBoxLayout;
  score->setSpacing(kSpotlightTitleGap);
  auto* value =
      text(QString::number(report.overallScore) + QStringLiteral(" / 100"), kSpotlightScore.withColor(band), "score");
  value->setAlignment(Qt::AlignRight);
  score->addWidget(value);
  score->addWidget(chip(bandLabel(report.performanceBand), band, "band"), 0, Qt::AlignRight);
  head->addLayout(score);
  col->addLayout(head);

  const QString summary = cleanEvaluationText(report.summary);
  // Tested after cleaning, since that can leave nothing of the text; the card then has no empty
  // line and no extra gap.
  if (!summary.isEmpty()) {
    auto* t = text(summary, kSpotlightSummary.withColor(pal.textSecondary), "summary");
    t->setMaxLines(kSummaryLines);
    col->addWidget(t);
  }
  const bool strengths = !report.strengths.isEmpty();
  const bool focus = !report.nextSteps.isEmpty() || !report.improvements.isEmpty();
  // A report with no strengths, next steps or improvements gets no box at all.
  if (strengths || focus) {
    auto* box = new PaintedBox({.fill = withOpacity(pal.surfaceHigh, kHighlightsFillOpacity),
                                .border = withOpacity(pal.hairline, kHighlightsBorderOpacity),
                                .radius = kHighlightsRadius});
    box->setObjectName(QStringLiteral("highlights"));
    auto* bl = new QHBoxLayout(box);
    bl->setContentsMargins(kHighlightsPadding);
    bl->setSpacing(kHighlightsGap);
    auto column = [&](char32_t icon, const QString& heading, QColor color, const QString& body) {
      auto* v = new QVBoxLayout;
      v->setSpacing(kHighlightLineGap);
      auto* h = new QHBoxLayout;
      h->setSpacing(kHighlightIconGap);
      // An icon of 0 means none, which is how "Focus Next" gets a heading without one.
      if (icon) h->addWidget(new IconView(icon, kHighlightIconSize, color));
      h->addWidget(text(heading, kHighlightHeading.withColor(color)), 1);
      v->addLayout(h);
      auto* t = text(body, kCardBody.withColor(pal.textPrimary));
      t->setMaxLines(kHighlightLines);
      v->addWidget(t);
      // Equal stretch splits the box in half for two columns and gives a single one the whole
      // width.
      bl->addLayout(v, 1);
    };
    if (strengths) column(Icons::checkMark, QStringLiteral("Key Strength"), pal.success, report.strengths.first());
    if (strengths && focus) bl->addWidget(new Separator(pal.hairline), 0, Qt::AlignVCenter);
    // Next steps go before improvements. focus is true only if one of the lists has an entry, so
    // when nextSteps is empty, improvements.first() exists; first() on an empty list is not
    // allowed.
    if (focus)
      column(0, QStringLiteral("Focus Next"), pal.gold,
             report.nextSteps.isEmpty() ? report.improvements.first() : report.nextSteps.first());
    col->addWidget(box);
  }
  // The link outlives this call, so it captures the database handle and the id by value and not
  // the session reference.
  ObjectDatabase db = props_.db;
  const objectdb::Id id = session.isarId;
  auto* open =
      new DashboardLink(QStringLiteral("Open Full Evaluation & Transcript"), pal.textSecondary, pal.accentBright,
                        [this, db, id] { engine::spawn(openSession(this, db, id), "open session"); });
  open->setObjectName(QStringLiteral("openEvaluation"));
  col->addWidget(open, 0, Qt::AlignRight);
  return c;
}

// Stands in the spotlight's place when there are sessions but none has a report. Its link leads to
// the session list, as a report belongs to a single session.
QWidget* Dashboard::buildUnlock() {
  const AppPalette& pal = PaletteScope::of(this);
  PaintedBox* c = card(pal);
  c->setObjectName(QStringLiteral("unlock"));
  auto* row = new QHBoxLayout(c);
  row->setContentsMargins(kUnlockPadding);
  row->setSpacing(kSpotlightGap);
  row->addWidget(iconTile(HomeIcons::sparkle, pal.accent), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(kUnlockTextGap);
  col->addWidget(text(QStringLiteral("Unlock AI Evaluation Reports"), kCardTitle.withColor(pal.textPrimary)));
  col->addWidget(
      text(QStringLiteral("You have past sessions in your archive. Open any session with 8+ turns to generate "
                          "an in-depth AI performance evaluation."),
           kCardBody.withColor(pal.textSecondary)));
  row->addLayout(col, 1);
  auto* view = new DashboardLink(QStringLiteral("View Sessions"), pal.textPrimary, pal.accentBright, [this] {
    if (props_.onViewSessions) props_.onViewSessions();
  });
  view->setObjectName(QStringLiteral("viewSessions"));
  row->addWidget(view, 0, Qt::AlignVCenter);
  return c;
}

QWidget* Dashboard::buildRecent() {
  const AppPalette& pal = PaletteScope::of(this);
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("recent"));
  auto* col = new QVBoxLayout(section);
  col->setContentsMargins(0, kRecentTop, 0, 0);
  col->setSpacing(kRecentGap);
  auto* head = new QHBoxLayout;
  head->setSpacing(kRecentHeadGap);
  head->addWidget(text(QStringLiteral("Recent Sessions"), kRecentTitle.withColor(pal.textPrimary)));
  // Chip and link are set together in the model, so with no sessions the heading stands alone.
  if (model_.recentChip) head->addWidget(chip(*model_.recentChip, pal.textSecondary, "recentChip"));
  head->addStretch(1);
  if (model_.recentLink) {
    auto* link = new DashboardLink(*model_.recentLink, pal.textSecondary, pal.textPrimary, [this] {
      if (props_.onViewSessions) props_.onViewSessions();
    });
    link->setObjectName(QStringLiteral("viewAll"));
    head->addWidget(link);
  }
  col->addLayout(head);
  // Ends here with the notice between equal gaps.
  if (model_.sessionCount == 0) {
    auto* none = text(QStringLiteral("No practice sessions yet."), kRecentEmpty.withColor(pal.textSecondary), "empty");
    none->setAlignment(Qt::AlignHCenter);
    col->addSpacing(kRecentEmptyGap);
    col->addWidget(none);
    col->addSpacing(kRecentEmptyGap);
    return section;
  }
  for (int i = 0; i < model_.recentShown; ++i) {
    const SessionSummary& s = list_[static_cast<std::size_t>(i)];
    auto it = model_.reviews.reports.find(s.isarId);
    // A session without a report gives nullopt. Otherwise the report is copied out of model_ and
    // moved on, which leaves the map whole for other readers.
    std::optional<EvaluationReport> report =
        it == model_.reviews.reports.end() ? std::nullopt : std::optional<EvaluationReport>(it->second);
    col->addWidget(new SessionCard(props_.db, s, std::move(report)));
  }
  return section;
}

// Reads the widgets and not the model, so it gives what the page really holds at the moment.
QStringList Dashboard::shownTexts() const {
  QStringList out;
  collectTexts(this, out);
  return out;
}

// The pointers are good only until the next buildBody(), which deletes the cards with the body.
// Without a database there is no body and the result is empty.
std::vector<SessionCard*> Dashboard::recentCards() const {
  std::vector<SessionCard*> out;
  if (!body_) return out;
  for (SessionCard* c : body_->findChildren<SessionCard*>()) out.push_back(c);
  return out;
}
