/*
 * Runs the report dialog from reading the sync setting to sending the message. The card is rebuilt
 * whenever loading_, sending_ or error_ changes, and these fields decide which buttons work and
 * which texts appear. The text box alone outlives the rebuilds. Sending uploads the session first
 * when sync is off, then submits the message and closes the dialog with true; a failure leaves it
 * open for another try.
 */
#include "components/post_sessions/report_dialog.h"

#include "components/post_sessions/history_services.h"
#include "components/post_sessions/history_style.h"
#include "components/ui/dialog_error.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "object_store.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QVBoxLayout>

// With no uid and the id "s1" the path line reads "Firestore path: Users/null/Sessions/s1", so a
// report can be composed even when either is missing.
QString sessionReportMessage(const Session& session, const std::optional<QString>& uid, const QString& description) {
  QStringList lines{QStringLiteral("Session report"),
                    QStringLiteral("Firestore path: Users/") + uid.value_or(QStringLiteral("null")) +
                        QStringLiteral("/Sessions/") + session.id.value_or(QStringLiteral("null")),
                    QStringLiteral("title: ") + session.title.value_or(QStringLiteral("Untitled Session"))};
  // The extra newline adds to the one from the join, which makes the blank line before the
  // description.
  if (!description.isEmpty()) lines << QStringLiteral("\n") + description;
  return lines.join(QLatin1Char('\n'));
}

QCoro::Task<std::optional<bool>> ReportDialog::show(QWidget* context, Session session) {
  return showAppDialog<bool>(context,
                             [session](DialogRoute& route) -> QWidget* { return new ReportDialog(session, route); });
}

ReportDialog::ReportDialog(Session session, DialogRoute& route)
    : AppDialog(AppDialogProps{}), session_(std::move(session)), route_(&route) {
  PremiumTextBoxProps bp;
  bp.controller = &description_;
  bp.placeholder = QStringLiteral("What went wrong (optional)");
  bp.keyboardType = KeyboardType::multiline;
  bp.maxLines = history_style::kReportLines;
  bp.minLines = history_style::kReportLines;
  bp.padding = history_style::kReportPadding;
  // The box must exist before the first rebuildCard(), which places it in the layout.
  box_ = new PremiumTextBox(bp);
  rebuildCard();
  engine::spawn(loadSyncSetting(), "report sync setting");
}

// The box listens to the description, so it goes first.
ReportDialog::~ReportDialog() { delete box_; }

void ReportDialog::close(bool result) {
  // route_ turns null once the route is destroyed, so a late close does nothing.
  if (route_) route_->pop(result);
}

void ReportDialog::rebuildCard() {
  const AppPalette& pal = AppColors::active();
  AppDialogProps p;
  p.title = QStringLiteral("Report session");
  p.message = QStringLiteral(
      "Ran into a bad answer or something broken? This goes straight to the team, tagged with this session.");
  p.width = history_style::kReportWidth;
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Cleared first so that note() is empty while the setting is still loading, matching what the
  // card shows.
  note_.clear();
  if (!loading_) {
    note_ = syncEnabled_
                ? QStringLiteral("Transcript sync is on, so this session's transcript is already in your account.")
                : QStringLiteral(
                      "Transcript sync is off. Sending this report uploads this session's transcript to your "
                      "account so it can be reviewed.");
    col->addSpacing(history_style::kReportNoteGap);
    col->addWidget(new TextView(note_, history_style::kFootnote.withColor(pal.textSecondary)));
  }
  if (error_) {
    col->addSpacing(history_style::kReportErrorGap);
    col->addWidget(new DialogError(*error_));
  }
  p.body = body;
  // The button callbacks hold a guarded pointer, so one that fires after the dialog is gone does
  // nothing.
  QPointer<ReportDialog> self(this);
  // An empty callback while sending leaves Cancel without an action; the close handler below is
  // left unset for the same period.
  cancel_ = new PremiumButton({.onPressed = sending_ ? std::function<void()>() : [self] {
                                 if (self) self->close(false);
                               },
                               .label = QStringLiteral("Cancel"),
                               .variant = PremiumButtonVariant::secondary});
  send_ = new PremiumButton(
      {.onPressed = loading_ ? std::function<void()>() : [self] {
                          if (self) engine::spawn(self->send(), "send report");
                        },
       .label = QStringLiteral("Send report"),
       .variant = PremiumButtonVariant::primary,
       .loading = sending_});
  p.actions = {cancel_, send_};
  if (!sending_)
    p.onClose = [self] {
      if (self) self->close(false);
    };
  // The box is kept across rebuilds so the description and its focus survive.
  box_->setParent(nullptr);
  // Index 0 puts the box above the note and the error, which were added to the column earlier.
  col->insertWidget(0, box_);
  rebuild(std::move(p));
}

// Reads the stored setting once, then enables sending. No database, no settings record and a
// failed read all count as sync off, so the report will then upload the transcript.
QCoro::Task<void> ReportDialog::loadSyncSetting() {
  auto alive = engine::watch(this);
  bool enabled = false;
  if (ObjectDatabase db = currentDatabase()) {
    try {
      auto task = appSettings(db).get(0);
      std::optional<AppSettings> settings = co_await std::move(task);
      enabled = settings && settings->syncEnabled;
    } catch (...) {
    }
  }
  // The dialog may have been closed during the read; its members must not be touched after that.
  if (!alive) co_return;
  syncEnabled_ = enabled;
  loading_ = false;
  rebuildCard();
}

QCoro::Task<void> ReportDialog::send() {
  // Guards against a second send while one is running, and against sending before it is known
  // whether an upload is needed.
  if (sending_ || loading_) co_return;
  auto alive = engine::watch(this);
  // Checked before sending_ is set, so a missing token shows its message and leaves the button
  // usable.
  const std::optional<QString> token = historyServices().account.proxyToken();
  if (!token) {
    error_ = QStringLiteral("Not signed in. Try again in a moment.");
    rebuildCard();
    co_return;
  }
  sending_ = true;
  error_.reset();
  rebuildCard();
  // Copies live in the coroutine itself, so the upload and the message can finish even if the
  // dialog is destroyed while waiting.
  const Session session = session_;
  const bool syncOn = syncEnabled_;
  const QString description = description_.text().trimmed();
  try {
    if (!syncOn) {
      auto upload = historyServices().syncSessionOnFinish(session, true);
      // Awaited before the submission: if the upload throws, no report is sent and the catch block
      // shows the error.
      co_await std::move(upload);
    }
    const QString message = sessionReportMessage(session, historyServices().account.uid(), description);
    auto submit = historyServices().submitFeedback(*token, message);
    co_await std::move(submit);
    // Only the dialog's own state depends on it still being there; the report has already gone
    // out.
    if (alive) close(true);
  } catch (...) {
    if (alive) {
      // Reset before the rebuild so that Cancel, close and Send work again; the description is
      // still in the box. A retry starts from the top and repeats the upload when sync is off.
      sending_ = false;
      error_ = QStringLiteral("Couldn't send report: ") +
               QString::fromStdString(engine::describeException(std::current_exception()));
      rebuildCard();
    }
  }
}
