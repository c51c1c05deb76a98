/*
 * Builds the guide page in two passes, so that the first frame waits only for what it can show.
 * The constructor lays out a heading, a bordered column and the first three steps, hands the
 * content to the scrolling body and spawns a coroutine. After the first paint that coroutine
 * appends the remaining steps and the practices to the same layouts, then sets complete_. The text
 * comes from two constant tables, and one function picks the colour that a step's badge and chip
 * share.
 */
#include "components/settings/help_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "startup_background.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

namespace look = settings_style::help;

// Matches the mode by its exact text, case included. Anything else, such as the "Answer" of step
// 4, gets the secondary text colour.
QColor guideModeTint(const QString& mode) {
  if (mode == QLatin1String("Requirements")) return AppColors::success();
  if (mode == QLatin1String("Clarify")) return AppColors::gold();
  if (mode == QLatin1String("Architect")) return AppColors::accentBright();
  return AppColors::textSecondary();
}

namespace {

// One row of the table below. The pointers refer to string literals, which live as long as the
// program, and addStep decodes them as UTF-8.
struct Step {
  int number;
  const char* mode;
  const char* title;
  const char* body;
  const char* hint;
};

// The table order is the order on screen, and number is drawn as written here, so moving a step
// means renumbering it. The array size is explicit: with fewer entries than 5 the rest would hold
// null texts. "Clarify" appears twice, so steps 2 and 5 share one tint.
const std::array<Step, 5> kSteps{{
    {1, "Requirements", "Scope it before you design it",
     "The moment the problem lands, before you have said anything. You get the functional and non-functional "
     "questions worth asking: what is in scope, what is out, then scale, read and write mix, latency and consistency.",
     "Read two or three out loud, not all of them. Pin the numbers the interviewer gives you. The rest of the round "
     "is scored against them."},
    {2, "Clarify", "The layer under the sketch",
     "The API surface and the entities behind it, once the problem is pinned. One thing at a time, chosen from what "
     "has actually been discussed.",
     "Interviewers who ask for endpoints want verb plus path and the two or three fields that matter, not a schema "
     "dump."},
    {3, "Architect", "Say it and draw it",
     "The architecture spoken in the order data moves through it, and the diagram, from one request. The picture "
     "opens beside the panel while the words stream in.",
     "Talk first, then let them look. Trace the flow with your words in the same order the boxes run. That is what "
     "makes a diagram followable instead of decorative."},
    {4, "Answer", "Follow-ups and changes",
     "Anything asked after the design is up. If the answer changes the architecture, the diagram updates in place and "
     "keeps every box the change did not touch.",
     "The names on screen stay stable on purpose. You have been pointing at them, and a redraw that renames "
     "everything makes what you already said wrong."},
    {5, "Clarify", "Then go deep",
     "Late-round pressure is almost always one of four things: where it breaks first, what absorbs it, what happens "
     "when a component dies, or what it costs to run.",
     "One at a time. A candidate who covers four shallowly reads as someone who has not run any of them in "
     "production."},
}};
// The steps the section's first screen shows.
constexpr std::size_t kFirstScreenSteps = 3;

// In each pair, first is the bold title and second the explanation under it.
const std::array<std::pair<const char*, const char*>, 6> kPractices{{
    {"Never design before you scope.",
     "The most common way a strong engineer loses a design round is answering the question as asked. Requirements "
     "gathering is scored on its own, and jumping to a diagram forfeits it."},
    {"Speak it, do not read it.",
     "Take the shape of the answer and say it in your own words. A read-aloud paragraph has a rhythm interviewers "
     "notice, and the follow-up will find the gap anyway."},
    {"Follow the interviewer, not the script.",
     "If they skip ahead to scale, go there. If they double back to requirements, go back. Answers are shaped from "
     "what has actually been said, so the round follows them."},
    {"Name real technologies.",
     "Postgres, Kafka, S3, Redis, not Database, Queue, Storage. A diagram full of categories reads as a candidate who "
     "has not decided anything."},
    {"Volunteer the trade-off.",
     "Every choice costs something. Saying what it costs before you are asked is the single clearest signal of "
     "seniority in the whole round."},
    {"Watch the left dock.",
     "It shows what was actually heard. If a question came through garbled, the answer was shaped from the garbled "
     "version, and you will want to know that before you read it out."},
}};

// The step's number in a tinted round badge, with the timeline line below it unless last.
class StepBadge : public QWidget {
 public:
  // Only the width is fixed. The height is left to the row's layout, which stretches the badge to
  // the height of the text beside it and so gives the timeline line its length.
  StepBadge(int number, QColor tint, bool last) : number_(number), tint_(tint), last_(last) {
    setFixedWidth(look::kBadgeSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!last_) {
      // Runs to the bottom of the widget. The column has no spacing and the gap between steps is
      // part of the row, so the line ends just where the next row begins.
      p.fillRect(QRectF(look::kLineX, look::kLineTop, 1, height() - look::kLineTop), AppColors::hairline());
    }
    const double size = look::kBadgeSize;
    // The box runs from 0.5 to size - 0.5, which leaves room inside the fixed width for the outer
    // half of a border 1 wide.
    paintBox(p, QRectF(0.5, 0.5, size - 1, size - 1), look::kBadgeRadius, withOpacity(tint_, look::kTintFillOpacity),
             withOpacity(tint_, look::kTintBorderOpacity), 1);
    p.setPen(tint_);
    p.setFont(look::kBadgeNumber.font());
    // Centred in the square at the top, not in the whole widget, which is as tall as the step's
    // text.
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
  QColor tint_;
  bool last_;
};

// Returns a chip without a parent; the layout it is added to takes it over.
QWidget* modeChip(const QString& mode, QColor tint) {
  auto* chip = new PaintedBox({.fill = withOpacity(tint, look::kTintFillOpacity),
                               .border = withOpacity(tint, look::kTintBorderOpacity),
                               .radius = look::kChipRadius});
  auto* l = new QHBoxLayout(chip);
  l->setContentsMargins(look::kChipPadding);
  auto* t = plainText(mode, look::kChipTextSize, tint, look::kChipTextWeight);
  t->setSingleLine(true);
  l->addWidget(t);
  // Keeps the chip at the size of its text, so a wide title row does not stretch it.
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return chip;
}

// The hint in italics with a thin accent rule on its left edge.
class Hint : public QWidget {
 public:
  explicit Hint(const QString& text) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(look::kHintPadding);
    auto* t = new TextView(text, look::kHint.withColor(AppColors::textSecondary()));
    // f is a copy, so the italic takes effect only once it is set back on the view.
    QFont f = t->font();
    f.setItalic(true);
    t->setFont(f);
    l->addWidget(t);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Uses the current height, so the rule grows with the hint when its text wraps.
    p.fillRect(QRectF(0, 0, look::kHintRule, height()), withOpacity(AppColors::accent(), look::kHintRuleOpacity));
  }
};

// The icon square is as wide as the widget and sits at its bottom; the extra height becomes space
// above it. With a width of 14 and a height of 18, say, the square would start at y = 4.
class CheckMark : public QWidget {
 public:
  CheckMark() { setFixedSize(look::kCheckWidth, look::kCheckHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, Icons::checkMark,
              QRectF(0, look::kCheckHeight - look::kCheckWidth, look::kCheckWidth, look::kCheckWidth), look::kCheckIcon,
              AppColors::success());
  }
};

// Hands back two things: the box, for the caller to place, and through column the box's own
// layout, for the caller to fill now or later. The spacing is 0 because rows bring their own gaps.
PaintedBox* shell(QLayout*& column) {
  auto* box = new PaintedBox({.fill = withOpacity(AppColors::overlay(), look::kShellFillOpacity),
                              .border = AppColors::hairline(),
                              .radius = look::kShellRadius});
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(look::kShellPadding);
  l->setSpacing(0);
  column = l;
  return box;
}

// The title is put in capitals here, so callers pass it in normal case. The bottom margin is what
// separates the heading from the box below, as the page's column has no spacing.
QWidget* groupHeading(const QString& title, const QString& note) {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, look::kHeadingGap);
  l->setSpacing(look::kHeadingTextGap);
  l->addWidget(eyebrowText(title.toUpper()));
  l->addWidget(plainText(note, look::kNoteSize, AppColors::textSecondary()));
  return box;
}

