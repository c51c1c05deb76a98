/*
 * Shows the state of a ResumeFlow as a header above a body and sends the user's actions back to
 * it. The flow holds the step, the selection, the texts and the results; when it reports a change,
 * rebuild discards both widgets and builds new ones for the current step. Two lighter paths avoid
 * that: preview changes go only to the preview panes, and edits of the job text renew only the
 * header and the counter. Buttons either call the flow directly or spawn its longer operations as
 * tasks, whose results are meant to show through the same signals.
 */
#include "components/resume/resume_wizard_view.h"

#include "components/resume/resume_flow.h"
#include "components/resume/resume_section_editor.h"
#include "components/resume/resume_style.h"
#include "components/resume/resume_text.h"
#include "components/resume/resume_views.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/scroll_column.h"
#include "components/ui/segmented_picker.h"
#include "components/ui/spinner.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <engine/task.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the text box's limit and both places that write the counter, so they cannot disagree.
constexpr int kJobLimit = 20000;

// There is no default case, so a compiler can warn when a new step is not handled. The return
// after the switch covers values outside the enum.
QString stepLabel(ResumeFlow::Step s) {
  switch (s) {
    case ResumeFlow::Step::resume:
      return QStringLiteral("Resume");
    case ResumeFlow::Step::job:
      return QStringLiteral("Job");
    case ResumeFlow::Step::review:
      return QStringLiteral("Review");
    case ResumeFlow::Step::exportStep:
      return QStringLiteral("Export");
  }
  return {};
}

QString sectionLabel(ResumeFlow::Section s) {
  switch (s) {
    case ResumeFlow::Section::summary:
      return QStringLiteral("Summary");
    case ResumeFlow::Section::skills:
      return QStringLiteral("Skills");
    case ResumeFlow::Section::experience:
      return QStringLiteral("Experience");
    case ResumeFlow::Section::education:
      return QStringLiteral("Education");
    case ResumeFlow::Section::contact:
      return QStringLiteral("Contact");
  }
  return {};
}

// The parent may be null when the caller hands the view to another widget or layout afterwards.
TextView* text(const QString& s, TextStyle style, QWidget* parent) { return new TextView(s, style, parent); }

TextStyle stepTitleStyle() { return resume_style::kStepTitle.withColor(AppColors::textPrimary()); }

// The progress view while tailoring runs.
class GeneratingView : public QWidget {
 public:
  // The message is an index into generatingMessages() and must be within that list of three, 0 to
  // 2. It cannot change later, so the next line needs a new view.
  GeneratingView(int message, QWidget* parent) : QWidget(parent), message_(message) { spin_.setSpinning(true); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette& pal = AppColors::active();
    const resume_style::GeneratingLook& s = resume_style::kGenerating;
    // The running y starts above the middle by the lift and moves down by each part's height and
    // gap, so a change to one part shifts all parts below it.
    double y = height() / 2.0 - s.lift;
    paintSpinner(p, QRectF(width() / 2.0 - s.spinnerSize / 2, y, s.spinnerSize, s.spinnerSize), s.spinnerStroke,
                 pal.accent, spin_.phase());
    y += s.spinnerSize + s.spinnerGap;
    QFont title(QStringLiteral("Geist"));
    title.setPixelSize(s.titlePx);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(0, y, width(), s.titleHeight), Qt::AlignCenter, QStringLiteral("Tailoring your resume"));
    y += s.titleHeight + s.titleGap;
    QFont body(QStringLiteral("Geist"));
    body.setPixelSize(s.messagePx);
    p.setFont(body);
    p.setPen(pal.textSecondary);
    p.drawText(QRectF(0, y, width(), s.messageHeight), Qt::AlignCenter, resume_text::generatingMessages()[message_]);
    y += s.messageHeight + s.messageGap;
    body.setPixelSize(s.hintPx);
    p.setFont(body);
    p.setPen(pal.textTertiary);
    p.drawText(QRectF(0, y, width(), s.hintHeight), Qt::AlignCenter, QStringLiteral("Usually 15 to 40 seconds."));
  }

 private:
  int message_;
  SpinnerPhase spin_{this, resume_style::kGenerating.periodMs};
};

