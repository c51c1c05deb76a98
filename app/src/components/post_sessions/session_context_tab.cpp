/*
 * Presents the texts attached to a session as up to three sections, with a navigation rail beside
 * them when the tab is wide enough. rebuild() creates the whole tree under root_ from session_,
 * with buildRail() and buildContent() both walking presentSections(), so rail items and sections
 * match. A rail press goes to select(), which moves the highlight and animates the scroll bar.
 * buildSection() parses each text into cards, lists or rows and shows it raw when parsing finds no
 * structure. The selection and the copied mark are kept in the tab, so they outlive a rebuild.
 */
#include "components/post_sessions/session_context_tab.h"

#include "components/post_sessions/context_parsing.h"
#include "components/post_sessions/history_icons.h"
#include "components/post_sessions/session_review_style.h"
#include "components/ui/link_button.h"
#include "components/ui/painted_box.h"
#include "components/ui/pressable.h"
#include "components/ui/scroll_column.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"
#include "components/ui/wrap_box.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// This order is also the order on screen, in the rail as well as in the content.
constexpr std::array kSections{ContextTabSection::prompt, ContextTabSection::resume, ContextTabSection::job};

using namespace session_review_style;

// A function rather than a constant, so the colour is looked up when a widget is built.
TextStyle bodyStyle() { return kContextBody.withColor(AppColors::textSecondary()); }

QWidget* hairline() {
  auto* l = new PaintedBox(PaintedBoxProps{AppColors::hairline()});
  l->setFixedHeight(1);
  return l;
}

// Full width, fill surfaceHigh, a hairline outline.
PaintedBox* surface(QVBoxLayout** inner, QMargins margins = kSurfacePadding) {
  // Returns the box and hands its layout out through `inner`. The layout belongs to the box, so
  // callers add to it but must not delete it.
  auto* box =
      new PaintedBox(PaintedBoxProps{AppColors::surfaceHigh(), AppColors::hairline(), 1, kSurfaceRadius, 0, true});
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(margins);
  l->setSpacing(kSurfaceSpacing);
  *inner = l;
  return box;
}

// The fallback for each kind of section: text that doesn't parse is still shown in full.
QWidget* rawText(const QString& text) {
  QVBoxLayout* l;
  auto* box = surface(&l);
  box->setObjectName(QStringLiteral("contextRawText"));
  l->addWidget(new SelectableText(text, kContextRaw.withColor(AppColors::textSecondary())));
  return box;
}

// The text is upper-cased here, so callers pass normal case.
TextView* caps(const QString& text, QColor color) {
  auto* t = new TextView(text.toUpper(), kContextCaps.withColor(color));
  t->setSingleLine(true);
  return t;
}

// A chip that measures and paints its own text instead of holding a label.
class SkillChip : public QWidget {
 public:
  explicit SkillChip(QString text) : text_(std::move(text)) { setObjectName(QStringLiteral("skillChip")); }
  QString text() const { return text_; }
  QSize sizeHint() const override {
    // Measured with the same font paintEvent() draws with; otherwise the text could outgrow the
    // padding.
    return QSize(QFontMetrics(font()).horizontalAdvance(text_) + 2 * kChipPadH, kChipHeight);
  }
  // Hides QWidget::font(), which would return the inherited widget font. Both uses in this class
  // resolve to this one.
  QFont font() const { return kChip.font(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::hairline(), 1));
    p.setBrush(AppColors::surface());
    // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp and inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    p.setFont(font());
    p.setPen(AppColors::textSecondary());
    p.drawText(rect(), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
};

QWidget* skillList(const QString& title, const QStringList& skills) {
  QVBoxLayout* l;
  auto* box = surface(&l);
  box->setObjectName(QStringLiteral("skillList"));
  l->addWidget(caps(title, AppColors::textTertiary()));
  auto* wrap = new WrapBox(kChipGap, kChipGap);
  for (const QString& s : skills) wrap->addItem(new SkillChip(s));
  l->addWidget(wrap);
  return box;
}

// Fact cards in equal columns a gap apart; the column count follows the available width.
class FactGrid : public QWidget {
 public:
  // The grid becomes the parent and so the owner. Nothing is laid out here; cards are placed on
  // the next resize, so they are added before the grid is shown.
  void add(QWidget* card) {
    card->setParent(this);
    cards_.push_back(card);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return flow(w, false); }
  // 600 is only a nominal width to measure at; the real height comes from heightForWidth().
  QSize sizeHint() const override { return QSize(600, flow(600, false)); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }
  const std::vector<QWidget*>& cards() const { return cards_; }

