/*
 * Turns uncaught exceptions, std::terminate and fatal signals into files in one directory and
 * uploads them later. Ordinary code works on a single State object, while the signal handler reads
 * only fixed character buffers filled in advance, because it may not allocate. start() must
 * therefore set the options and directory before installHandlers(), which copies the path and
 * release into those buffers. Exceptions are written as finished JSON events; signals leave short
 * key=value text that sendPendingReports() converts before posting. A file is deleted only after
 * the service accepts it.
 */
#include "crash/crash_reporter.h"

#include "engine/task.h"

#include <QCoro/QCoroNetworkReply>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace crash {

// The default threshold is warning, so this category's info lines stay silent unless logging rules
// enable them.
Q_LOGGING_CATEGORY(lcCrash, "vantrelle.crash", QtWarningMsg)

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kMaxBreadcrumbs = 100;

// The previous handlers are kept so that ours can pass calls on to them and resetForTesting() can
// put them back.
struct State {
  std::mutex mutex;
  CrashOptions options;
  QString directory;
  std::optional<QString> user;
  std::deque<QJsonObject> breadcrumbs;
  bool installed = false;
  QtMessageHandler previousMessageHandler = nullptr;
  std::terminate_handler previousTerminate = nullptr;
  int counter = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: handlers may run during exit
  return *s;
}

// What the signal handler writes, prepared on the UI thread; only plain characters.
char g_signalPath[4096];
// Filled by copyPlain(), which cuts longer text to fit; the handler writes them as they are.
char g_signalRelease[128];
char g_signalUser[160];
// Whichever fatal path runs first sets this and writes the report. std::abort() in onTerminate()
// raises SIGABRT, and without the flag that would produce a second report of the same crash.
std::atomic<bool> g_fatalWritten{false};
// Allocated once and kept through resetForTesting(), since the kernel still holds its address
// after sigaltstack().
char* g_altStack = nullptr;

void copyPlain(char* out, std::size_t size, const QByteArray& in) {
  std::size_t n = 0;
  for (char c : in) {
    // Leaves room for the terminating zero.
    if (n + 1 >= size) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out[n++] = c;
    }
  }
  out[n] = '\0';
}

// write() may take only part of the text, so the rest is offered again. An error ends the attempt,
// as the handler has no way to report it.
void writeAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void onFatalSignal(int sig) {
  // Only async-signal-safe calls from here on.
  if (!g_fatalWritten.exchange(true) && g_signalPath[0]) {
    const int fd = ::open(g_signalPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char number[16];
      // Digits are filled in from the end, because the printf family is not async-signal-safe. For
      // signal 11 the text starts at index 13 and number + i points at "11".
      int n = sig, i = 15;
      number[i] = '\0';
      do {
        number[--i] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n > 0 && i > 0);
      // The key names and line layout must match what eventFromSignalFile() looks for.
      writeAll(fd, "signal=");
      writeAll(fd, number + i);
      writeAll(fd, "\nrelease=");
      writeAll(fd, g_signalRelease);
      writeAll(fd, "\nuser=");
      writeAll(fd, g_signalUser);
      writeAll(fd, "\n");
      ::close(fd);
    }
  }
  // The handler was reset on entry: the signal now ends the process as it would have.
  ::raise(sig);
}