// A flow of fixed-size cards that wraps, one gap apart both ways.
class CardWrap : public QWidget {
 public:
  explicit CardWrap(QWidget* parent) : QWidget(parent) {}
  // Takes over the parent role for the widget and places it at once. The widget must already have
  // its final size, because place() reads size() and asks for no size hint.
  void add(QWidget* w) {
    w->setParent(this);
    items_.push_back(w);
    relayout();
  }
  bool hasHeightForWidth() const override { return true; }
  // Runs the same placement without moving anything, so the height promised to the layout matches
  // what the cards will take up.
  int heightForWidth(int width) const override { return place(width, false); }
  QSize sizeHint() const override {
    return {resume_style::kCardWrapWidth, heightForWidth(resume_style::kCardWrapWidth)};
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  // Moves the cards, then tells the surrounding layout that the needed height may have changed,
  // for example after a card wrapped to a new row.
  void relayout() {
    place(width(), true);
    updateGeometry();
  }
  // Fills rows from left to right and returns the total height, 0 without cards. With cards 200
  // wide, a gap of 12 and a width of 420, the second starts at 212 and ends at 412, while the
  // third would start at 424 and therefore opens a new row.
  int place(int width, bool apply) const {
    int x = 0, y = 0, rowH = 0;
    for (QWidget* w : items_) {
      QSize s = w->size();
      // The gap after the last card is not counted against the width. The test for x > 0 keeps a
      // card that is wider than the whole area in its row instead of leaving an empty row above
      // it.
      if (x > 0 && x + s.width() > width) {
        x = 0;
        y += rowH + resume_style::kCardGap;
        rowH = 0;
      }
      if (apply) w->move(x, y);
      x += s.width() + resume_style::kCardGap;
      rowH = std::max(rowH, s.height());
    }
    return y + rowH;
  }
  // In display order. The widgets belong to this one as Qt children, so none of them may be
  // deleted separately while it is still in this list.
  std::vector<QWidget*> items_;
};

// Puts the content into the column of a new scroll area, which thereby becomes its parent; callers
// can pass content that has none.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* area = new ScrollColumn({}, parent);
  area->column()->addWidget(content);
  return area;
}

// Keeps what inputs of an old body point into (a replaced draft, a removed bullet) alive until
// that body is gone: as the last child of the body it is destroyed after every input in it.
class KeepWhileShown : public QObject {
 public:
  KeepWhileShown(std::shared_ptr<void> kept, QObject* body) : QObject(body), kept_(std::move(kept)) {}

 private:
  // A shared_ptr to void still destroys the object with its original type, so one class can hold
  // both drafts and bullets.
  std::shared_ptr<void> kept_;
};

}  // namespace

using namespace resume_style;

// The flow is held by reference and has to outlive the view. shownIn is read later for the pixel
// ratio of icons, so it must be a valid widget for as long as steps are built.
ResumeWizardView::ResumeWizardView(ResumeFlow& flow, const QWidget* shownIn) : flow_(flow), shownIn_(shownIn) {
  setFocusPolicy(Qt::NoFocus);
  frame_ = new QVBoxLayout(this);
  frame_->setSpacing(0);
  connect(&flow_, &ResumeFlow::changed, this, [this](std::shared_ptr<void> outgoing) { rebuild(std::move(outgoing)); });
  connect(&flow_, &ResumeFlow::previewChanged, this, [this] { updatePreviewPanes(); });
  jobListener_ = engine::ListenerGuard(flow_.jobDescription(), [this] {
    // The counter exists only while the job step is shown; rebuild resets the pointer before the
    // old body goes away.
    if (counter_) {
      counter_->setText(QString::number(flow_.jobDescription().text().size()) + QStringLiteral(" / ") +
                        QString::number(kJobLimit));
    }
    // Whether "Tailor resume" has an action depends on the text being non-blank. Renewing the
    // header alone leaves the text box in place, so typing is not interrupted as it would be by a
    // full rebuild.
    refreshHeader();
    emit contentChanged();
  });
  // The first build, with no earlier body and nothing to keep alive.
  rebuild({});
}

// The page's canvas under the wizard, so that its picture under the cover has the palette's ground.
void ResumeWizardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), AppColors::canvas());
}

