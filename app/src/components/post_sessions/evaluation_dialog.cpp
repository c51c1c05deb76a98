/*
 * Shows a dialog whose card is a failed lookup with a retry, an offer to run a review, or a note
 * that there is too little to review. The card is drawn by rebuildCard() from busy_, failed_,
 * error_, unavailable_ and props_, so a change to one of those flags shows up after the next call
 * to it. The buttons spawn runOffer() or runRetry(), which set busy_, redraw, await a callback
 * from props_, and then close with true or redraw with the outcome.
 */
#include "components/post_sessions/evaluation_dialog.h"

#include "components/post_sessions/history_style.h"
#include "components/post_sessions/history_widgets.h"
#include "components/ui/dialog_close_button.h"
#include "components/ui/dialog_error.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

using namespace history_style;

// The dot sits in a host aligned to the top, with a small drop above it, so it stays beside the
// first line when the text wraps.
QWidget* point(const QString& text, const AppPalette& pal) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, kPointGap);
  row->setSpacing(0);
  auto* dotHost = new QWidget;
  auto* dl = new QVBoxLayout(dotHost);
  dl->setContentsMargins(0, kPointDotDrop, 0, 0);
  dl->addWidget(new DotView(kPointDotSize, pal.textTertiary));
  dl->addStretch(1);
  row->addWidget(dotHost, 0, Qt::AlignTop);
  row->addSpacing(kPointDotGap);
  row->addWidget(new TextView(text, kPointText.withColor(pal.textSecondary)), 1);
  return w;
}

TextView* footnote(const QString& text, const AppPalette& pal) {
  return new TextView(text, kFootnote.withColor(pal.textMuted));
}

}  // namespace

// The lambda holds its own copy of props, so the factory doesn't depend on this call's parameter
// still being there.
QCoro::Task<std::optional<bool>> EvaluationDialog::show(QWidget* context, Props props) {
  return showAppDialog<bool>(context,
                             [props](DialogRoute& route) -> QWidget* { return new EvaluationDialog(props, route); });
}

// unavailable_ is read from props_ because props has been moved from by then; this needs props_ to
// be declared before unavailable_. The base gets empty dialog props, and rebuildCard() supplies
// the real ones.
EvaluationDialog::EvaluationDialog(Props props, DialogRoute& route)
    : AppDialog(AppDialogProps{}), props_(std::move(props)), route_(&route), unavailable_(props_.unavailable) {
  rebuildCard();
}

// A failed lookup outranks canEvaluate: while it is unknown whether a review exists, none is
// offered.
EvaluationDialog::Mode EvaluationDialog::mode() const {
  if (unavailable_) return Mode::lookupFailed;
  return props_.canEvaluate ? Mode::offer : Mode::tooLittle;
}

void EvaluationDialog::close(bool result) {
  if (route_) route_->pop(result);
}

void EvaluationDialog::rebuildCard() {
  const AppPalette& pal = AppColors::active();
  AppDialogProps p;
  p.width = kEvaluationWidth;
  // While a request runs, the card gets no close handler, so close(false) can't be called from it
  // midway.
  if (!busy_) p.onClose = [this] { close(false); };
  // The tooLittle card has no button, so without this reset action_ would still point at the
  // button of an earlier card.
  action_ = nullptr;
  // The click handlers hold a QPointer, which turns null when the dialog is destroyed, so a late
  // click does nothing.
  QPointer<EvaluationDialog> self(this);
  switch (mode()) {
    case Mode::lookupFailed:
      p.title = QStringLiteral("Couldn't check for a review");
      p.message = QStringLiteral(
          "The lookup failed, and this session may already have been reviewed. Nothing new was started.");
      action_ = new PremiumButton({.onPressed =
                                       [self] {
                                         if (self) engine::spawn(self->runRetry(), "check review");
                                       },
                                   .label = QStringLiteral("Check again"),
                                   .variant = PremiumButtonVariant::secondary,
                                   .loading = busy_});
      p.actions = {action_};
      break;
    case Mode::offer: {
      p.title = QStringLiteral("How did this one go?");
      p.message = QStringLiteral(
          "A written review of the session: what came across well, what to work on, and the moments that show it.");
      auto* body = new QWidget;
      auto* col = new QVBoxLayout(body);
      col->setContentsMargins(0, 0, 0, 0);
      col->setSpacing(0);
      col->addWidget(point(QStringLiteral("Scored one to five across five dimensions."), pal));
      col->addWidget(point(QStringLiteral("Strengths, missed openings, and what to do next time."), pal));
      col->addWidget(point(QStringLiteral("Every point cited to a moment you can jump to."), pal));
      col->addSpacing(kFootnoteGap);
      col->addWidget(
          footnote(QStringLiteral("Your transcript is sent to your account for the review, and the result is "
                                  "stored there and quotes the session back."),
                   pal));
      if (error_) {
        col->addSpacing(kErrorGap);
        col->addWidget(new DialogError(*error_));
      }
      p.body = body;
      action_ =
          new PremiumButton({.onPressed =
                                 [self] {
                                   if (self) engine::spawn(self->runOffer(), "run review");
                                 },
                             .label = failed_ ? QStringLiteral("Try again") : QStringLiteral("Review this session"),
                             .variant = PremiumButtonVariant::primary,
                             .loading = busy_});
      p.actions = {action_};
      p.footer = new TextView(busy_ ? QStringLiteral("Reading the transcript") : QStringLiteral("Takes up to a minute"),
                              kDialogFooter.withColor(pal.textMuted));
      break;
    }
    case Mode::tooLittle:
      p.title = QStringLiteral("Not enough to review");
      // The 8 is fixed text; the choice of this card rests on props_.canEvaluate, so the two have
      // to be changed together.
      p.message = QStringLiteral(
          "There is too little of your own side of this conversation to assess. A review needs at least 8 of your "
          "turns.");
      p.body =
          footnote(QStringLiteral("The review scores how you answered, so there is nothing to grade in a session you "
                                  "barely spoke in."),
                   pal);
      break;
  }
  rebuild(std::move(p));
}

QCoro::Task<void> EvaluationDialog::runOffer() {
  // Nothing suspends between this test and setting busy_, so a second press on the same thread
  // can't start a second run.
  if (busy_) co_return;
  // Taken before the await because the dialog may be destroyed during it; after a failed check no
  // member may be touched.
  auto alive = engine::watch(this);
  busy_ = true;
  failed_ = false;
  error_.reset();
  rebuildCard();
  auto task = props_.run();
  const std::optional<QString> result = co_await std::move(task);
  if (!alive) co_return;
  // An empty result means success and a value is the error text, which the offer card then shows
  // with the label "Try again".
  if (!result) {
    close(true);
    co_return;
  }
  busy_ = false;
  failed_ = true;
  error_ = *result;
  rebuildCard();
}

QCoro::Task<void> EvaluationDialog::runRetry() {
  if (busy_) co_return;
  auto alive = engine::watch(this);
  busy_ = true;
  rebuildCard();
  auto task = props_.retry();
  const ReviewLookup result = co_await std::move(task);
  if (!alive) co_return;
  if (result == ReviewLookup::found) {
    close(true);
    co_return;
  }
  busy_ = false;
  // If the lookup failed again, the same card returns. Otherwise no review was found, and mode()
  // moves on to the offer or the tooLittle card.
  unavailable_ = result == ReviewLookup::unavailable;
  rebuildCard();
}
