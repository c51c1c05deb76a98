// Browser sign-in: a one-shot HTTP server on 127.0.0.1 that the web site's /auth/desktop page
// posts a custom sign-in token back to.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stdexcept>

// A sign-in that ended without a token. Text form: "Exception: " followed by the message.
class SignInException : public std::runtime_error {
 public:
  explicit SignInException(QString message)
      : std::runtime_error(("Exception: " + message).toStdString()), message_(std::move(message)) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// The web site base address (VANTRELLE_WEB_URL overrides the build setting), no trailing slash.
QString webBaseUrl();

// Hands the browser a one-time loopback address that forwards it, once, to the web site's
// /auth/desktop page with the loopback port and a fresh state (so the state is never on a command
// line, and any browser can open it), waits for the one POST carrying that state and a token, and
// gives the token. Fails with SignInException "Sign-in was cancelled.", "Sign-in timed out." or,
// at once for a POST with another state or a foreign Host header (answered 400), "Sign-in could
// not be verified. Try again.". The server is closed on every way out.
QCoro::Task<QString> fetchDesktopAuthToken();

// 16 random bytes as URL-safe Base64 without padding (22 characters).
QString makeSignInState();

// What has arrived so far on one loopback connection: a complete POST with its body, a complete
// GET with its target, a request that is passed over unanswered (another method), one refused
// outright (over the cap, chunked or unreadable framing), or nothing complete yet.
struct SignInRequest {
  enum class Kind { Incomplete, Ignored, Refused, Post, Get } kind;
  QByteArray body;
  QByteArray host;    // the Host header of a POST or GET (empty when it had none)
  QByteArray target;  // the request target of a GET
};

// True for the Host header of a request addressed to this server: 127.0.0.1, with or without
// the server's own port. Anything else (a page of another site reaching the port through a
// name of its own) is refused.
bool isLoopbackHost(const QByteArray& host, quint16 port);
SignInRequest readSignInRequest(const QByteArray& received);

// The state and token of a URL-encoded form body; absent keys stay none.
struct SignInForm {
  std::optional<QString> state;
  std::optional<QString> token;
};
SignInForm parseSignInForm(const QByteArray& body);

// Test seams: how the one-time start address is handed to the browser (default: the desktop's
// opener), and the wait.
using BrowserOpener = std::function<QCoro::Task<void>(QUrl url)>;
void setBrowserOpener(BrowserOpener opener);
void setDesktopAuthTimeoutMs(int ms);
inline constexpr int kDesktopAuthTimeoutMs = 120000;
inline constexpr qsizetype kSignInRequestCap = 64 * 1024;