// Replaces header and body for the flow's current state. The outgoing object is what the old
// inputs may still point into, so it is handed to the old body at the end.
void ResumeWizardView::rebuild(std::shared_ptr<void> outgoing) {
  // Remembered here because clearChild sets body_ to null.
  QPointer<QWidget> oldBody = body_;
  auto clearChild = [](QPointer<QWidget>& w) {
    if (w) {
      w->hide();
      // Deletion waits for the event loop, because a rebuild can be started by a click on a button
      // inside these very widgets. They are hidden at once so that old and new are not seen
      // together.
      w->deleteLater();
    }
    w = nullptr;
  };
  clearChild(header_);
  clearChild(body_);
  // These refer to widgets inside the old body; the builders below fill them again if the new step
  // has a pane or a counter.
  panes_.clear();
  counter_ = nullptr;
  const bool plain = flow_.step() == ResumeFlow::Step::resume;
  frame_->setContentsMargins(kFrameSide, plain ? kFrameTopFirst : kFrameTop, kFrameSide, kFrameBottom);
  header_ = buildHeader();
  frame_->addWidget(header_);
  body_ = buildBody();
  // The stretch gives the body all the height that the header does not use.
  frame_->addWidget(body_, 1);
  frame_->setSpacing(kHeaderGap);
  // A child created under a parent that is already visible does not appear by itself, so both are
  // shown explicitly.
  header_->show();
  body_->show();
  // A new pane starts empty and would stay so until the next preview change without this.
  updatePreviewPanes();
  emit contentChanged();
  // The old body still exists here, as its deletion is only scheduled. Creating the keeper last
  // makes it the last child. If there is no old body, nothing points into the outgoing object and
  // it is released when this method returns.
  if (outgoing && oldBody) new KeepWhileShown(std::move(outgoing), oldBody);
}

// Swaps the header inside its layout slot and leaves the body untouched. It does nothing before
// the first build.
void ResumeWizardView::refreshHeader() {
  if (!header_) return;
  // The old header is held separately because header_ is overwritten before replaceWidget needs
  // both.
  QPointer<QWidget> old = header_;
  header_ = buildHeader();
  frame_->replaceWidget(old, header_);
  header_->show();
  old->hide();
  old->deleteLater();
}

