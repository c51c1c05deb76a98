#include "oauth.h"

#include "shell_open.h"

#include <build_config.h>
#include <engine/stream.h>
#include <engine/task.h>

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>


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

// Two requests are acted on: the one GET of the one-time start address, answered with the way on
// to the web site's sign-in page, and the first complete POST, which ends the sign-in. Everything
// else gets no answer.
class LoopbackServer : public QObject {
 public:
  LoopbackServer(QByteArray state, QString webBase, engine::StreamController<Outcome> out)
      : state_(std::move(state)), webBase_(std::move(webBase)), out_(std::move(out)) {
    connect(&server_, &QTcpServer::newConnection, this, [this] { onConnection(); });
  }
  ~LoopbackServer() override { shutDown(); }

  bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server_.serverPort(); }
  // The address the browser is handed (`startPath` on this server) and the page it forwards to.
  void setStart(QByteArray startPath, QUrl signInPage) {
    startPath_ = std::move(startPath);
    signInPage_ = std::move(signInPage);
  }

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

  void answer(QTcpSocket* s, const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body) {
    sockets_.removeAll(s);
    s->disconnect(this);
    respond(s, statusLine, headers, body);
  }

  void onReadable(QTcpSocket* s, QByteArray& buffer) {
    if (done_) return;
    buffer += s->readAll();
    const SignInRequest request = readSignInRequest(buffer);
    if (request.kind == SignInRequest::Kind::Refused) return drop(s);
    if (request.kind == SignInRequest::Kind::Post) handlePost(s, request);
    if (request.kind == SignInRequest::Kind::Get) handleGet(s, request);
  }

  void handleGet(QTcpSocket* s, const SignInRequest& request) {
    if (startPath_.isEmpty() || request.target != startPath_ || !isLoopbackHost(request.host, port())) return;
    if (started_) {
      answer(s, "410 Gone", "Content-Type: text/plain; charset=utf-8\r\n",
             "This sign-in link was used already. Start the sign-in again in Vantrelle.");
      return;
    }
    // Forwards once: the address on the opener's command line leads nowhere afterwards.
    started_ = true;
    answer(s, "302 Found",
           "Location: " + signInPage_.toString(QUrl::FullyEncoded).toUtf8() +
               "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n",
           {});
  }

  void handlePost(QTcpSocket* s, const SignInRequest& request) {
    const SignInForm form = parseSignInForm(request.body);
    done_ = true;
    // A wrong post-back ends the sign-in at once: the user can start it again.
    if (!isLoopbackHost(request.host, port()) || !form.state || !sameSecret(form.state->toUtf8(), state_)) {
      answer(s, "400 Bad Request", "Content-Type: text/plain; charset=utf-8\r\n", "Unexpected sign-in request.");
      out_.add(Outcome{std::nullopt, QStringLiteral("Sign-in could not be verified. Try again."), {}});
      return;
    }
    const bool hasToken = form.token && !form.token->isEmpty();
    const QString location = webBase_ + QStringLiteral("/auth/return?status=") +
                             (hasToken ? QStringLiteral("success") : QStringLiteral("cancel"));
    answer(s, "302 Found", "Location: " + location.toUtf8() + "\r\n", {});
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
  QByteArray startPath_;
  QUrl signInPage_;
  bool started_ = false;
  bool done_ = false;
};

// The browser is handed the loopback start address as it is: it carries no secret but a
// one-time path, and every browser can open it.
QCoro::Task<void> openInDesktopBrowser(QUrl url) { co_await openWithShell(url.toString(QUrl::FullyEncoded)); }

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

SignInRequest readSignInRequest(const QByteArray& received) {
  using Kind = SignInRequest::Kind;
  if (received.size() > kSignInRequestCap) return {Kind::Refused, {}, {}, {}};
  const qsizetype headEnd = received.indexOf("\r\n\r\n");
  if (headEnd < 0) return {Kind::Incomplete, {}, {}, {}};
  const QList<QByteArray> lines = received.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  const QByteArray method = requestLine.value(0);
  if (method != "POST" && method != "GET") return {Kind::Ignored, {}, {}, {}};
  qint64 length = 0;
  QByteArray host;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "transfer-encoding") return {Kind::Refused, {}, {}, {}};
    if (name == "host") {
      // Two Host headers leave it open which one a proxy would honour.
      if (!host.isEmpty()) return {Kind::Refused, {}, {}, {}};
      host = value;
    }
    if (name == "content-length") {
      bool ok = false;
      length = value.toLongLong(&ok);
      if (!ok || length < 0 || length > kSignInRequestCap) return {Kind::Refused, {}, {}, {}};
    }
  }
  if (method == "GET") return {Kind::Get, {}, host, requestLine.value(1)};
  const qint64 bodyStart = headEnd + 4;
  if (bodyStart + length > kSignInRequestCap) return {Kind::Refused, {}, {}, {}};
  if (received.size() < bodyStart + length) return {Kind::Incomplete, {}, {}, {}};
  return {Kind::Post, received.mid(bodyStart, length), host, {}};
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
  // The start address holds a one-time path of its own, never the state.
  const QByteArray startPath = "/sign-in/" + makeSignInState().toLatin1();
  server->setStart(startPath, page);
  const QUrl start(QStringLiteral("http://127.0.0.1:%1").arg(server->port()) + QString::fromLatin1(startPath));

  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &timer, [outcomes]() mutable {
    outcomes.add(Outcome{std::nullopt, QStringLiteral("Sign-in timed out."), {}});
  });
  timer.start(g_timeoutMs);

  const BrowserOpener opener = g_opener ? g_opener : BrowserOpener(openInDesktopBrowser);
  engine::spawn(openPage(opener, start, outcomes), "sign-in page opener");

  auto stream = outcomes.stream();
  const std::optional<Outcome> outcome = co_await stream.next();
  timer.stop();
  server->shutDown();
  if (outcome && outcome->error) std::rethrow_exception(outcome->error);
  if (!outcome || !outcome->token)
    throw SignInException(outcome ? outcome->failure : QStringLiteral("Sign-in was cancelled."));
  const QString token = *outcome->token;
  co_return token;
}
