/*
 * Edits one resume's projects text in a dialog and stores it on Save. The text lives in text_ and
 * the box that edits it is made once, while the card around it is built again by rebuildCard()
 * whenever a save fails, to show the error. save() runs as a spawned coroutine and closes the
 * dialog only on success; Cancel and the card's own close go straight to close(). All ways out pop
 * the route with false, so show() ignores the result.
 */
#include "components/home/resume_projects_dialog.h"

#include "components/home/home_style.h"
#include "components/resume/save_resume_projects.h"
#include "components/ui/dialog_error.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QTimer>
#include <QVBoxLayout>

QCoro::Task<void> ResumeProjectsDialog::show(QWidget* context, ObjectDatabase db, CachedResume resume) {
  auto showing = showAppDialog<bool>(
      context, [db, resume](DialogRoute& route) -> QWidget* { return new ResumeProjectsDialog(db, resume, route); });
  co_await std::move(showing);
}

ResumeProjectsDialog::ResumeProjectsDialog(ObjectDatabase db, CachedResume resume, DialogRoute& route)
    : AppDialog(AppDialogProps{}),
      db_(std::move(db)),
      resume_(std::move(resume)),
      route_(&route),
      text_(resume_.projects.value_or(QString())) {
  // The base starts with empty props because the card needs box_, which has to exist before
  // rebuildCard() runs. text_ can read resume_ in the initialiser list only because resume_ is
  // declared before it.
  PremiumTextBoxProps bp;
  bp.controller = &text_;
  bp.placeholder = QStringLiteral(
      "For each project: what it was for, what you built yourself, the stack, and any real numbers.\n\n"
      "e.g. Risk dashboard at Acme (2025). Replaced nightly Excel reports with a Spring Boot service and a React "
      "dashboard that refreshes every 15 minutes. I built the aggregation service. Report prep went from 3 hours a "
      "day to 10 minutes.");
  bp.keyboardType = KeyboardType::multiline;
  bp.minLines = home_style::kProjectsMinLines;
  bp.maxLines = home_style::kProjectsMaxLines;
  bp.maxLength = kMaxLength;
  bp.padding = home_style::kProjectsPadding;
  box_ = new PremiumTextBox(bp);
  rebuildCard();
}

// The box listens to the text, so it goes first.
ResumeProjectsDialog::~ResumeProjectsDialog() { delete box_; }

void ResumeProjectsDialog::showEvent(QShowEvent* e) {
  AppDialog::showEvent(e);
  // A dialog can be shown more than once; only the first time moves the focus, so a later show
  // does not take it from a button.
  if (focused_) return;
  focused_ = true;
  // After the first frame.
  QTimer::singleShot(0, this, [this] { box_->editor()->setFocus(Qt::OtherFocusReason); });
}

void ResumeProjectsDialog::close() {
  // route_ is a QPointer, so closing after the route has been destroyed does nothing.
  if (route_) route_->pop(false);
}

// Runs once from the constructor and again after each failed save. Each run makes new buttons and
// overwrites save_ and cancel_, so ask the accessors again instead of keeping the pointers.
void ResumeProjectsDialog::rebuildCard() {
  AppDialogProps p;
  p.title = QStringLiteral("Recent projects");
  p.message = QStringLiteral(
      "What you built lately, in your own words. The copilot uses it as fact when a question is about your projects, "
      "the same as your resume.");
  p.width = home_style::kProjectsWidth;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The box is kept across rebuilds so the text and its focus survive.
  box_->setParent(nullptr);
  col->addWidget(box_);
  if (error_) {
    col->addSpacing(home_style::kProjectsErrorGap);
    col->addWidget(new DialogError(*error_));
  }
  p.body = body;
  // The callbacks hold a guarded pointer, so a press that arrives after the dialog is gone is
  // ignored.
  QPointer<ResumeProjectsDialog> self(this);
  cancel_ = new PremiumButton({.onPressed =
                                   [self] {
                                     if (self) self->close();
                                   },
                               .label = QStringLiteral("Cancel"),
                               .variant = PremiumButtonVariant::secondary});
  save_ = new PremiumButton({.onPressed =
                                 [self] {
                                   if (self) engine::spawn(self->save(), "recent projects save");
                                 },
                             .label = QStringLiteral("Save"),
                             .variant = PremiumButtonVariant::primary});
  p.actions = {cancel_, save_};
  p.onClose = [self] {
    if (self) self->close();
  };
  rebuild(std::move(p));
}

QCoro::Task<void> ResumeProjectsDialog::save() {
  auto alive = engine::watch(this);
  // The coroutine works on its own copies, since the dialog and its members may be destroyed while
  // the save is waiting. Typing during the save does not change what is stored.
  const ObjectDatabase db = db_;
  const CachedResume resume = resume_;
  const QString text = text_.text();
  std::optional<CachedResume> saved;
  QString failure;
  try {
    auto saving = saveResumeProjects(db, resume, text);
    saved = co_await std::move(saving);
  } catch (...) {
    failure = QString::fromStdString(engine::describeException(std::current_exception()));
  }
  // No member may be touched past this point unless the dialog still exists; the save itself has
  // finished either way.
  if (!alive) co_return;
  if (!saved) {
    // The dialog stays open with what was typed, so the user can try again.
    error_ = QStringLiteral("Couldn't save your recent projects: ") + failure;
    rebuildCard();
    co_return;
  }
  // Keeps the stored version of the resume, not the one the dialog was opened with.
  resume_ = *saved;
  error_.reset();
  close();
}
