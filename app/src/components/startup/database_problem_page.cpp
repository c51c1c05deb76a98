/*
 * Shows a page for a database that would not open and turns its button presses into a result that
 * a coroutine can await. In askAboutDatabaseProblem the button handlers put a Choice into a
 * stream, and the coroutine takes one choice at a time from it. Retry ends the wait without a
 * path; moving aside marks the page busy, awaits the move and ends with the new path, or shows the
 * failure text and waits for the next press. The handlers and the busy flag reach the buttons
 * through rebuildButtons, so it has to run after either of them changes.
 */
#include "components/startup/database_problem_page.h"

#include "components/startup/startup_style.h"
#include "components/page_surface.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "main_window_ops.h"
#include "theme.h"

#include <engine/stream.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

DatabaseProblemPage::DatabaseProblemPage(DatabaseProblem problem, Actions actions, QWidget* parent)
    : QWidget(parent), problem_(std::move(problem)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("DatabaseProblemPage"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(startup_style::kPageMargins);
  // The stretch of 1 here and of 2 at the end place the text above the middle: with 300 px to
  // spare, 100 go above it and 200 below.
  outer->addStretch(1);

  auto* column = new QVBoxLayout();
  column->setSpacing(startup_style::kSpacing);
  auto* eyebrow = new TextView(QStringLiteral("LOCAL DATA"), AppText::eyebrow(), this);
  auto* title = new TextView(QStringLiteral("Your sessions could not be opened"), AppText::displayMd(), this);
  auto* message =
      new TextView(databaseProblemMessage(problem_), defaultTextStyle().withSize(startup_style::kMessageSize), this);
  message->setObjectName(QStringLiteral("DatabaseProblemMessage"));
  auto* where = new TextView(QStringLiteral("Folder: %1").arg(problem_.directory), AppText::caption(), this);
  auto* detail = new TextView(QStringLiteral("Reason: %1").arg(problem_.detail), AppText::caption(), this);
  detail->setMaxLines(startup_style::kDetailLines);
  // Waiting for another program makes sense only for a locked database, so the other kinds get the
  // plain wording.
  const QString first = problem_.kind == DatabaseProblem::Kind::locked
                            ? QStringLiteral("Try again once the other program has closed it")
                            : QStringLiteral("Try again");
  auto* advice = new TextView(first + QStringLiteral(", or move the folder aside and start with an empty store. "
                                                     "Nothing is deleted: the old folder stays where you can find it."),
                              defaultTextStyle().withColor(AppColors::textSecondary()), this);
  column->addWidget(eyebrow);
  column->addWidget(title);
  column->addSpacing(startup_style::kTitleGap);
  column->addWidget(message);
  column->addWidget(advice);
  column->addSpacing(startup_style::kWhereGap);
  column->addWidget(where);
  column->addWidget(detail);
  column->addSpacing(startup_style::kButtonsGap);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(startup_style::kButtonSpacing);
  // Both buttons start with empty properties; rebuildButtons fills them in at the end of the
  // constructor and needs both to exist by then.
  retry_ = new PremiumButton({}, this);
  retry_->setObjectName(QStringLiteral("DatabaseRetry"));
  startEmpty_ = new PremiumButton({}, this);
  startEmpty_->setObjectName(QStringLiteral("DatabaseStartEmpty"));
  buttons->addWidget(retry_);
  buttons->addWidget(startEmpty_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  failure_ = new TextView({}, AppText::caption().withColor(AppColors::danger()), this);
  failure_->setObjectName(QStringLiteral("DatabaseProblemFailure"));
  // Hidden until setFailure gets a text, so an empty line takes no room in the column.
  failure_->hide();
  column->addWidget(failure_);

  outer->addLayout(column);
  outer->addStretch(2);
  rebuildButtons();
}

// Derives both buttons from busy_ and actions_. While busy each gets an empty handler, so a second
// press cannot start another move; only the start-empty button shows as loading, because a retry
// never makes the page busy here.
void DatabaseProblemPage::rebuildButtons() {
  retry_->rebuild({.onPressed = busy_ ? std::function<void()>() : actions_.onRetry,
                   .label = QStringLiteral("Try again"),
                   .variant = PremiumButtonVariant::primary,
                   .loading = false});
  startEmpty_->rebuild({.onPressed = busy_ ? std::function<void()>() : actions_.onStartEmpty,
                        .label = QStringLiteral("Move it aside and start empty"),
                        .variant = PremiumButtonVariant::secondary,
                        .loading = busy_});
}

// Handlers set while the page is busy are stored, but reach the buttons only with the next
// setBusy(false).
void DatabaseProblemPage::setActions(Actions actions) {
  actions_ = std::move(actions);
  rebuildButtons();
}

void DatabaseProblemPage::setBusy(bool busy) {
  busy_ = busy;
  rebuildButtons();
}

// An earlier failure stays on the page until the next call, because setBusy does not clear it.
void DatabaseProblemPage::setFailure(const QString& text) {
  failure_->setText(text);
  failure_->setVisible(!text.isEmpty());
}

// isVisible also depends on the parents, so this gives an empty string while the page itself is
// hidden, even if a failure text was set.
QString DatabaseProblemPage::failureText() const { return failure_->isVisible() ? failure_->text() : QString(); }

void DatabaseProblemPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPageSurface(p, this);
}

QString movedAsideNotice(const QString& path) {
  return QStringLiteral("The old data was moved to %1. Vantrelle now starts with an empty store.").arg(path);
}

namespace {

// What a button press sends through the stream to the waiting coroutine.
enum class Choice { retry, startEmpty };

}  // namespace

QCoro::Task<std::optional<QString>> askAboutDatabaseProblem(QWidget* host, DatabaseProblem problem) {
  engine::StreamController<Choice> choices;
  // The page belongs to its host and may be deleted while the coroutine is suspended, so each use
  // after an await checks this pointer first. The problem is copied into the page, which leaves
  // its uid here for the move.
  QPointer<DatabaseProblemPage> page = new DatabaseProblemPage(
      problem,
      {[choices]() mutable { choices.add(Choice::retry); }, [choices]() mutable { choices.add(Choice::startEmpty); }},
      host);
  // Without a host the page is a window of its own and takes the home window's size.
  page->setGeometry(host ? host->rect() : QRect(QPoint(), homeWindowSize));
  page->show();
  page->raise();
  auto stream = choices.stream();
  std::optional<QString> moved;
  for (;;) {
    const std::optional<Choice> choice = co_await stream.next();
    // Leaving here keeps `moved` empty, which tells the caller that no folder was moved.
    if (!page || !choice || *choice == Choice::retry) break;
    page->setBusy(true);
    QString failure;
    try {
      auto moving = moveDatabaseAside(problem.uid);
      moved = co_await std::move(moving);
    } catch (const std::exception& e) {
      // The exception ends here as text for the page, so a failed move does not end the coroutine
      // and the user can choose again.
      failure = QString::fromUtf8(e.what());
    }
    if (moved) break;
    if (!page) continue;
    page->setBusy(false);
    page->setFailure(failure);
  }
  if (page) {
    // deleteLater acts only once control is back in the event loop; hiding first takes the page
    // off the screen at once. Deleting directly could destroy a button whose press handler is
    // still running.
    page->hide();
    page->deleteLater();
  }
  co_return moved;
}