// One step of the round: its badge on the timeline, title, mode chip, what it gives and the hint.
void addStep(QLayout* steps, std::size_t i) {
  // The index is not checked: i must be below kSteps.size().
  const Step& s = kSteps[i];
  // Judged against the whole table, not the pass being built. The third step ends the first pass,
  // yet 2 + 1 is not 5, so it already draws the line towards the step added later.
  const bool last = i + 1 == kSteps.size();
  const QColor tint = guideModeTint(QString::fromUtf8(s.mode));
  auto* row = new QWidget;
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(look::kBadgeGap);
  rl->addWidget(new StepBadge(s.number, tint, last));
  auto* text = new QVBoxLayout;
  // The gap to the next step is a margin inside this row, so that the badge beside it is tall
  // enough for its line to cross the gap. The last step needs neither.
  text->setContentsMargins(0, look::kStepTextTop, 0, last ? 0 : look::kStepGap);
  text->setSpacing(look::kStepTextGap);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(look::kChipGap);
  titleRow->addWidget(
      plainText(QString::fromUtf8(s.title), look::kStepTitleSize, AppColors::textPrimary(), look::kTitleWeight));
  titleRow->addWidget(modeChip(QString::fromUtf8(s.mode), tint));
  // Takes up the spare width, keeping title and chip together on the left.
  titleRow->addStretch(1);
  text->addLayout(titleRow);
  text->addWidget(plainText(QString::fromUtf8(s.body), look::kBodySize, AppColors::textSecondary()));
  text->addWidget(new Hint(QString::fromUtf8(s.hint)));
  rl->addLayout(text, 1);
  steps->addWidget(row);
}

}  // namespace

