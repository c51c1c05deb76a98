#include "oauth.h"

#include "shell_open.h"

#include <build_config.h>
#include <engine/stream.h>
#include <engine/task.h>

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_timeoutMs = kDesktopAuthTimeoutMs;
BrowserOpener g_opener;

// Equal length and content, in time that does not depend on where the first difference is.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct Outcome {
  std::optional<QString> token;
  QString failure;           // empty on success
  std::exception_ptr error;  // a failure of the opener, passed on as it is
};

void respond(QTcpSocket* socket, const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body) {
  QByteArray out = "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body;
  socket->write(out);
  // The answer outlives the server: the socket goes once the bytes are out.
  socket->setParent(nullptr);
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
  socket->disconnectFromHost();
}

// One request at most is acted on: the first complete POST. Everything else gets no answer.
class LoopbackServer : public QObject {
 public:
  LoopbackServer(QByteArray state, QString webBase, engine::StreamController<Outcome> out)
      : state_(std::move(state)), webBase_(std::move(webBase)), out_(std::move(out)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { onConnection(); });
  }
  ~LoopbackServer() override { shutDown(); }

  bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server_.serverPort(); }

  void shutDown() {
    server_.close();
    for (const QPointer<QTcpSocket>& s : sockets_)
      if (s && s->parent() == this) s->abort(), s->deleteLater();
    sockets_.clear();
  }

 private:
  void onConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      if (done_) {
        s->abort();
        s->deleteLater();
        continue;
      }
      s->setParent(this);
      sockets_.append(s);
      auto buffer = std::make_shared<QByteArray>();
      connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] { onReadable(s, *buffer); });
    }
  }

  void drop(QTcpSocket* s) {
    s->abort();
    s->deleteLater();
  }

  void onReadable(QTcpSocket* s, QByteArray& buffer) {
    if (done_) return;
    buffer += s->readAll();
    const SignInRequest request = readSignInRequest(buffer);
    if (request.kind == SignInRequest::Kind::Refused) return drop(s);
    if (request.kind == SignInRequest::Kind::Post) handlePost(s, request);
  }

  void handlePost(QTcpSocket* s, const SignInRequest& request) {
    const SignInForm form = parseSignInForm(request.body);
    // Any local process can reach the port: a wrong request is refused, and the wait goes on
    // for the browser's own.
    if (!isLoopbackHost(request.host, port()) || !form.state || !sameSecret(form.state->toUtf8(), state_)) {
      sockets_.removeAll(s);
      s->disconnect(this);
      respond(s, "400 Bad Request", "Content-Type: text/plain; charset=utf-8\r\n", "Unexpected sign-in request.");
      refused_ = true;
      return;
    }
    done_ = true;
    const bool hasToken = form.token && !form.token->isEmpty();
    const QString location = webBase_ + QStringLiteral("/auth/return?status=") +
                             (hasToken ? QStringLiteral("success") : QStringLiteral("cancel"));
    respond(s, "302 Found", "Location: " + location.toUtf8() + "\r\n", {});
    if (hasToken)
      out_.add(Outcome{form.token, {}, {}});
    else
      out_.add(Outcome{std::nullopt, QStringLiteral("Sign-in was cancelled."), {}});
  }

  QTcpServer server_;
  QByteArray state_;
  QString webBase_;
  engine::StreamController<Outcome> out_;
  QList<QPointer<QTcpSocket>> sockets_;
  bool done_ = false;
  bool refused_ = false;

 public:
  bool refusedAny() const { return refused_; }
};

// Forwarding pages of the sign-ins still running; each goes when its sign-in ends.
QStringList& forwardingPages() {
  static QStringList pages;
  return pages;
}

// The browser is handed a private local page, never the address itself: a process's command line
// is readable by every user of the machine.
QCoro::Task<void> openInDesktopBrowser(QUrl url) {
  const QString page = writeForwardingPage(url);
  forwardingPages().append(page);
  co_await openWithShell(page);
}

// The opener may not return before the browser exits, so the wait does not depend on it.
QCoro::Task<void> openPage(BrowserOpener opener, QUrl page, engine::StreamController<Outcome> outcomes) {
  try {
    co_await opener(page);
  } catch (...) {
    outcomes.add(Outcome{std::nullopt, {}, std::current_exception()});
  }
}

}  // namespace

bool isLoopbackHost(const QByteArray& host, quint16 port) {
  const QByteArray value = host.trimmed();
  return value == "127.0.0.1" || value == "127.0.0.1:" + QByteArray::number(port);
}