QWidget* ResumeWizardView::buildHeader() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // The first step has a title and a "Continue" button but no stepper. The button gets no action
  // until the flow can reach the job step.
  if (flow_.step() == ResumeFlow::Step::resume) {
    row->addWidget(text(QStringLiteral("Resume"), kPageTitle.withColor(AppColors::textPrimary()), bar));
    row->addStretch(1);
    auto* next = new BarButton(
        {QStringLiteral("Continue"),
         flow_.canReach(ResumeFlow::Step::job) ? std::function<void()>([this] { flow_.go(ResumeFlow::Step::job); })
                                               : nullptr,
         true, false, 0, Icons::chevronRight},
        bar);
    next->setObjectName(QStringLiteral("forward"));
    row->addWidget(next);
    bar->setFixedHeight(kHeaderHeight);
    return bar;
  }
  bar->setFixedHeight(kHeaderHeight);
  // The two sides get equal stretch, which keeps the stepper in the middle although the buttons
  // differ in width.
  auto* left = new QWidget(bar);
  auto* leftRow = new QHBoxLayout(left);
  leftRow->setContentsMargins(0, 0, 0, 0);
  auto* right = new QWidget(bar);
  auto* rightRow = new QHBoxLayout(right);
  rightRow->setContentsMargins(0, 0, 0, 0);
  rightRow->addStretch(1);
  // While tailoring runs there are no buttons, but the empty sides remain and hold the stepper in
  // its place.
  if (!flow_.generating()) {
    BarButtonProps back, forward;
    back.leadingIcon = Icons::chevronLeft;
    forward.primary = true;
    switch (flow_.step()) {
      case ResumeFlow::Step::job:
        back.label = QStringLiteral("Back");
        back.onPressed = [this] { flow_.go(ResumeFlow::Step::resume); };
        forward.label = QStringLiteral("Tailor resume");
        forward.trailingIcon = Icons::chevronRight;
        // Spaces and line breaks alone do not count as a job description, so the button then has
        // no action.
        if (!flow_.jobDescription().text().trimmed().isEmpty())
          forward.onPressed = [this] { engine::spawn(flow_.generate(), "tailoring"); };
        break;
      case ResumeFlow::Step::review:
        back.label = QStringLiteral("Change job");
        back.onPressed = [this] { flow_.go(ResumeFlow::Step::job); };
        forward.label = QStringLiteral("Export");
        forward.trailingIcon = Icons::chevronRight;
        forward.onPressed = [this] { flow_.go(ResumeFlow::Step::exportStep); };
        break;
      case ResumeFlow::Step::exportStep:
        back.label = QStringLiteral("Edit");
        back.onPressed = [this] { flow_.go(ResumeFlow::Step::review); };
        forward.label = QStringLiteral("Save PDF");
        // While saving, the button shows the spinner and also gets no action, so a second save
        // cannot start from here.
        forward.busy = flow_.saving();
        if (!flow_.saving()) forward.onPressed = [this] { engine::spawn(flow_.save(), "resume save"); };
        break;
      // Already handled by the early return above; the case is listed to keep the switch complete.
      case ResumeFlow::Step::resume:
        break;
    }
    auto* b = new BarButton(back, left);
    b->setObjectName(QStringLiteral("back"));
    leftRow->addWidget(b);
    auto* f = new BarButton(forward, right);
    f->setObjectName(QStringLiteral("forward"));
    rightRow->addWidget(f);
  }
  leftRow->addStretch(1);
  row->addWidget(left, 1);
  // The stepper.
  auto* stepper = new QWidget(bar);
  auto* steps = new QHBoxLayout(stepper);
  steps->setContentsMargins(0, 0, 0, 0);
  steps->setSpacing(0);
  const ResumeFlow::Step all[] = {ResumeFlow::Step::resume, ResumeFlow::Step::job, ResumeFlow::Step::review,
                                  ResumeFlow::Step::exportStep};
  for (ResumeFlow::Step s : all) {
    // Treats the enum value as a position counted from 0, so the steps must be declared in the
    // order of this array.
    const int i = int(s);
    if (i > 0) {
      // The line before a step is accented once that step is reached. At review, position 2, the
      // lines before dots 2 and 3 are accented and the one before dot 4 is not; dots 1 and 2 are
      // done and dot 3 is current.
      QColor c = i <= int(flow_.step()) ? AppColors::accent() : AppColors::hairline();
      auto* line = new PaintedBox({c}, stepper);
      line->setFixedSize(kStepLineWidth, 1);
      steps->addSpacing(kStepLineGap);
      steps->addWidget(line, 0, Qt::AlignVCenter);
      steps->addSpacing(kStepLineGap);
    }
    std::function<void()> tap;
    // A dot can be tapped only if it is another step, the flow allows it and no tailoring is
    // running. Otherwise its callback stays empty.
    if (s != flow_.step() && !flow_.generating() && flow_.canReach(s)) tap = [this, s] { flow_.go(s); };
    auto* dot = new StepDot(i + 1, stepLabel(s), s == flow_.step(), i < int(flow_.step()), tap, stepper);
    dot->setObjectName(QStringLiteral("dot%1").arg(i + 1));
    steps->addWidget(dot);
  }
  row->addWidget(stepper);
  row->addWidget(right, 1);
  return bar;
}

// Progress takes the place of the whole body while tailoring runs, an error message included.
// Otherwise the error, if there is one, sits above the view of the current step.
QWidget* ResumeWizardView::buildBody() {
  if (flow_.generating()) return new GeneratingView(flow_.generatingMessage(), this);
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (flow_.error()) {
    auto* e = text(*flow_.error(), kError.withColor(AppColors::danger()), body);
    e->setAlignment(Qt::AlignHCenter);
    e->setObjectName(QStringLiteral("error"));
    column->addWidget(e);
    column->addSpacing(kErrorGap);
  }
  // Each step has to set this in the switch, since it is used right after it. A new step therefore
  // needs its own case.
  QWidget* stepView = nullptr;
  switch (flow_.step()) {
    case ResumeFlow::Step::resume:
      stepView = buildResumeStep();
      break;
    case ResumeFlow::Step::job:
      stepView = buildJobStep();
      break;
    case ResumeFlow::Step::review:
      stepView = buildReviewStep();
      break;
    case ResumeFlow::Step::exportStep:
      stepView = buildExportStep();
      break;
  }
  // The step builders return views without a parent, and this is where ownership passes to the
  // body.
  stepView->setParent(body);
  column->addWidget(stepView, 1);
  return body;
}