 protected:
  void resizeEvent(QResizeEvent*) override { flow(width(), true); }

 private:
  // Walks the cards row by row and returns the total height. With `apply` it also moves them, so
  // measuring and placing can't disagree.
  int flow(int w, bool apply) const {
    const int cols = factColumns(w);
    // The gaps are taken off before dividing: with three columns and a gap of 10, a width of 620
    // would give (620 - 20) / 3 = 200 each.
    const double cw = (w - double(kFactGap) * (cols - 1)) / cols;
    int y = 0;
    // Steps a whole row at a time; three cards in two columns make the rows {0, 1} and {2}.
    for (size_t i = 0; i < cards_.size(); i += cols) {
      int rowH = 0;
      // The tallest card sets the height of the row, and the loop below stretches the others to
      // it.
      for (size_t j = i; j < std::min(cards_.size(), i + cols); ++j)
        rowH = std::max(rowH, cards_[j]->heightForWidth(int(cw)));
      for (size_t j = i; j < std::min(cards_.size(), i + cols) && apply; ++j)
        cards_[j]->setGeometry(QRectF((j - i) * (cw + kFactGap), y, cw, rowH).toRect());
      y += rowH + kFactGap;
    }
    // Each row added a gap below itself, so the last one is taken off; an empty grid has no
    // height.
    return cards_.empty() ? 0 : y - kFactGap;
  }
  std::vector<QWidget*> cards_;
};

QWidget* factCard(const QString& label, const QString& value) {
  QVBoxLayout* l;
  auto* box = surface(&l, kFactPadding);
  box->setObjectName(QStringLiteral("factCard"));
  l->setSpacing(kFactSpacing);
  l->addWidget(caps(label, AppColors::textTertiary()));
  auto* v = new SelectableText(value, kFactValue.withColor(AppColors::textPrimary()));
  // Caps the value at a whole number of lines. One line is rounded up first, so that the last
  // visible line isn't shaved; lineHeight has to be set in kFactValue, as it is read unchecked.
  v->setMaximumHeight(int(std::ceil(kFactValue.size * *kFactValue.lineHeight)) * kFactValueLines);
  l->addWidget(v);
  return box;
}

// A role: the title, subtitle and period block beside the summary on a wide row, above it narrower.
class ExperienceRow : public QWidget {
 public:
  // Fills either whole_ or the pair block_ and summary_, never both; place() tells the two forms
  // apart by whole_.
  explicit ExperienceRow(const ExperienceLine& e) {
    setObjectName(QStringLiteral("experienceRow"));
    if (!e.isRole()) {
      whole_ = new SelectableText(e.raw, bodyStyle(), this);
      return;
    }
    block_ = new QWidget(this);
    auto* bl = new QVBoxLayout(block_);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(kRoleLineGap);
    bl->addWidget(new SelectableText(e.title, kRoleTitle.withColor(AppColors::textPrimary())));
    // Subtitle, period and summary are optionals read without a check, so this part relies on
    // isRole() to vouch for them.
    bl->addWidget(new SelectableText(*e.subtitle, kRoleSubtitle.withColor(AppColors::textSecondary())));
    bl->addWidget(new SelectableText(*e.period, kRolePeriod.withColor(AppColors::textTertiary())));
    summary_ = new SelectableText(*e.summary, bodyStyle(), this);
  }
  // Uses the same threshold as place(), so it reports the arrangement in use.
  bool sideBySide() const { return width() >= kRoleSideBySide; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override { return QSize(600, place(600, false)); }
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Returns the height for width `w` and, with `apply`, also sets the geometry. heightForWidth()
  // and resizeEvent() share it so that the reserved height matches the placed one.
  int place(int w, bool apply) const {
    if (whole_) {
      const int h = whole_->heightForWidth(w);
      if (apply) whole_->setGeometry(0, 0, w, h);
      return h;
    }
    if (w >= kRoleSideBySide) {
      // A block without a usable height-for-width is measured by its size hint instead.
      const int bh = block_->heightForWidth(kRoleBlockWidth) > 0 ? block_->heightForWidth(kRoleBlockWidth)
                                                                 : block_->sizeHint().height();
      // The block keeps its fixed width and the summary gets the rest after the gap.
      const int sw = w - kRoleBlockWidth - kRoleGap;
      const int sh = summary_->heightForWidth(sw);
      if (apply) {
        block_->setGeometry(0, 0, kRoleBlockWidth, bh);
        summary_->setGeometry(kRoleBlockWidth + kRoleGap, 0, sw, sh);
      }
      // Side by side, the taller part decides.
      return std::max(bh, sh);
    }
    // On a narrower row both parts take the full width, and their heights add up with the gap
    // between them.
    const int bh = block_->heightForWidth(w) > 0 ? block_->heightForWidth(w) : block_->sizeHint().height();
    const int sh = summary_->heightForWidth(w);
    if (apply) {
      block_->setGeometry(0, 0, w, bh);
      summary_->setGeometry(0, bh + kRoleStackGap, w, sh);
    }
    return bh + kRoleStackGap + sh;
  }
  SelectableText* whole_ = nullptr;
  QWidget* block_ = nullptr;
  SelectableText* summary_ = nullptr;
};

// One rail entry. It only reports presses and paints its state; SessionContextTab decides which
// entry is selected.
class NavItem : public Pressable {
 public:
  NavItem(QString label, std::function<void()> onPressed) : label_(std::move(label)) {
    setObjectName(QStringLiteral("contextNavItem"));
    setOnPressed(std::move(onPressed));
    setPointingHand(true);
    setFixedHeight(kNavHeight);
  }
  void setSelected(bool on) {
    selected_ = on;
    update();
  }
  bool selected() const { return selected_; }
  QString label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection wins over hover, so a selected entry looks the same under the pointer.
    if (selected_) {
      p.setPen(QPen(AppColors::border(), 1));
      p.setBrush(AppColors::surfaceHigh());
      p.drawRoundedRect(r, kNavRadius, kNavRadius);
    } else if (hovered()) {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(AppColors::overlay(), kNavHoverOpacity));
      p.drawRoundedRect(r, kNavRadius, kNavRadius);
    }
    p.setFont((selected_ ? kNav.withWeight(kNavSelectedWeight) : kNav).font());
    p.setPen(selected_ ? AppColors::textPrimary() : AppColors::textSecondary());
    p.drawText(r.adjusted(kNavPadLeft, 0, -kNavPadRight, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
  }

 private:
  QString label_;
  bool selected_ = false;
};

// Placed at the top of the rail, or at the top of the content when there is no rail.
QWidget* intro() {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("contextIntro"));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(kIntroGap);
  auto* title = new TextView(QStringLiteral("Session context"), AppText::displaySm().withSize(kIntroTitleSize));
  l->addWidget(title);
  l->addWidget(
      new TextView(QStringLiteral("The instructions, resume, and job description attached when this session started."),
                   kIntroLead.withColor(AppColors::textSecondary())));
  return w;
}

}  // namespace