HelpSection::HelpSection(std::function<void()> onSetup, QWidget* parent)
    : SettingsSection(QStringLiteral("Guide"),
                      QStringLiteral("How the session controls work, and how to run a design round"),
                      new PlainButton(QStringLiteral("Setup & Permissions"), std::move(onSetup)), parent) {
  // The cast is unchecked and relies on action() returning the button passed to the base class
  // above. Another widget type there means changing this line too.
  setup_ = static_cast<PlainButton*>(action());
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  col->addWidget(groupHeading(QStringLiteral("A system-design round"),
                              QStringLiteral("Four buttons, in the order a real round runs")));
  // Filled in by shell() in the next statement; addStep must not run before that.
  QLayout* steps = nullptr;
  col->addWidget(shell(steps));
  // The first screen shows the first steps; the rest lie below it and are built after its frame.
  for (std::size_t i = 0; i < kFirstScreenSteps; ++i) addStep(steps, i);

  setBody(scrollingBody(content));
  // Comes last because a QCoro task starts running at once, up to its first real wait, and it
  // needs the finished layouts.
  engine::spawn(addRestAfterFirstPaint(col, steps), "guide advice");
}

QCoro::Task<void> HelpSection::addRestAfterFirstPaint(QVBoxLayout* col, QLayout* steps) {
  // Taken before the wait, since the section may be destroyed during it. After resuming, alive
  // must be tested before this, col or steps is touched.
  auto alive = engine::watch(this);
  auto painted = afterFirstPaint(this, 1000);
  co_await std::move(painted);
  if (!alive) co_return;
  // Carries on where the constructor stopped, with indices 3 and 4, so no step is built twice.
  for (std::size_t i = kFirstScreenSteps; i < kSteps.size(); ++i) addStep(steps, i);
  col->addSpacing(look::kGroupGap);
  col->addWidget(
      groupHeading(QStringLiteral("Getting a better outcome"), QStringLiteral("What separates a strong round")));
  QLayout* practices = nullptr;
  col->addWidget(shell(practices));
  for (std::size_t i = 0; i < kPractices.size(); ++i) {
    const bool last = i + 1 == kPractices.size();
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, last ? 0 : look::kPracticeGap);
    rl->setSpacing(look::kCheckGap);
    // Aligned to the top so that the mark stays beside the title however many lines the
    // explanation takes.
    rl->addWidget(new CheckMark, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(look::kPracticeTextGap);
    text->addWidget(plainText(QString::fromUtf8(kPractices[i].first), look::kPracticeTitleSize,
                              AppColors::textPrimary(), look::kTitleWeight));
    text->addWidget(plainText(QString::fromUtf8(kPractices[i].second), look::kBodySize, AppColors::textSecondary()));
    rl->addLayout(text, 1);
    practices->addWidget(row);
  }
  // There is no further wait after the alive test, so event handlers see either the first steps
  // alone or the complete page.
  complete_ = true;
}
