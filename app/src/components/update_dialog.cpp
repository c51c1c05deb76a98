/*
 * Builds the update card and carries out its download. The constructor puts together the message,
 * the optional notes and the buttons, and a required update gets neither "Later" nor a close
 * callback. Pressing "Download" goes through install(), which lets one run start and spawns a
 * coroutine that checks the address, hands it to the shell and pops the route. The route is held
 * weakly throughout, so each pop first tests that it still exists.
 */
#include "components/update_dialog.h"

#include "components/page_style.h"
#include "components/ui/app_dialog.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "shell_open.h"
#include "theme.h"

#include "build_config.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QDebug>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// The category starts at warning level, so the info lines below stay silent unless logging rules
// turn them on, while a refused address is logged by default.
Q_LOGGING_CATEGORY(lcUpdate, "vantrelle.update", QtWarningMsg)

bool isOpenableDownloadUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  // QUrl lowercases the scheme, so "HTTPS:" passes too. The host test is separate because an
  // address such as "https:setup" parses with a scheme but names no server.
  return u.isValid() && !u.isRelative() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

namespace {

QString dialogMessage(const native::UpdateInfo& info) {
  const QString mine = QString::fromLatin1(build_config::kVersion);
  if (info.required)
    return QStringLiteral("This version of Vantrelle (") + mine +
           QStringLiteral(") is no longer supported. Install version ") + info.version +
           QStringLiteral(" to keep using it.");
  // The macOS wording asked for a drag into Applications; here the download page says how to install.
  return QStringLiteral("Version ") + info.version + QStringLiteral(" is out. You are on ") + mine +
         QStringLiteral(
             ". Download it from the page that opens, quit Vantrelle, then install the new version in place of this "
             "one.");
}

QWidget* notesBody(const QString& notes) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(page_style::kUpdateNotesGap);
  column->addWidget(new TextView(QStringLiteral("WHAT'S NEW"), AppText::eyebrow()));
  auto* text = new QLabel(notes);
  text->setObjectName(QStringLiteral("UpdateNotes"));
  // Plain text keeps QLabel from detecting markup in the notes and rendering it; a "<b>" shows as
  // typed.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  // Selectable, with the standard copy menu.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFont(AppText::caption().font());
  QPalette pal = text->palette();
  pal.setColor(QPalette::WindowText, AppColors::textSecondary());
  text->setPalette(pal);
  column->addWidget(text);
  return body;
}

}  // namespace

UpdateDialog::UpdateDialog(native::UpdateInfo info, DialogRoute& route, QWidget* parent)
    : QWidget(parent), info_(std::move(info)), route_(&route) {
  setObjectName(QStringLiteral("UpdateDialog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  std::vector<QWidget*> actions;
  if (!info_.required) {
    // The lambda captures its own weak pointer by value, so a press after the route is gone does
    // nothing.
    QPointer<DialogRoute> r(route_);
    actions.push_back(new PremiumButton({.onPressed =
                                             [r] {
                                               if (r) r->pop();
                                             },
                                         .label = QStringLiteral("Later"),
                                         .variant = PremiumButtonVariant::secondary}));
  }
  // "Download" must stay the last action: the timer below finds it with back(). It is added in
  // both cases, so the list is never empty.
  actions.push_back(new PremiumButton({.onPressed = [this] { install(); }, .label = QStringLiteral("Download")}));
  std::function<void()> onClose;
  if (!info_.required) {
    QPointer<DialogRoute> r(route_);
    onClose = [r] {
      if (r) r->pop();
    };
  }
  card_ =
      new AppDialog({.title = info_.required ? QStringLiteral("Update required") : QStringLiteral("Update available"),
                     .message = dialogMessage(info_),
                     // An exact test: notes of a single space still get their section.
                     .body = info_.notes.isEmpty() ? nullptr : notesBody(info_.notes),
                     .actions = std::move(actions),
                     .onClose = std::move(onClose),
                     .width = page_style::kUpdateWidth});
  layout->addWidget(card_);
  // Passing this as the context cancels the timer if the dialog is destroyed first, so card_ is
  // not read afterwards.
  QTimer::singleShot(page_style::kUpdateSettledMs, this, [this] {
    QWidget* download = card_->props().actions.back();
    // Gives the button's centre in window coordinates: a 100 by 40 button at (300, 200) logs
    // 349,219, as QRect rounds its centre down.
    const QPoint c = download->mapTo(download->window(), download->rect().center());
    qCInfo(lcUpdate).noquote() << QStringLiteral("update dialog shown required=%1 download=%2,%3")
                                      .arg(info_.required ? 1 : 0)
                                      .arg(c.x())
                                      .arg(c.y());
  });
}

void UpdateDialog::install() {
  if (installing_) return;
  // Set before the spawn so that a second click cannot open the page twice. It is not reset, since
  // the run ends by closing the dialog.
  installing_ = true;
  engine::spawn(runInstall(), "update download");
}

QCoro::Task<void> UpdateDialog::runInstall() {
  // Taken before the first suspension, because the dialog may be destroyed while the shell call is
  // awaited.
  auto alive = engine::watch(this);
  if (isOpenableDownloadUrl(info_.url)) {
    try {
      auto opening = openWithShell(info_.url);
      co_await std::move(opening);
    } catch (...) {
      // Whether a browser opened is not looked at: the dialog closes either way.
    }
  } else {
    // Logs at most 200 characters, so an overlong address cannot flood the log.
    qCWarning(lcUpdate).noquote() << "Update download refused: not an https address:" << info_.url.left(200);
  }
  // Must come before any member is touched: after the await, this may be dangling.
  if (!alive) co_return;
  if (route_) route_->pop();
  qCInfo(lcUpdate) << "update dialog closed";
}
