// The stand-ins of one stack trust each other: an ID token of the account stand-in buys a proxy
// session from the backend stand-in, and nothing else does.
#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/core_backend.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "test_loop.h"

using namespace devstack;

namespace {
QJsonObject post(QNetworkAccessManager& nam, const QString& url, const QJsonObject& body, int* status) {
  QNetworkRequest req{QUrl(url)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* r = nam.post(req, QJsonDocument(body).toJson());
  testing_support::waitUntil([r] { return r->isFinished(); });
  *status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A body that is not a JSON object gives an empty object here, so callers judge the outcome by
  // the status.
  const QJsonObject out = QJsonDocument::fromJson(r->readAll()).object();
  r->deleteLater();
  return out;
}
}  // namespace

TEST(DevStackWiring, AccountIdTokensBuyProxySessions) {
  DevStack stack;
  ASSERT_TRUE(stack.start());
  auto* auth = stack.module<AuthModule>();
  ASSERT_NE(auth, nullptr);
  // The account has to exist before the sign-in below, which uses the same address and password.
  auth->createAccount("ada@example.com", "correct horse", true);
  const auto env = stack.environment();
  QNetworkAccessManager nam;
  int status = 0;
  const QJsonObject signIn = post(
      nam,
      env.value("VANTRELLE_AUTH_URL") + "/v1/accounts:signInWithPassword?key=" + env.value("VANTRELLE_CLOUD_API_KEY"),
      {{"email", "ada@example.com"}, {"password", "correct horse"}, {"returnSecureToken", true}}, &status);
  ASSERT_EQ(status, 200);
  const QString idToken = signIn.value("idToken").toString();
  // Both exchanges below are built from this token, so the test stops here if there is none.
  ASSERT_FALSE(idToken.isEmpty());

  const QString exchange = env.value("VANTRELLE_BACKEND_URL") + "/v1/proxy/session";
  const QJsonObject session = post(nam, exchange, {{"idToken", idToken}}, &status);
  EXPECT_EQ(status, 200);
  // Asks the backend module itself whether it knows the token. A status of 200 alone would not
  // show that the returned token is usable.
  EXPECT_TRUE(stack.module<CoreBackendModule>()->isValidProxyToken(session.value("token").toString().toUtf8()));

  // One extra character makes this a token that was not handed out. post() overwrites the status,
  // so the 200 of the first exchange cannot be mistaken for this answer.
  post(nam, exchange, {{"idToken", idToken + "x"}}, &status);
  EXPECT_EQ(status, 401);
}
