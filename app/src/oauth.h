// Browser sign-in: a one-shot HTTP server on 127.0.0.1 that the web site's /auth/desktop page
// posts a custom sign-in token back to.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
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

// Opens the web site's /auth/desktop page with the loopback port and a fresh state, waits for the
// one POST carrying that state and a token, and gives the token. Fails with SignInException
// "Sign-in was cancelled.", "Sign-in timed out." or "Sign-in could not be verified. Try again.".
// The server is closed on every way out.
QCoro::Task<QString> fetchDesktopAuthToken();

// 16 random bytes as URL-safe Base64 without padding (22 characters).
QString makeSignInState();

// Test seams: how the sign-in page is opened (default: the desktop's opener), and the wait.
using BrowserOpener = std::function<QCoro::Task<void>(QUrl url)>;
void setBrowserOpener(BrowserOpener opener);
void setDesktopAuthTimeoutMs(int ms);
inline constexpr int kDesktopAuthTimeoutMs = 120000;
inline constexpr qsizetype kSignInRequestCap = 64 * 1024;