QString writeForwardingPage(const QUrl& target) {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) throw std::runtime_error("No private runtime folder for the sign-in page.");
  QByteArray name(12, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(name.data()),
                                       reinterpret_cast<quint32*>(name.data() + name.size()));
  const QString path =
      dir + QStringLiteral("/vantrelle-sign-in-") + QString::fromLatin1(name.toHex()) + QStringLiteral(".html");
  const QByteArray address = target.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8();
  const QByteArray html =
      "<!doctype html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      address +
      "\">"
      "<title>Vantrelle sign-in</title></head><body>"
      "<p><a href=\"" +
      address + "\">Continue to sign in</a></p></body></html>";
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("Could not write the sign-in page.");
  const bool written = ::write(fd, html.constData(), static_cast<size_t>(html.size())) == html.size();
  ::close(fd);
  if (!written) {
    QFile::remove(path);
    throw std::runtime_error("Could not write the sign-in page.");
  }
  return path;
}

SignInRequest readSignInRequest(const QByteArray& received) {
  using Kind = SignInRequest::Kind;
  if (received.size() > kSignInRequestCap) return {Kind::Refused, {}, {}};
  const qsizetype headEnd = received.indexOf("\r\n\r\n");
  if (headEnd < 0) return {Kind::Incomplete, {}, {}};
  const QList<QByteArray> lines = received.left(headEnd).split('\n');
  if (lines.value(0).trimmed().split(' ').value(0) != "POST") return {Kind::Ignored, {}, {}};
  qint64 length = 0;
  QByteArray host;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "transfer-encoding") return {Kind::Refused, {}, {}};
    if (name == "host") {
      // Two Host headers leave it open which one a proxy would honour.
      if (!host.isEmpty()) return {Kind::Refused, {}, {}};
      host = value;
    }
    if (name == "content-length") {
      bool ok = false;
      length = value.toLongLong(&ok);
      if (!ok || length < 0 || length > kSignInRequestCap) return {Kind::Refused, {}, {}};
    }
  }
  const qint64 bodyStart = headEnd + 4;
  if (bodyStart + length > kSignInRequestCap) return {Kind::Refused, {}, {}};
  if (received.size() < bodyStart + length) return {Kind::Incomplete, {}, {}};
  return {Kind::Post, received.mid(bodyStart, length), host};
}

SignInForm parseSignInForm(const QByteArray& body) {
  // Form encoding writes blanks as '+'; an encoded '+' stays %2B.
  QByteArray text = body;
  text.replace('+', "%20");
  const QUrlQuery query(QString::fromUtf8(text));
  SignInForm form;
  if (query.hasQueryItem(QStringLiteral("state")))
    form.state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
  if (query.hasQueryItem(QStringLiteral("token")))
    form.token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  return form;
}

QString webBaseUrl() {
  const std::string env = build_config::serviceOverride("VANTRELLE_WEB_URL");
  QString base = QString::fromStdString(env.empty() ? std::string(build_config::kWebBaseUrl) : env);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

QString makeSignInState() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void setBrowserOpener(BrowserOpener opener) { g_opener = std::move(opener); }
void setDesktopAuthTimeoutMs(int ms) { g_timeoutMs = ms; }

QCoro::Task<QString> fetchDesktopAuthToken() {
  const QString state = makeSignInState();
  const QString web = webBaseUrl();
  engine::StreamController<Outcome> outcomes;
  auto server = std::make_unique<LoopbackServer>(state.toUtf8(), web, outcomes);
  if (!server->listen()) throw SignInException(QStringLiteral("Could not start the sign-in listener."));

  QUrl page(web + QStringLiteral("/auth/desktop"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("port"), QString::number(server->port()));
  query.addQueryItem(QStringLiteral("state"), state);
  page.setQuery(query);

  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  LoopbackServer* listening = server.get();
  QObject::connect(&timer, &QTimer::timeout, &timer, [outcomes, listening]() mutable {
    outcomes.add(Outcome{std::nullopt,
                         listening->refusedAny() ? QStringLiteral("Sign-in could not be verified. Try again.")
                                                 : QStringLiteral("Sign-in timed out."),
                         {}});
  });
  timer.start(g_timeoutMs);

  const BrowserOpener opener = g_opener ? g_opener : BrowserOpener(openInDesktopBrowser);
  engine::spawn(openPage(opener, page, outcomes), "sign-in page opener");

  auto stream = outcomes.stream();
  const std::optional<Outcome> outcome = co_await stream.next();
  timer.stop();
  server->shutDown();
  for (const QString& page : std::exchange(forwardingPages(), {})) QFile::remove(page);
  if (outcome && outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome || !outcome->token)
    throw SignInException(outcome ? outcome->failure : QStringLiteral("Sign-in was cancelled."));
  const QString token = *outcome->token;
  co_return token;
}