QString contextTabSectionLabel(ContextTabSection section) {
  switch (section) {
    case ContextTabSection::prompt:
      return QStringLiteral("Instructions");
    case ContextTabSection::resume:
      return QStringLiteral("Resume summary");
    case ContextTabSection::job:
      return QStringLiteral("Job description");
  }
  // Reached only for a value outside the enumeration; the switch has no default.
  return {};
}

SessionContextTab::SessionContextTab(Session session, QWidget* parent) : QWidget(parent), session_(std::move(session)) {
  setObjectName(QStringLiteral("sessionContextTab"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The animation belongs to the tab and is set up once, while the scroll area it drives is
  // replaced by each rebuild.
  scrollAnim_.setEasingCurve(QEasingCurve::OutCubic);
  scrollAnim_.setDuration(kScrollMs);
  // scroll_ is looked up on each step instead of being captured, because rebuild() swaps it and
  // leaves it null when there are no sections.
  connect(&scrollAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    if (scroll_) scroll_->verticalScrollBar()->setValue(v.toInt());
  });
  // The width is not final yet; resizeEvent() rebuilds if the real one calls for the other
  // arrangement.
  rebuild();
}

// Returns the trimmed text, or nothing when the field is unset or holds only white space, so "
// \n" counts as absent. This decides which sections exist.
std::optional<QString> SessionContextTab::textFor(ContextTabSection section) const {
  const std::optional<QString>* field = nullptr;
  switch (section) {
    case ContextTabSection::prompt:
      field = &session_.customPrompt;
      break;
    case ContextTabSection::resume:
      field = &session_.resumeSummary;
      break;
    case ContextTabSection::job:
      field = &session_.jdSummary;
      break;
  }
  if (!field || !*field) return std::nullopt;
  const QString t = (*field)->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

std::vector<ContextTabSection> SessionContextTab::presentSections() const {
  std::vector<ContextTabSection> out;
  for (ContextTabSection s : kSections)
    if (textFor(s)) out.push_back(s);
  return out;
}

// The selected section if it has text, else the first one present, so the rail has a lit entry
// whenever there are sections.
std::optional<ContextTabSection> SessionContextTab::highlighted() const {
  const auto present = presentSections();
  if (present.empty()) return std::nullopt;
  for (ContextTabSection s : present)
    if (s == selected_) return s;
  return present.front();
}

// The arrays are indexed by the enumerator's value, so a new section needs room in both arrays and
// an entry in kSections.
QWidget* SessionContextTab::navItem(ContextTabSection section) const { return navItems_[static_cast<size_t>(section)]; }
QWidget* SessionContextTab::sectionView(ContextTabSection section) const {
  return sectionViews_[static_cast<size_t>(section)];
}

void SessionContextTab::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Rebuilds only when the width crosses kRailWidth; other resizes are left to the layouts.
  if ((width() >= kRailWidth) != railShown_) rebuild();
}

void SessionContextTab::rebuild() {
  // Read first, because the scroll area is destroyed together with root_ below.
  const int keep = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  // A running animation would otherwise go on moving the new scroll bar towards a target measured
  // in the old layout.
  scrollAnim_.stop();
  // Deletes the whole tree, and with it the widgets that scroll_ and copy_ refer to, so these are
  // reset before anything can use them.
  delete root_;
  root_ = nullptr;
  scroll_ = nullptr;
  copy_ = nullptr;
  railShown_ = width() >= kRailWidth;
  root_ = new QWidget;
  auto* row = new QHBoxLayout(root_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // In this branch scroll_ and copy_ stay null, which select() and refreshCopy() check for.
  if (presentSections().empty()) {
    auto* t = new TextView(QStringLiteral("No context was attached to this session."),
                           kContextEmpty.withColor(AppColors::textSecondary()));
    t->setObjectName(QStringLiteral("contextEmpty"));
    t->setAlignment(Qt::AlignHCenter);
    row->addWidget(t, 1, Qt::AlignCenter);
  } else {
    if (railShown_) {
      row->addWidget(buildRail());
      auto* divider = new PaintedBox(PaintedBoxProps{AppColors::hairline()});
      divider->setObjectName(QStringLiteral("contextDivider"));
      divider->setFixedWidth(1);
      row->addWidget(divider);
    }
    // The intro moves into the content exactly when the rail is not there to show it.
    row->addWidget(buildContent(!railShown_), 1);
    scroll_->verticalScrollBar()->setValue(keep);
  }
  layout()->addWidget(root_);
  root_->show();
}

// Builds the left pane: intro, one entry for each present section and, if known, the start time of
// the session.
QWidget* SessionContextTab::buildRail() {
  auto* area = new ScrollColumn({.margins = kRailMargins});
  area->setObjectName(QStringLiteral("contextRail"));
  area->setFixedWidth(kRailPaneWidth);
  QVBoxLayout* l = area->column();
  l->addWidget(intro());
  l->addSpacing(kRailRuleGap);
  l->addWidget(hairline());
  l->addSpacing(kRailAfterRule);
  // Cleared first, so that sections without text have no entry for select() to find.
  navItems_ = {};
  const std::optional<ContextTabSection> lit = highlighted();
  bool firstItem = true;
  for (ContextTabSection s : presentSections()) {
    if (!firstItem) l->addSpacing(kNavGap);
    firstItem = false;
    // The section is captured by value, since `s` changes with each turn of the loop.
    auto* item = new NavItem(contextTabSectionLabel(s), [this, s] { select(s); });
    item->setSelected(lit == s);
    navItems_[static_cast<size_t>(s)] = item;
    l->addWidget(item);
  }
  // Without a start time the rule and the heading are left out too. The time is converted to the
  // local zone before it is formatted.
  if (session_.startTime) {
    l->addSpacing(kRailRuleGap);
    l->addWidget(hairline());
    l->addSpacing(kRailAfterRule);
    l->addWidget(new TextView(QStringLiteral("ATTACHED AT"), AppText::eyebrow()));
    l->addSpacing(kAttachedGap);
    auto* at =
        new TextView(QLocale(QLocale::English)
                         .toString(session_.startTime->toLocalTime(), QStringLiteral("MMM d, yyyy \u00B7 h:mm AP")),
                     kAttachedAt.withColor(AppColors::textSecondary()));
    at->setObjectName(QStringLiteral("contextAttachedAt"));
    l->addWidget(at);
  }
  l->addStretch(1);
  return area;
}

// Builds the scrolling pane and records it in scroll_, which rebuild() uses right after this
// returns and select() uses later.
QWidget* SessionContextTab::buildContent(bool withIntro) {
  auto* area = new ScrollColumn({.margins = kContentMargins, .spacing = kContentSpacing, .maxWidth = kContentMaxWidth});
  area->setObjectName(QStringLiteral("contextContent"));
  scroll_ = area;
  QVBoxLayout* l = area->column();
  if (withIntro) l->addWidget(intro());
  sectionViews_ = {};
  for (ContextTabSection s : presentSections()) {
    // textFor() has a value here because presentSections() lists only sections for which it does.
    QWidget* v = buildSection(s, *textFor(s));
    sectionViews_[static_cast<size_t>(s)] = v;
    l->addWidget(v);
  }
  // Takes up spare height, so short content stays at the top.
  l->addStretch(1);
  return scroll_;
}

// Builds the head line first, with a label, a rule and an optional extra at the right, then a body
// that depends on the section. `text` is the trimmed, non-empty result of textFor().
QWidget* SessionContextTab::buildSection(ContextTabSection section, const QString& text) {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("contextSection"));
  auto* l = new QVBoxLayout(view);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(kSectionSpacing);
  auto* head = new QHBoxLayout;
  head->setSpacing(kHeadSpacing);
  auto* eyebrow =
      new TextView(contextTabSectionLabel(section).toUpper(), AppText::eyebrow().withColor(AppColors::accentBright()));
  eyebrow->setSingleLine(true);
  head->addWidget(eyebrow);
  auto* rule = hairline();
  head->addWidget(rule, 1, Qt::AlignVCenter);
  // Parsed before the head is built because the head needs the years and the body the roles and
  // skills. Other sections get an empty value they don't read.
  const LabeledContent resume =
      section == ContextTabSection::resume ? LabeledContent::parse(text, resumeLabels()) : LabeledContent{};
  if (section == ContextTabSection::resume) {
    if (auto years = resume[QStringLiteral("Total Years Experience")]) {
      auto* y = new TextView(QStringLiteral("Total Years Experience: ") + withYears(*years),
                             kYears.withColor(AppColors::textSecondary()));
      y->setObjectName(QStringLiteral("contextYears"));
      y->setSingleLine(true);
      head->addWidget(y);
    }
  } else if (section == ContextTabSection::prompt) {
    // Read from the tab's state, so a rebuild while the mark is still showing gives a button that
    // already says "Copied".
    const bool copied = copied_ == section;
    // The press handler keeps its own copy of the text, since `text` is only a reference valid
    // during this call.
    copy_ = new LinkButton(LinkButtonProps{copied ? Icons::checkMark : HistoryIcons::copy,
                                           copied ? QStringLiteral("Copied") : QStringLiteral("Copy"), kCopySize,
                                           kCopyWeight, AppColors::accentBright(), AppColors::textPrimary(),
                                           [this, section, text] { copy(section, text); }});
    copy_->setObjectName(QStringLiteral("contextCopy"));
    head->addWidget(copy_);
  }
  l->addLayout(head);

  switch (section) {
    case ContextTabSection::prompt: {
      const PromptContent pc = PromptContent::parse(text);
      // Without items there is no lead and list to separate, so the whole text goes in one box.
      if (pc.items.isEmpty()) {
        l->addWidget(rawText(text));
        break;
      }
      auto* lead = new PaintedBox(PaintedBoxProps{withOpacity(AppColors::accent(), kLeadFillOpacity),
                                                  withOpacity(AppColors::accentBright(), kLeadBorderOpacity), 1,
                                                  kSurfaceRadius});
      lead->setObjectName(QStringLiteral("promptLead"));
      auto* ll = new QVBoxLayout(lead);
      ll->setContentsMargins(kLeadPadding);
      ll->addWidget(new SelectableText(pc.lead, kLead.withColor(AppColors::textPrimary())));
      l->addWidget(lead);
      QVBoxLayout* il;
      // No margins here, so the hairlines between items run from edge to edge; the padding sits
      // inside each item instead.
      auto* items = surface(&il, QMargins(0, 0, 0, 0));
      items->setObjectName(QStringLiteral("promptItems"));
      il->setSpacing(0);
      for (qsizetype i = 0; i < pc.items.size(); ++i) {
        if (i > 0) il->addWidget(hairline());
        auto* r = new QWidget;
        r->setObjectName(QStringLiteral("promptItem"));
        auto* rl = new QHBoxLayout(r);
        rl->setContentsMargins(kItemPadding);
        rl->setSpacing(0);
        // Counts from one and pads to two digits with zeros: the first item reads "01", the
        // twelfth "12".
        auto* num = new TextView(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 kItemNumber.withColor(AppColors::textMuted()));
        num->setObjectName(QStringLiteral("promptNumber"));
        num->setFixedWidth(kItemNumberWidth);
        rl->addWidget(num, 0, Qt::AlignTop);
        rl->addWidget(new SelectableText(pc.items[i], bodyStyle()), 1);
        il->addWidget(r);
      }
      l->addWidget(items);
      break;
    }
    case ContextTabSection::resume: {
      // No known label was found, so the text is shown as it is.
      if (resume.empty()) {
        l->addWidget(rawText(text));
        break;
      }
      const QStringList roles = contextEntries(resume[QStringLiteral("Roles")]);
      if (!roles.isEmpty()) {
        QVBoxLayout* rl;
        auto* box = surface(&rl);
        box->setObjectName(QStringLiteral("roleList"));
        rl->setSpacing(kRoleListSpacing);
        for (qsizetype i = 0; i < roles.size(); ++i) {
          // Rules go between roles only, so neither the first nor the last has a loose one.
          if (i > 0) rl->addWidget(hairline());
          rl->addWidget(new ExperienceRow(ExperienceLine::parse(roles[i])));
        }
        l->addWidget(box);
      }
      const QStringList skills = contextSkills(resume[QStringLiteral("Top Technical Skills")]);
      if (!skills.isEmpty()) {
        // The layout's own spacing also applies here, so only the difference is added. With a part
        // gap of 20 and a spacing of 12 this would add 8. No gap is needed when no role list
        // stands above.
        if (!roles.isEmpty()) l->addSpacing(kPartGap - l->spacing());
        l->addWidget(skillList(QStringLiteral("Top technical skills"), skills));
      }
      break;
    }
    case ContextTabSection::job: {
      const LabeledContent job = LabeledContent::parse(text, jobLabels());
      if (job.empty()) {
        l->addWidget(rawText(text));
        break;
      }
      auto* grid = new FactGrid;
      grid->setObjectName(QStringLiteral("factGrid"));
      // The order of this list is the order of the cards; a label missing from the text gets no
      // card.
      for (const QString& label : {QStringLiteral("Company"), QStringLiteral("Location"), QStringLiteral("Role")})
        if (auto v = job[label]) grid->add(factCard(label, *v));
      const bool cards = !grid->cards().empty();
      // An empty grid would still take up spacing in the layout. It has no parent yet, so it must
      // be deleted by hand.
      if (cards)
        l->addWidget(grid);
      else
        delete grid;
      const QStringList resp = contextEntries(job[QStringLiteral("Responsibilities")]);
      const int partGap = kPartGap - l->spacing();
      if (!resp.isEmpty()) {
        // The larger gap separates parts, so it is added only when there are cards above.
        if (cards) l->addSpacing(partGap);
        QVBoxLayout* rl;
        auto* box = surface(&rl);
        box->setObjectName(QStringLiteral("responsibilities"));
        rl->addWidget(caps(QStringLiteral("Responsibilities"), AppColors::textTertiary()));
        for (const QString& e : resp) {
          auto* r = new QHBoxLayout;
          r->setSpacing(kBulletGap);
          // The dot is given the body style so that it can be matched to the text line beside it.
          r->addWidget(new BulletDot(kBulletSize, AppColors::accentBright(), bodyStyle()), 0, Qt::AlignTop);
          r->addWidget(new SelectableText(e, bodyStyle()), 1);
          rl->addLayout(r);
        }
        l->addWidget(box);
      }
      const QStringList preferred = contextSkills(job[QStringLiteral("Preferred Skills")]);
      if (!preferred.isEmpty()) {
        // Either part above is enough to need the gap; if both are absent, the skills follow the
        // head directly.
        if (cards || !resp.isEmpty()) l->addSpacing(partGap);
        l->addWidget(skillList(QStringLiteral("Preferred skills"), preferred));
      }
      break;
    }
  }
  return view;
}

// Records the choice, updates the rail and scrolls the section into view. The choice is stored
// before the early return, so it still holds for a later rebuild.
void SessionContextTab::select(ContextTabSection section) {
  selected_ = section;
  const std::optional<ContextTabSection> lit = highlighted();
  // All entries are updated so that the old highlight goes off. The cast relies on buildRail()
  // storing nothing but NavItem objects; sections without an entry are skipped.
  for (ContextTabSection s : kSections)
    if (auto* item = static_cast<NavItem*>(navItems_[static_cast<size_t>(s)].data())) item->setSelected(lit == s);
  QWidget* view = sectionView(section);
  if (!view || !scroll_) return;
  // Mapped to the scrolled widget rather than the viewport, so the result doesn't depend on the
  // current scroll position.
  const int y = view->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  // Leaves a share of the viewport free above the section: at y = 900 in a 600 px viewport, a lead
  // of 0.1 would give 840. The clamp matters for the last sections, which may not be able to reach
  // that height.
  const int target =
      std::clamp(int(y - kScrollLead * scroll_->viewport()->height()), 0, scroll_->verticalScrollBar()->maximum());
  // Stopping first and starting from the current value lets a second press in mid-scroll carry on
  // from where the view is.
  scrollAnim_.stop();
  scrollAnim_.setStartValue(scroll_->verticalScrollBar()->value());
  scrollAnim_.setEndValue(target);
  scrollAnim_.start();
}

// Puts the text on the clipboard and shows the copied mark for kCopiedMs.
void SessionContextTab::copy(ContextTabSection section, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  copied_ = section;
  refreshCopy();
  QPointer<SessionContextTab> self(this);
  // With the tab as context object, Qt drops the call if the tab is destroyed before the time is
  // up.
  QTimer::singleShot(kCopiedMs, this, [self, section] {
    // Clears the mark only if it still belongs to the section this timer was started for.
    if (!self || self->copied_ != section) return;
    self->copied_.reset();
    self->refreshCopy();
  });
}

// Changes the existing button in place, so nothing else is rebuilt and the scroll position stays.
// Without a prompt section there is no button.
void SessionContextTab::refreshCopy() {
  if (!copy_) return;
  // Starts from the current props, so size, colours and the press handler are carried over and
  // only icon and label change.
  LinkButtonProps props = copy_->props();
  const bool copied = copied_ == ContextTabSection::prompt;
  props.icon = copied ? Icons::checkMark : HistoryIcons::copy;
  props.label = copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
  copy_->rebuild(std::move(props));
}
