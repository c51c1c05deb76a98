#include "shell_open.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

QString& openerProgram() {
  static QString program = QStringLiteral("xdg-open");
  return program;
}

// Only these reach the opener, so no target can start with '-' and pass as an option.
bool allowedTarget(const QString& target) {
  if (target.startsWith(QLatin1Char('/'))) return true;
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
         (scheme == QLatin1String("file") && url.path().startsWith(QLatin1Char('/')));
}

QCoro::Task<void> runOpener(QString argument) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  const QStringList arguments{argument};
  const bool started = co_await qCoro(*process).start(openerProgram(), arguments, QIODevice::ReadOnly);
  if (!started) throw std::runtime_error(process->errorString().toStdString());
  co_await qCoro(*process).waitForFinished(std::chrono::minutes(10));
}

}  // namespace

void setShellOpenProgram(QString program) { openerProgram() = std::move(program); }

QCoro::Task<void> openWithShell(QString target) {
  if (!allowedTarget(target)) throw std::invalid_argument("Refusing to open a target that is not an absolute path or an allowed address");
  co_await runOpener(std::move(target));
}

QCoro::Task<void> revealInFileManager(QString path) {
  if (!path.startsWith(QLatin1Char('/'))) throw std::invalid_argument("Refusing to reveal a path that is not absolute");
  const QString folder = QFileInfo(path).absolutePath();
  co_await runOpener(folder);
}