// Builds the library grid and, below it, the recent list. Without a database there is nothing to
// list or store, so a single message is returned.
QWidget* ResumeWizardView::buildResumeStep() {
  if (!flow_.hasDatabase()) {
    auto* none =
        text(QStringLiteral("Database unavailable."), kNoDatabase.withColor(AppColors::textSecondary()), nullptr);
    none->setObjectName(QStringLiteral("noDatabase"));
    return none;
  }
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(text(QStringLiteral("Which resume should we start from?"), stepTitleStyle(), content));
  column->addSpacing(kLibraryGap);
  auto* grid = new CardWrap(content);
  grid->setObjectName(QStringLiteral("library"));
  for (const CachedResume& r : flow_.library()) {
    // Compares ids because the selected resume and the library entry may be separate copies of the
    // same record.
    const bool isSelected = flow_.selected() && flow_.selected()->id == r.id;
    auto* card = new ResumeCard(
        r, isSelected, [this, r] { flow_.toggleSelection(r); },
        [this, r] { engine::spawn(flow_.deleteResume(r), "resume delete"); });
    card->setObjectName(QStringLiteral("resumeCard"));
    grid->add(card);
  }
  // Comes after all cards, so the grid has this tile even when the library is empty.
  auto* up = new UploadCard(flow_.uploading(), [this] { engine::spawn(flow_.upload(), "resume upload"); });
  up->setObjectName(QStringLiteral("uploadCard"));
  grid->add(up);
  column->addWidget(grid);
  if (!flow_.recentlyTailored().empty()) {
    column->addSpacing(kRecentGap);
    column->addWidget(text(QStringLiteral("RECENTLY TAILORED"), AppText::eyebrow(), content));
    column->addSpacing(kRecentTitleGap);
    auto* box = new PaintedBox({AppColors::surface(), AppColors::hairline(), 1, kRecentRadius, 0, true}, content);
    box->setObjectName(QStringLiteral("recent"));
    auto* rows = new QVBoxLayout(box);
    // One pixel on each side leaves the border of the box visible, because the rows fill their
    // whole rectangle.
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    for (size_t i = 0; i < flow_.recentlyTailored().size(); ++i) {
      const TailoredResume& t = flow_.recentlyTailored()[i];
      // Dividers go between rows only; three rows get two.
      if (i > 0) {
        auto* divider = new PaintedBox({AppColors::hairline(), Qt::transparent, 0, 0, kRecentDividerInset}, box);
        divider->setFixedHeight(1);
        rows->addWidget(divider);
      }
      // Captures the tailored resume by value, so opening or deleting still works with the right
      // record if the flow's list has changed in the meantime.
      auto* row = new RecentRow(
          t, resume_text::titleOf(t), [this, t] { flow_.open(t.resumeJson, t.isarId); },
          [this, t] { engine::spawn(flow_.deleteTailored(t), "tailored delete"); }, box);
      row->setObjectName(QStringLiteral("recentRow"));
      rows->addWidget(row);
    }
    column->addWidget(box);
  }
  // Takes up the spare height, so a short library stays at the top instead of spreading out.
  column->addStretch(1);
  return scrolling(content, nullptr);
}

