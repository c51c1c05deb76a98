/*
 * Decides whether a session may start with the microphone, and asks the user for help when access
 * is refused. promptIfNeeded() reads the state, requests access if it was not yet decided, checks
 * again, and opens the dialog only if access is still refused. The dialog's recheck button runs
 * the same isAllowed() test and closes the dialog with true once it passes. Where the platform
 * gives no answer, access counts as allowed.
 */
#include "microphone_access.h"

#include "platform_permissions.h"

#include "components/ui/dialog_error.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "engine/lifetime.h"
#include "engine/task.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Microphone access needed");
// The system here has no privacy pane: what blocks the microphone is the sound server.
const QString kMessage = QStringLiteral(
    "Your sound server is refusing microphone access for Vantrelle, so nothing you say can be transcribed. "
    "Turn it on in your sound settings:");
const QString kSteps[] = {
    QStringLiteral("Open System Settings below."),
    QStringLiteral("Check that the sound server lets Vantrelle in and a microphone is switched on."),
    QStringLiteral("Come back here and choose I've turned it on."),
};
const QString kStillOff = QStringLiteral(
    "Microphone access still shows as off. Check that the sound server accepts Vantrelle and a "
    "microphone is connected.");

// The small round number badge of a step.
class StepBadge : public QWidget {
 public:
  explicit StepBadge(int number, QWidget* parent = nullptr) : QWidget(parent), number_(number) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(AppColors::accent(), 0.16));
    p.drawEllipse(QRectF(rect()));
    p.setPen(AppColors::accentBright());
    p.setFont(TextStyle{.size = 11.5, .weight = 600}.font());
    p.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

// The badge is aligned to the top so that it stays beside the first line when the text wraps; the
// label takes the remaining width. The row has no parent until the caller adds it to a layout.
QWidget* stepRow(int number, const QString& text) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new StepBadge(number), 0, Qt::AlignTop);
  auto* label = new TextView(text, defaultTextStyle().withColor(AppColors::textPrimary()));
  layout->addWidget(label, 1);
  return row;
}

}  // namespace

// Looks for a refusal, not for a grant: only "denied" and "restricted" give false. An undecided,
// unknown or missing state gives true, as an empty optional equals neither string.
QCoro::Task<bool> MicrophoneAccess::isAllowed() {
  auto asking = PlatformPermissions::call("checkPermissions");
  const PermissionsReply reply = co_await std::move(asking);
  if (reply.outcome != PermissionsReply::Outcome::answered) co_return true;
  const std::optional<std::string> state = reply.text("microphone");
  co_return !(state == "denied" || state == "restricted");
}

QCoro::Task<void> MicrophoneAccess::openSettings() {
  auto opening = PlatformPermissions::openPrivacySettings(QStringLiteral("microphone"));
  co_await std::move(opening);
}

QCoro::Task<bool> MicrophoneAccess::promptIfNeeded(QWidget* context) {
  // The context widget may be destroyed during any of the waits below, so it is watched from the
  // start and tested before the dialog uses it.
  auto alive = engine::watch(context);
  auto asking = PlatformPermissions::call("checkPermissions");
  const PermissionsReply reply = co_await std::move(asking);
  // A state that cannot be learned does not block the start.
  if (reply.outcome != PermissionsReply::Outcome::answered) co_return true;
  const std::optional<std::string> state = reply.text("microphone");
  if (state == "authorized") co_return true;
  if (state == "notDetermined") {
    auto requesting = PlatformPermissions::call("requestMicrophone");
    const PermissionsReply granted = co_await std::move(requesting);
    if (granted.outcome != PermissionsReply::Outcome::answered) co_return true;
    // get() gives a pointer, tested before use, so a reply that holds no bool is treated like a
    // refusal and goes on to the second check.
    const bool* flag = granted.value.get<bool>();
    if (flag && *flag) co_return true;
  }
  // The state is read afresh because the request may have changed it. A request that was turned
  // down but left the state undecided still passes here.
  auto checking = isAllowed();
  const bool allowed = co_await std::move(checking);
  if (allowed) co_return true;
  // With the context gone there is nothing to show the dialog on, and the start is refused.
  if (!alive) co_return false;
  auto showing = showAppDialog<bool>(
      context, [](DialogRoute& route) -> QWidget* { return new MicrophonePermissionDialog(route); });
  const std::optional<bool> answer = co_await std::move(showing);
  // A dialog that ends without a result counts as no.
  co_return answer.value_or(false);
}

MicrophonePermissionDialog::MicrophonePermissionDialog(DialogRoute& route, QWidget* parent)
    : AppDialog({.title = kTitle, .message = kMessage, .width = 480}, parent), route_(&route) {
  body_ = new QWidget;
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // The bound must match the length of kSteps; badges count from 1.
  for (int i = 0; i < 3; ++i) column->addWidget(stepRow(i + 1, kSteps[i]));
  error_ = new DialogError({});
  column->addSpacing(4);
  column->addWidget(error_);
  settings_ = new PremiumButton({});
  recheck_ = new PremiumButton({});
  render();
}

// Writes the whole dialog anew from checking_ and errorText_, so each change to either must be
// followed by a call. The constructor calls it last because it needs the error box and both
// buttons to exist.
void MicrophonePermissionDialog::render() {
  QPointer<DialogRoute> route = route_;
  settings_->rebuild({.onPressed = [] { engine::spawn(MicrophoneAccess::openSettings(), "microphone settings"); },
                      .label = QStringLiteral("Open System Settings"),
                      .icon = Icons::settings,
                      .variant = PremiumButtonVariant::secondary});
  recheck_->rebuild({.onPressed = [this] { recheck(); },
                     .label = QStringLiteral("I've turned it on"),
                     .variant = PremiumButtonVariant::primary,
                     .loading = checking_});
  error_->rebuild(errorText_.value_or(QString()));
  error_->setVisible(errorText_.has_value());
  rebuild({.title = kTitle,
           .message = kMessage,
           .body = body_,
           .actions = {settings_, recheck_},
           .onClose =
               [route] {
                 // The callback holds its own guarded pointer, so closing after the route has gone
                 // does nothing.
                 if (route) route->pop(false);
               },
           .width = 480});
}

// The guard ignores further presses while a check runs. It works because a QCoro task starts at
// once: checking_ is set before runRecheck() first waits.
void MicrophonePermissionDialog::recheck() {
  if (checking_) return;
  engine::spawn(runRecheck(), "microphone re-check");
}

QCoro::Task<void> MicrophonePermissionDialog::runRecheck() {
  auto alive = engine::watch(this);
  checking_ = true;
  errorText_.reset();
  // Shows the loading button and clears the old error before the wait.
  render();
  auto asking = MicrophoneAccess::isAllowed();
  const bool allowed = co_await std::move(asking);
  // The user may have closed the dialog during the check. alive is tested first, since route_ is a
  // member and may be read only while the dialog exists; an inactive route must not be popped
  // again.
  if (!alive || !route_ || !route_->isActive()) co_return;
  if (allowed) {
    // Popping may end the dialog, so no member is touched afterwards.
    route_->pop(true);
    co_return;
  }
  // Cleared before render() so that the button leaves its loading state and can be pressed again.
  checking_ = false;
  errorText_ = kStillOff;
  render();
}