// Rethrowing is how the dynamic type behind an exception_ptr is reached; a thrown object not
// derived from std::exception has no readable name here.
QString typeName(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    int status = 0;
    // The demangled name is allocated with malloc and belongs to the caller; on failure it is
    // null, which free() accepts.
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
    std::free(demangled);
    return name;
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

QJsonObject baseEvent(const QString& level) {
  State& s = state();
  // Id128 gives the id as 32 hex digits without braces or dashes.
  QJsonObject event{
      {"event_id", QUuid::createUuid().toString(QUuid::Id128)},
      {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
      {"level", level},
      {"platform", "native"},
      {"release", s.options.release},
  };
  if (s.user) event["user"] = QJsonObject{{"id", *s.user}};
  if (s.options.printBreadcrumbs) {
    QJsonArray crumbs;
    for (const QJsonObject& c : s.breadcrumbs) crumbs.append(c);
    event["breadcrumbs"] = crumbs;
  }
  return event;
}

// Writes one report file atomically; false when it could not be written.
bool writeReport(const QJsonObject& event) {
  State& s = state();
  if (s.directory.isEmpty()) return false;
  QDir().mkpath(s.directory);
  // The counter keeps two reports of the same process apart when both fall in the same
  // millisecond.
  const QString name = QStringLiteral("report-%1-%2-%3.json")
                           .arg(QDateTime::currentMSecsSinceEpoch())
                           .arg(QCoreApplication::applicationPid())
                           .arg(++s.counter);
  // The final name does not exist until commit(), so pendingReports() cannot pick up a
  // half-written report.
  QSaveFile file(QDir(s.directory).filePath(name));
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Restricted to the owner before any content is written.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write(QJsonDocument(event).toJson(QJsonDocument::Compact));
  return file.commit();
}

QJsonObject exceptionEvent(std::exception_ptr error, const std::string& where, const QString& level) {
  QJsonObject event = baseEvent(level);
  event["exception"] = QJsonObject{
      {"type", typeName(error)},
      {"value", scrubSecrets(QString::fromStdString(engine::describeException(error)))},
  };
  event["where"] = QString::fromStdString(where);
  return event;
}

void onTerminate() {
  State& s = state();
  if (!g_fatalWritten.exchange(true)) {
    std::exception_ptr error = std::current_exception();
    QJsonObject event = exceptionEvent(error, "std::terminate", QStringLiteral("fatal"));
    if (!error)
      event["exception"] = QJsonObject{{"type", "terminate"}, {"value", "std::terminate without an exception"}};
    writeReport(event);
  }
  // A previous handler normally does not return; if it does, abort() still ends the process.
  // Comparing with our own address prevents endless recursion.
  if (s.previousTerminate && s.previousTerminate != &onTerminate) s.previousTerminate();
  std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  State& s = state();
  {
    // Messages can arrive from any thread. The lock is released before the previous handler runs,
    // so slow output there does not hold up other threads' breadcrumbs.
    std::lock_guard lock(s.mutex);
    // Indexed by QtMsgType, so the order must follow its values: debug 0, warning 1, critical 2,
    // fatal 3, info 4.
    static const char* const kLevels[] = {"debug", "warning", "error", "fatal", "info"};
    s.breadcrumbs.push_back(QJsonObject{
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"category", QString::fromLatin1(context.category ? context.category : "default")},
        {"level", kLevels[type]},
        {"message", scrubSecrets(message)},
    });
    while (s.breadcrumbs.size() > kMaxBreadcrumbs) s.breadcrumbs.pop_front();
  }
  if (s.previousMessageHandler) s.previousMessageHandler(type, context, message);
}

void prepareSignalReport() {
  State& s = state();
  const QByteArray path = QDir(s.directory)
                              .filePath(QStringLiteral("signal-%1-%2.crash")
                                            .arg(QDateTime::currentMSecsSinceEpoch())
                                            .arg(QCoreApplication::applicationPid()))
                              .toLocal8Bit();
  // A path that does not fit is not copied, since a cut one would name a different file. The
  // buffer then stays empty and the handler writes nothing. The extra byte is the terminating
  // zero.
  if (static_cast<std::size_t>(path.size()) < sizeof g_signalPath) {
    std::memcpy(g_signalPath, path.constData(), static_cast<std::size_t>(path.size()) + 1);
  }
  copyPlain(g_signalRelease, sizeof g_signalRelease, s.options.release.toUtf8());
}

void installHandlers() {
  State& s = state();
  // A second installation would save our own handlers as the previous ones.
  if (s.installed) return;
  s.installed = true;
  engine::setUncaughtHandler(&captureUncaught);
  s.previousTerminate = std::set_terminate(&onTerminate);
  if (s.options.printBreadcrumbs) s.previousMessageHandler = qInstallMessageHandler(&onMessage);
  prepareSignalReport();
  // A stack of its own, so that a stack overflow can still be reported.
  if (!g_altStack) {
    g_altStack = static_cast<char*>(std::malloc(SIGSTKSZ * 4));
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = SIGSTKSZ * 4;
    sigaltstack(&stack, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry. The signal stays blocked while the
    // handler runs, so the one it raises again takes effect when it returns.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigaction(sig, &action, nullptr);
  }
}

// Rebuilds an event from the handler's lines. "signal=11", "release=1.2" and "user=" give the
// exception value "signal 11", release 1.2 and no user; unknown keys are ignored.
QJsonObject eventFromSignalFile(const QByteArray& text) {
  QJsonObject event{
      {"event_id", QUuid::createUuid().toString(QUuid::Id128)},
      {"level", "fatal"},
      {"platform", "native"},
  };
  for (const QByteArray& line : text.split('\n')) {
    const int eq = line.indexOf('=');
    // Skips the empty piece after the last newline and lines without a key.
    if (eq <= 0) continue;
    const QString key = QString::fromUtf8(line.left(eq));
    const QString value = QString::fromUtf8(line.mid(eq + 1));
    if (key == "signal") event["exception"] = QJsonObject{{"type", "signal"}, {"value", "signal " + value}};
    if (key == "release") event["release"] = value;
    if (key == "user" && !value.isEmpty()) event["user"] = QJsonObject{{"id", value}};
  }
  return event;
}

// Created on first use and never destroyed, so it is not torn down among the static objects at
// exit.
QNetworkAccessManager& network() {
  static QNetworkAccessManager* manager = new QNetworkAccessManager;
  return *manager;
}

}  // namespace

QCoro::Task<void> start(CrashOptions options, std::function<QCoro::Task<void>()> appRunner) {
  State& s = state();
  s.options = std::move(options);
  s.directory = s.options.reportsDirectory.isEmpty()
                    ? QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("crash_reports")
                    : s.options.reportsDirectory;
  QDir().mkpath(s.directory);
  QFile::setPermissions(s.directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  installHandlers();
  if (!s.options.dsn.isEmpty()) {
    // Spawned apart so that a slow service does not delay the application. The lambda captures
    // nothing on purpose: it is a temporary, and its captures would be gone once the coroutine
    // resumes after a suspension.
    engine::spawn(
        []() -> QCoro::Task<void> {
          const int sent = co_await sendPendingReports();
          qCInfo(lcCrash) << "reports sent:" << sent;
        }(),
        "crash report upload");
  }
  co_await appRunner();
}

void setUser(const std::optional<QString>& uid) {
  State& s = state();
  s.user = uid;
  // Keeps the signal handler's copy in step with the state. No user gives an empty string, which
  // eventFromSignalFile() leaves out.
  copyPlain(g_signalUser, sizeof g_signalUser, uid.value_or(QString()).toUtf8());
}

std::optional<QString> user() { return state().user; }

void captureUncaught(std::exception_ptr error, const std::string& where) {
  if (!writeReport(exceptionEvent(error, where, QStringLiteral("error")))) {
    qCWarning(lcCrash) << "could not write a crash report";
  }
}

QString reportsDirectory() { return state().directory; }

QStringList pendingReports() {
  const QString dir = state().directory;
  if (dir.isEmpty()) return {};
  QStringList out;
  // Time sorts newest first and Reversed turns that round. The order matters because
  // sendPendingReports() stops at the first refusal.
  const QFileInfoList files = QDir(dir).entryInfoList({"*.json", "*.crash"}, QDir::Files, QDir::Time | QDir::Reversed);
  for (const QFileInfo& f : files) out << f.absoluteFilePath();
  return out;
}

Endpoint endpointOf(const QString& dsn) {
  const QUrl url(dsn, QUrl::StrictMode);
  // Only the last path segment counts: /a/42 gives project 42 and posts to /api/42/store/.
  const QString project = url.path().section('/', -1);
  if (!url.isValid() || url.host().isEmpty() || url.userName().isEmpty() || project.isEmpty() ||
      (url.scheme() != "https" && url.scheme() != "http")) {
    return {};
  }
  QUrl post;
  post.setScheme(url.scheme());
  post.setHost(url.host());
  // port() is -1 when the dsn names none, and setPort() takes -1 as no port.
  post.setPort(url.port());
  post.setPath(QStringLiteral("/api/%1/store/").arg(project));
  // The key is kept out of the address and returned separately; sendPendingReports() puts it in a
  // header.
  return {post.toString(), url.userName()};
}

QCoro::Task<int> sendPendingReports() {
  const Endpoint endpoint = endpointOf(state().options.dsn);
  if (endpoint.url.isEmpty()) co_return 0;
  int sent = 0;
  for (const QString& path : pendingReports()) {
    QFile file(path);
    // An unreadable file is passed over and does not stop the others.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = file.readAll();
    file.close();
    QByteArray body = text;
    if (path.endsWith(".crash")) body = QJsonDocument(eventFromSignalFile(text)).toJson(QJsonDocument::Compact);
    QNetworkRequest request{QUrl(endpoint.url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Crash-Key", endpoint.publicKey.toLatin1());
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(network().post(request, body));
    co_await reply.get();
    // Without an HTTP answer the attribute is missing and reads as 0, which falls outside the
    // accepted range.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
      // Removed only after acceptance, so a process that ends before this line sends the report
      // again rather than losing it.
      QFile::remove(path);
      ++sent;
    } else {
      qCInfo(lcCrash) << "report not accepted, kept for the next start:" << status;
      // The service is unreachable or refusing: the rest waits for the next start too.
      break;
    }
  }
  co_return sent;
}

QString scrubSecrets(QString text) {
  static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"',;]+"),
                                         QRegularExpression::CaseInsensitiveOption);
  // The word may end a longer name, and the value stops at a separator: api_key=abc&x=1 becomes
  // api_key=[removed]&x=1.
  static const QRegularExpression pairs(
      QStringLiteral("((?:token|key|password|secret|authorization)[\\w-]*\"?\\s*[=:]\\s*\"?)[^\\s\"'&,;]+"),
      QRegularExpression::CaseInsensitiveOption);
  // Must run before the pairs pattern. In "Authorization: Bearer abc" the pairs pattern takes only
  // the word Bearer as the value, after which abc would no longer be recognised and would stay in
  // the text.
  text.replace(bearer, QStringLiteral("\\1[removed]"));
  text.replace(pairs, QStringLiteral("\\1[removed]"));
  return text;
}

void resetForTesting() {
  State& s = state();
  if (s.installed) {
    engine::setUncaughtHandler({});
    std::set_terminate(s.previousTerminate);
    // Reads printBreadcrumbs, so it has to come before the options are cleared below.
    if (s.options.printBreadcrumbs) qInstallMessageHandler(s.previousMessageHandler);
    for (int sig : kFatalSignals) signal(sig, SIG_DFL);
  }
  s.installed = false;
  s.options = {};
  s.directory.clear();
  s.user.reset();
  s.breadcrumbs.clear();
  // Lets the next fatal error write a report again.
  g_fatalWritten = false;
  // An empty path keeps the signal handler from writing until prepareSignalReport() fills it
  // again.
  g_signalPath[0] = '\0';
  g_signalUser[0] = '\0';
}

}  // namespace crash