// Shows the chosen resume, the box for the posting and the counter. The box takes all the height
// that is left over.
QWidget* ResumeWizardView::buildJobStep() {
  auto* view = new QWidget();
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(text(QStringLiteral("Paste the job description"), stepTitleStyle(), view));
  column->addSpacing(kJobTitleGap);
  auto* chosen = new QWidget(view);
  auto* chosenRow = new QHBoxLayout(chosen);
  chosenRow->setContentsMargins(0, 0, 0, 0);
  chosenRow->setSpacing(0);
  auto* icon = new QLabel(chosen);
  icon->setPixmap(
      iconPixmap(Icons::document, kChosenIconSize, AppColors::textSecondary(), shownIn_->devicePixelRatioF()));
  chosenRow->addWidget(icon);
  chosenRow->addSpacing(kChosenIconGap);
  // The name is left empty if no resume is selected, instead of reading a missing value.
  chosenRow->addWidget(text(flow_.selected() ? flow_.selected()->fileName : QString(),
                            kChosenName.withColor(AppColors::textSecondary()), chosen));
  chosenRow->addSpacing(kChosenGap);
  auto* change = new BarButton({QStringLiteral("Change"), [this] { flow_.go(ResumeFlow::Step::resume); }}, chosen);
  change->setObjectName(QStringLiteral("change"));
  chosenRow->addWidget(change);
  chosenRow->addStretch(1);
  column->addWidget(chosen);
  column->addSpacing(kJobBoxGap);
  PremiumTextBoxProps box;
  // The text lives in the flow and not in the box, so it survives a rebuild and a visit to another
  // step.
  box.controller = &flow_.jobDescription();
  box.placeholder = QStringLiteral("Paste the posting here");
  box.maxLength = kJobLimit;
  box.expands = true;
  box.padding = kJobBoxPadding;
  auto* field = new PremiumTextBox(box, view);
  field->setObjectName(QStringLiteral("jobBox"));
  column->addWidget(field, 1);
  column->addSpacing(kCounterGap);
  // Sets the starting value; the listener from the constructor keeps it current from then on.
  counter_ =
      text(QString::number(flow_.jobDescription().text().size()) + QStringLiteral(" / ") + QString::number(kJobLimit),
           AppText::caption(), view);
  counter_->setAlignment(Qt::AlignRight);
  counter_->setObjectName(QStringLiteral("counter"));
  column->addWidget(counter_);
  return view;
}

// Preview panes have to be created here, because updatePreviewPanes reaches only those listed in
// panes_.
ResumePreviewPane* ResumeWizardView::makePreviewPane(QWidget* parent) {
  auto* pane = new ResumePreviewPane(parent);
  pane->setObjectName(QStringLiteral("previewPane"));
  panes_.push_back(pane);
  return pane;
}

void ResumeWizardView::updatePreviewPanes() {
  // Entries whose widget is gone are skipped. On steps without a preview the list is empty and
  // only the signal is sent.
  for (auto& pane : panes_) {
    if (pane)
      pane->setState(flow_.previewPng(), flow_.pageCount(), flow_.droppedPoints(), flow_.previewBusy(),
                     flow_.previewError());
  }
  emit contentChanged();
}

// Places the section picker and the editor on the left and the preview on the right. Choosing a
// section only tells the flow; the picker keeps no selection that the wizard would have to read
// back.
QWidget* ResumeWizardView::buildReviewStep() {
  auto* view = new QWidget();
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new QWidget(view);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  SegmentedPickerProps<ResumeFlow::Section> picker;
  // The order here is the order of the tabs.
  picker.options = {ResumeFlow::Section::summary, ResumeFlow::Section::skills, ResumeFlow::Section::experience,
                    ResumeFlow::Section::education, ResumeFlow::Section::contact};
  picker.selected = flow_.section();
  picker.label = [](const ResumeFlow::Section& s) { return sectionLabel(s); };
  picker.onSelected = [this](const ResumeFlow::Section& s) { flow_.setSection(s); };
  auto* sections = new SegmentedPicker<ResumeFlow::Section>(picker, left);
  sections->setObjectName(QStringLiteral("sections"));
  column->addWidget(sections);
  column->addSpacing(kReviewHintGap);
  column->addWidget(
      text(QStringLiteral("Written from scratch for this job. Make sure every line is true before you send it."),
           AppText::caption(), left));
  column->addSpacing(kReviewEditorGap);
  // The editor scrolls on its own, so a long section does not push the picker or the preview out
  // of view.
  column->addWidget(scrolling(makeSectionEditor(flow_), left), 1);
  row->addWidget(left, 1);
  row->addSpacing(kReviewPreviewGap);
  auto* pane = makePreviewPane(view);
  // The pane's width is computed from the view's height at the time of building. The lower bound
  // covers a view that is still small or not laid out yet.
  int h = std::max(kMinPreviewHeight, height() - kPreviewChrome);
  pane->setFixedWidth(int(previewWidthFor(h)));
  row->addWidget(pane);
  return view;
}

