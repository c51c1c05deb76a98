/*
 * Serves the browser side of the desktop sign-in. The first page checks the desktop's port and
 * state and puts them into two forms, which lead to the continue and cancel routes. Those routes
 * check both values again and answer with a page that posts back to the desktop by itself. No
 * sign-in is remembered between requests: port and state travel in each query. Continuing also
 * needs the account module in the same stack, to find or create the account and mint the token.
 */
#include "web.h"

#include "modules/auth.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace devstack {

namespace {

QString escaped(const QString& s) { return s.toHtmlEscaped(); }

// The title is escaped here but the body goes in as HTML, so callers must escape any request text
// inside it. Both are filled in by one arg() call, so a "%2" within the title is not taken for a
// placeholder.
HttpResponse page(const QString& title, const QString& body, int status = 200) {
  const QString html = QStringLiteral(
                           "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                           "<style>body{font-family:sans-serif;max-width:28rem;margin:4rem auto}</style></head>"
                           "<body><h1>%1</h1>%2</body></html>")
                           .arg(escaped(title), body);
  return HttpResponse::text(html.toUtf8(), status, "text/html; charset=utf-8");
}

// The loopback port the desktop listens on, or 0 when the query holds none that is valid.
quint16 portOf(const HttpRequest& r) {
  bool ok = false;
  // "abc" fails the conversion and "70000" the range test; both give 0, which callers treat as an
  // incomplete link.
  const uint port = r.query("port").toUInt(&ok);
  return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(0);
}

// A form that posts to the desktop's loopback server (always 127.0.0.1) as soon as it loads.
QString postBack(quint16 port, const QString& state, const QString* token) {
  QString fields = QStringLiteral("<input type=\"hidden\" name=\"state\" value=\"%1\">").arg(escaped(state));
  if (token) fields += QStringLiteral("<input type=\"hidden\" name=\"token\" value=\"%1\">").arg(escaped(*token));
  // The fields go in last, after the port, so a percent sign in the state cannot be mistaken for a
  // placeholder.
  return QStringLiteral(
             "<form id=\"back\" method=\"post\" action=\"http://127.0.0.1:%1/\">%2"
             "<button type=\"submit\">Return to Vantrelle</button></form>"
             "<script>document.getElementById('back').submit()</script>")
      .arg(port)
      .arg(fields);
}

}  // namespace

void WebModule::start(DevStack& stack) {
  stack_ = &stack;
  HttpServer& http = stack.http();

  http.route("GET", "/auth/desktop", [](const HttpRequest& r) {
    const quint16 port = portOf(r);
    const QString state = r.query("state");
    if (!port || state.isEmpty())
      return page("Sign-in link is incomplete", "<p>Start the sign-in from the app again.</p>", 400);
    // Port and state appear in both forms, and one arg() call replaces every copy of its marker.
    // State and e-mail are filled in together, so a state of "%3" stays as it is.
    const QString form = QStringLiteral(
                             "<form method=\"get\" action=\"/auth/desktop/continue\">"
                             "<input type=\"hidden\" name=\"port\" value=\"%1\">"
                             "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                             "<label>E-mail <input name=\"email\" value=\"%3\"></label> "
                             "<button type=\"submit\">Continue</button></form>"
                             "<form method=\"get\" action=\"/auth/desktop/cancel\">"
                             "<input type=\"hidden\" name=\"port\" value=\"%1\">"
                             "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                             "<button type=\"submit\">Cancel</button></form>")
                             .arg(port)
                             .arg(escaped(state), escaped(QString::fromLatin1(kDefaultEmail)));
    return page("Sign in to Vantrelle", form);
  });

  http.route("GET", "/auth/desktop/continue", [this](const HttpRequest& r) {
    const quint16 port = portOf(r);
    const QString state = r.query("state");
    QString email = r.query("email").trimmed();
    if (email.isEmpty()) email = QString::fromLatin1(kDefaultEmail);
    // Looked up at each request and not in start(), so this module does not depend on the account
    // module having started first.
    auto* auth = stack_->module<AuthModule>();
    if (!port || state.isEmpty() || !auth)
      return page("Sign-in link is incomplete", "<p>Start the sign-in from the app again.</p>", 400);
    // A known address signs in to its existing account; only an unknown one leads to a new
    // account.
    std::optional<QString> uid = auth->uidForEmail(email);
    if (!uid) {
      // A browser account has no password the desktop knows.
      const QString password = QString::number(QRandomGenerator::system()->generate64(), 36) + "Aa1!";
      uid = auth->createAccount(email, password, true);
    }
    // A new token is requested on every visit to this route, including a page reload.
    const QString token = auth->mintCustomToken(*uid);
    return page("Signing you in", postBack(port, state, &token));
  });

  http.route("GET", "/auth/desktop/cancel", [](const HttpRequest& r) {
    const quint16 port = portOf(r);
    const QString state = r.query("state");
    if (!port || state.isEmpty())
      return page("Sign-in link is incomplete", "<p>Start the sign-in from the app again.</p>", 400);
    return page("Cancelling sign-in", postBack(port, state, nullptr));
  });

  // Exactly "success" selects the first page; any other status, or none, shows the cancelled one.
  // This route only displays the outcome and changes nothing.
  http.route("GET", "/auth/return", [](const HttpRequest& r) {
    if (r.query("status") == QLatin1String("success"))
      return page("You're signed in", "<p>Return to Vantrelle to continue. You can close this tab.</p>");
    return page("Sign-in cancelled", "<p>Nothing was changed. You can close this tab.</p>");
  });

  stack.setEnv(QStringLiteral("VANTRELLE_WEB_URL"), stack.baseUrl());
  stack.setAddress(QStringLiteral("web"), stack.baseUrl());
}

DEVSTACK_MODULE(WebModule);

}  // namespace devstack
