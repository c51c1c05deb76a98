/*
 * Lets the user write a message and sends it to the team. submit checks the text and the token,
 * marks the section as sending and starts runSubmit, which waits for the service and reports the
 * outcome in a bar. sending_ ties the two together: it is set before the coroutine starts and
 * cleared at its end, blocks a second send meanwhile and drives the button's loading state through
 * render. The text is cleared only after a success, so a failed message can be sent again.
 */
#include "components/settings/feedback_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/info_bar.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "native/api.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace look = settings_style::feedback;

namespace {
// Rethrows the stored exception to get its type back. `e` must not be null, which runSubmit
// ensures by testing it first.
QString failureText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const native::CoreFailure& x) {
    return x.toString();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("Unknown failure");
  }
}
}  // namespace

FeedbackSection::FeedbackSection(QWidget* parent)
    : SettingsSection(QStringLiteral("Contact Support"), QStringLiteral("Get in touch with the team"), nullptr,
                      parent) {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(look::kGap);
  col->addWidget(plainText(QStringLiteral("Bug reports, feature requests, anything that felt off -- goes straight to "
                                          "the team, tagged with your account so we can follow up if we need to."),
                           look::kLeadSize, AppColors::textSecondary()));
  box_ = new PremiumTextBox({.controller = &message_,
                             .placeholder = QStringLiteral("What happened, or what would help..."),
                             .keyboardType = KeyboardType::multiline,
                             .maxLines = look::kMessageLines,
                             .minLines = look::kMessageLines});
  col->addWidget(box_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  send_ = new PremiumButton({.label = QStringLiteral("Send")});
  row->addWidget(send_);
  col->addLayout(row);
  setBody(scrollingBody(content));
  // The button was created without a click handler; render supplies it.
  render();
}

// The box goes before the controller it edits.
FeedbackSection::~FeedbackSection() { delete box_; }

void FeedbackSection::render() {
  send_->rebuild({.onPressed = [this] { submit(); }, .label = QStringLiteral("Send"), .loading = sending_});
}

void FeedbackSection::submit() {
  if (sending_) return;
  const QString text = message_.text().trimmed();
  // The text is already trimmed, so a message of spaces alone is dropped without a notice.
  if (text.isEmpty()) return;
  // The token is read at each attempt, so signing in later is enough to make the next one work.
  // The typed text stays in the box.
  const std::optional<QString> token = settingsServices().account.proxyToken();
  if (!token) {
    showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Not sent"),
                QStringLiteral("Not signed in to the proxy -- try again shortly."), kSettingsBarMs);
    return;
  }
  sending_ = true;
  render();
  engine::spawn(runSubmit(text, *token), "feedback");
}

// Both strings are taken by value so that they live in the coroutine across the wait.
QCoro::Task<void> FeedbackSection::runSubmit(QString text, QString token) {
  auto alive = engine::watch(this);
  std::exception_ptr failure;
  try {
    auto sending = settingsServices().submitFeedback(token, text);
    co_await std::move(sending);
  } catch (...) {
    // Only stored here, so the alive check comes before any use of the widget on both paths.
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Not sent"), failureText(failure), kSettingsBarMs);
  } else {
    message_.setText(QString());
    showInfoBar(this, InfoBarSeverity::success, QStringLiteral("Thanks"),
                QStringLiteral("Your feedback is on its way to the team."), kSettingsBarMs);
  }
  sending_ = false;
  render();
}