// Mirrors the review step, with the preview on the left and the file name, the saved notice and
// the way to another job on the right.
QWidget* ResumeWizardView::buildExportStep() {
  auto* view = new QWidget();
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* pane = makePreviewPane(view);
  int h = std::max(kMinPreviewHeight, height() - kPreviewChrome);
  pane->setFixedWidth(int(previewWidthFor(h)));
  row->addWidget(pane);
  row->addSpacing(kExportPreviewGap);
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);
  column->addWidget(text(QStringLiteral("Ready to send"), stepTitleStyle(), content));
  column->addSpacing(kExportTitleGap);
  column->addWidget(text(QStringLiteral("File name"), AppText::fieldLabel(), content));
  column->addSpacing(kFileNameLabelGap);
  PremiumTextBoxProps name;
  // Bound to the flow's own text, so the save started from the header uses what is typed here.
  name.controller = &flow_.fileName();
  name.maxLines = 1;
  // The ending is shown beside the field and is not part of the typed text.
  auto* suffix = text(QStringLiteral(".pdf"), AppText::caption(), nullptr);
  suffix->setContentsMargins(0, 0, kSuffixPad, 0);
  name.suffix = suffix;
  auto* field = new PremiumTextBox(name, content);
  field->setObjectName(QStringLiteral("fileName"));
  column->addWidget(field);
  // This box appears only when the flow has a saved path, so the path can be read without further
  // checks inside it.
  if (flow_.savedPath()) {
    column->addSpacing(kSavedGap);
    auto* saved = new PaintedBox(
        {Qt::transparent, withOpacity(AppColors::success(), kSavedBorderOpacity), 1, kSavedRadius}, content);
    saved->setObjectName(QStringLiteral("saved"));
    auto* inner = new QVBoxLayout(saved);
    inner->setContentsMargins(kSavedPadding);
    inner->setSpacing(0);
    auto* line = new QWidget(saved);
    auto* lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    auto* check = new QLabel(line);
    check->setPixmap(iconPixmap(Icons::checkMark, kSavedIconSize, AppColors::success(), shownIn_->devicePixelRatioF()));
    lineRow->addWidget(check, 0, Qt::AlignTop);
    lineRow->addSpacing(kSavedIconGap);
    auto* where =
        text(QStringLiteral("Saved to ") + *flow_.savedPath(), kSavedPath.withColor(AppColors::textPrimary()), line);
    where->setMaxLines(2);
    lineRow->addWidget(where, 1);
    inner->addWidget(line);
    inner->addSpacing(kSavedButtonsGap);
    auto* buttons = new QWidget(saved);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(kSavedButtonGap);
    // Both buttons capture this copy, so they keep pointing to the file named above them even if
    // the flow's path is replaced.
    QString path = *flow_.savedPath();
    buttonRow->addWidget(new PremiumButton(
        {[this, path] { flow_.services().open(path); }, QStringLiteral("Open"), 0, PremiumButtonVariant::secondary},
        buttons));
    buttonRow->addWidget(new PremiumButton({[this, path] { flow_.services().reveal(path); },
                                            QStringLiteral("Show in folder"), 0, PremiumButtonVariant::secondary},
                                           buttons));
    // Pushes the two buttons to the left, where they keep their natural width.
    buttonRow->addStretch(1);
    inner->addWidget(buttons);
    column->addWidget(saved);
  }
  column->addSpacing(kAgainGap);
  auto* again = new PremiumButton(
      {[this] { flow_.anotherJob(); }, QStringLiteral("Tailor for another job"), 0, PremiumButtonVariant::secondary},
      content);
  again->setObjectName(QStringLiteral("anotherJob"));
  // The alignment stops the column from stretching the button to its full width.
  column->addWidget(again, 0, Qt::AlignLeft);
  row->addWidget(scrolling(content, view), 1);
  return view;
}
