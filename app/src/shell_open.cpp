#include "shell_open.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <coroutine>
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
  // A loopback http: address is this program's own listener (browser sign-in's one-time start).
  return scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
         (scheme == QLatin1String("file") && url.path().startsWith(QLatin1Char('/'))) ||
         (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1") && url.port() > 0);
}

// The end of an opener run: it finished (with any status), or it could not be started.
struct OpenerRun {
  bool done = false;
  bool failedToStart = false;
  QString error;
  std::coroutine_handle<> waiter;

  void end() {
    if (done) return;
    done = true;
    // Resumed from the loop, not inside the process's own signal: the waiter deletes it.
    if (auto h = std::exchange(waiter, {}))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
};

struct OpenerEnd {
  std::shared_ptr<OpenerRun> run;
  bool await_ready() const { return run->done; }
  void await_suspend(std::coroutine_handle<> h) { run->waiter = h; }
  void await_resume() const {}
};

QCoro::Task<void> runOpener(QString argument) {
  auto process = std::make_unique<QProcess>();
  auto run = std::make_shared<OpenerRun>();
  QProcess* p = process.get();
  QObject::connect(p, &QProcess::finished, p, [run] { run->end(); });
  QObject::connect(p, &QProcess::errorOccurred, p, [run, p](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;
    run->failedToStart = true;
    run->error = p->errorString();
    run->end();
  });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(openerProgram(), QStringList{argument}, QIODevice::ReadOnly);
  OpenerEnd end{run};
  co_await end;
  if (run->failedToStart) throw std::runtime_error(run->error.toStdString());
}

// The file manager's answer to ShowItems: true once it took the request, false for no bus, no
// file manager on it, an error or no answer in time.
struct FileManagerAnswer {
  bool done = false;
  bool shown = false;
  std::coroutine_handle<> waiter;
};

struct FileManagerEnd {
  std::shared_ptr<FileManagerAnswer> answer;
  bool await_ready() const { return answer->done; }
  void await_suspend(std::coroutine_handle<> h) { answer->waiter = h; }
  bool await_resume() const { return answer->shown; }
};

QCoro::Task<bool> askFileManager(QString uri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{uri} << QString();
  auto answer = std::make_shared<FileManagerAnswer>();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [answer](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    answer->done = true;
    answer->shown = !w->isError();
    // Resumed from the loop, not inside the watcher's own signal, as the opener's end is.
    if (auto h = std::exchange(answer->waiter, {}))
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  });
  FileManagerEnd end{answer};
  const bool shown = co_await end;
  co_return shown;
}

}  // namespace

void setShellOpenProgram(QString program) { openerProgram() = std::move(program); }

QCoro::Task<void> openWithShell(QString target) {
  if (!allowedTarget(target))
    throw std::invalid_argument("Refusing to open a target that is not an absolute path or an allowed address");
  co_await runOpener(std::move(target));
}

QCoro::Task<void> revealInFileManager(QString path) {
  if (!path.startsWith(QLatin1Char('/'))) throw std::invalid_argument("Refusing to reveal a path that is not absolute");
  auto asking = askFileManager(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
  if (co_await std::move(asking)) co_return;
  const QString folder = QFileInfo(path).absolutePath();
  co_await runOpener(folder);
}
