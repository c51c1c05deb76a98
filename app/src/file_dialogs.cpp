/*
 * Asks the user for a path to open or to save and hands it back as an awaited value. Both pickers
 * only choose the accept mode and pass their arguments on to run, which first looks in a
 * process-wide queue of prepared answers and shows a real dialog only when that queue is empty. An
 * empty optional means cancelled, whether it came from the queue or from a dialog.
 */
#include "file_dialogs.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <deque>

namespace {

// A function-local static, so the queue is built on first use whatever the order of static
// initialisation.
std::deque<std::optional<QString>>& answers() {
  static std::deque<std::optional<QString>> queue;
  return queue;
}
int requests = 0;

QString filterFor(const QStringList& extensions, const QString& label) {
  QStringList globs;
  for (const QString& e : extensions) globs << QStringLiteral("*.") + e;
  QString name = label.isEmpty() ? QStringLiteral("Files") : label;
  return name + QStringLiteral(" (") + globs.join(' ') + QStringLiteral(")");
}

// The strings are taken by value, since the coroutine goes on using its parameters after the
// caller has returned.
QCoro::Task<std::optional<QString>> run(QWidget* context, QFileDialog::AcceptMode mode, QString title,
                                        QString suggested, QStringList extensions, QString typeLabel) {
  // Counted before the queue is looked at, so a queued answer is a request too.
  ++requests;
  if (!answers().empty()) {
    std::optional<QString> a = answers().front();
    answers().pop_front();
    co_return a;
  }
  QWidget* parent = context ? context->window() : nullptr;
  QPointer<QFileDialog> dialog = new QFileDialog(parent, title);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->setNameFilter(filterFor(extensions, typeLabel));
  if (!suggested.isEmpty()) dialog->selectFile(suggested);
  if (mode == QFileDialog::AcceptSave && !extensions.isEmpty()) dialog->setDefaultSuffix(extensions.front());
  // open() shows it window-modal and returns at once; the answer comes with finished().
  dialog->open();
  // The signal awaiter connects when it is made and must not be moved.
  const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
  // The parent window may be destroyed while the dialog is open and takes the dialog with it; the
  // QPointer then reads null.
  if (!dialog) co_return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
  co_return files.front();
}

}  // namespace

QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* context, QString title, QStringList extensions,
                                                 QString typeLabel) {
  return run(context, QFileDialog::AcceptOpen, std::move(title), {}, std::move(extensions), std::move(typeLabel));
}

QCoro::Task<std::optional<QString>> pickSaveFile(QWidget* context, QString title, QString suggestedName,
                                                 QStringList extensions, QString typeLabel) {
  return run(context, QFileDialog::AcceptSave, std::move(title), std::move(suggestedName), std::move(extensions),
             std::move(typeLabel));
}

void queueFileDialogAnswer(std::optional<QString> path) { answers().push_back(std::move(path)); }

int fileDialogRequests() { return requests; }
