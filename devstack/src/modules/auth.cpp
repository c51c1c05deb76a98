/*
 * Runs a small account server that signs people up and in, issues HMAC-signed tokens and answers
 * for the accounts behind them. start() hangs the REST handlers on a server of its own, and both
 * they and the public methods work on one State holding the accounts, the refresh tokens and the
 * signing secret. A request passes the key check, then its handler finds an account by address, by
 * ID token or by refresh token, and most successful paths end in a freshly signed token. Account
 * pointers and iterators point into the hash, so they are used at once and not kept across changes
 * to it.
 */
#include "modules/auth.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace devstack {

namespace {
// Uses the URL-safe alphabet without padding, so the result has no '.', '+', '/' or '='. That lets
// sign() join segments with dots, and lets refresh tokens pass through a form body unchanged.
QByteArray b64(const QByteArray& data) {
  return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
// n must be a multiple of 4: the buffer starts uninitialised and is filled in whole 32-bit words,
// so n = 10 would leave the last 2 bytes unset. The callers here pass 12, 20, 32 and 48.
QByteArray randomBytes(int n) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(out.data()), n / 4);
  return out;
}
// Whole seconds, the unit of the iat and exp claims and of createdAt.
qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

// The REST error shape: {"error": {"code", "message", "errors": [...]}}.
HttpResponse restError(int status, const QString& message) {
  // Domain and reason are the same for every error, so a client tells errors apart by the message.
  // The status appears twice, as the HTTP status and as "code" in the body.
  QJsonObject detail{{"message", message}, {"domain", "global"}, {"reason", "invalid"}};
  QJsonObject err{{"code", status}, {"message", message}, {"errors", QJsonArray{detail}}};
  return HttpResponse::json(QJsonObject{{"error", err}}, status);
}
}  // namespace

// The route handlers capture a reference to this object, so it must stay at one address while the
// server can answer. Holding it through d_ gives that.
struct AuthModule::State {
  // Built by position in three places (sign-up, custom-token sign-in and createAccount), so the
  // order of the fields matters. A new field belongs at the end with a default, as photoUrl has.
  struct Account {
    QString uid;
    QString email;
    QString password;
    QString displayName;
    bool emailVerified = false;
    bool disabled = false;
    // Seconds since the epoch; userRecord() turns it into milliseconds.
    qint64 createdAt = 0;
    QString photoUrl{};
  };
  HttpServer server;
  // Drawn anew for each State, so a token signed by one run does not verify in the next.
  QByteArray secret = randomBytes(32);
  QHash<QString, Account> accounts;       // by uid
  // One account can have several tokens at once. An entry outlives its account, which is why the
  // token endpoint looks the uid up again in accounts.
  QHash<QString, QString> refreshTokens;  // token -> uid
  // Read at the moment of sign-up; createAccount() takes its own flag instead.
  bool autoVerify = true;
  // Seconds. The expiry is written into a token when it is signed, so a change leaves earlier
  // tokens as they were.
  qint64 tokenLifetime = 3600;

  // Builds a compact JWT, head.body.mac. The MAC covers the two encoded segments and the dot
  // between them, not the raw JSON, so open() can check the text exactly as it came.
  QByteArray sign(const QJsonObject& claims) const {
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray mac = QMessageAuthenticationCode::hash(head + "." + body, secret, QCryptographicHash::Sha256);
    return head + "." + body + "." + b64(mac);
  }
  // Returns the claims only when the MAC matches, and checks it before the body is decoded. Expiry
  // and "typ" are not looked at here: ID tokens and custom tokens share one secret, so every
  // caller must test both itself.
  std::optional<QJsonObject> open(const QByteArray& token) const {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return std::nullopt;
    const QByteArray mac =
        QMessageAuthenticationCode::hash(parts[0] + "." + parts[1], secret, QCryptographicHash::Sha256);
    // Compared in encoded form, so the signature must be written just as b64() writes it, without
    // padding.
    if (b64(mac) != parts[2]) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
  }

  // A linear scan that ignores case. Accounts made by a custom token have no address and are
  // skipped, so an empty address finds nobody. The pointer is valid until accounts is next
  // changed.
  Account* byEmail(const QString& email) {
    for (auto& a : accounts)
      if (!a.email.isEmpty() && a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
  }
  const Account* byEmail(const QString& email) const { return const_cast<State*>(this)->byEmail(email); }
  // 20 bytes are 160 bits, which make 27 characters without padding, so left(28) keeps them all.
  QString newUid() const { return QString::fromLatin1(b64(randomBytes(20)).left(28)); }

  // The address and its verified flag are copied in as they are now; a later change shows only in
  // a newly issued token. "typ" keeps a custom token from passing as an ID token.
  QByteArray idToken(const Account& a) const {
    // The clock is read once so that the claims agree: at t = 1000 with the default lifetime, iat
    // and auth_time are 1000 and exp is 4600.
    const qint64 t = now();
    return sign(QJsonObject{{"iss", "devstack-auth"},
                            {"sub", a.uid},
                            {"user_id", a.uid},
                            {"email", a.email},
                            {"email_verified", a.emailVerified},
                            {"iat", t},
                            {"exp", t + tokenLifetime},
                            {"auth_time", t},
                            {"typ", "id"},
                            {"jti", QString::fromLatin1(b64(randomBytes(12)))}});
  }
  // Adds a new token of 64 characters (48 bytes) on each call and leaves the account's earlier
  // ones valid.
  QString refreshToken(const Account& a) {
    const QString token = QString::fromLatin1(b64(randomBytes(48)));
    refreshTokens.insert(token, a.uid);
    return token;
  }
  // Not a plain read: each call also stores a new refresh token. Sign-up, password sign-in and
  // custom-token sign-in share it.
  QJsonObject session(const Account& a, bool registered) {
    QJsonObject o{{"kind", "identitytoolkit#VerifyPasswordResponse"},
                  {"localId", a.uid},
                  {"email", a.email},
                  {"displayName", a.displayName},
                  {"idToken", QString::fromLatin1(idToken(a))},
                  {"refreshToken", refreshToken(a)},
                  {"expiresIn", QString::number(tokenLifetime)}};
    // Left out rather than sent as false when the session comes from a sign-up or a custom token.
    if (registered) o["registered"] = true;
    return o;
  }
  // The account an ID token in the body names, or the REST error to answer.
  Account* fromIdToken(const QJsonObject& body, HttpResponse* error) {
    // A missing idToken becomes an empty string, which open() refuses because it does not have
    // three parts.
    const auto claims = open(body.value("idToken").toString().toUtf8());
    if (!claims || claims->value("typ").toString() != "id") {
      *error = restError(400, "INVALID_ID_TOKEN");
      return nullptr;
    }
    // A token is already expired in the second its exp names.
    if (claims->value("exp").toInteger() <= now()) {
      *error = restError(400, "TOKEN_EXPIRED");
      return nullptr;
    }
    // The signature proves only that the token was issued; the account may have been deleted or
    // disabled since, so both are checked against the live table.
    auto it = accounts.find(claims->value("user_id").toString());
    if (it == accounts.end()) {
      *error = restError(400, "USER_NOT_FOUND");
      return nullptr;
    }
    if (it->disabled) {
      *error = restError(400, "USER_DISABLED");
      return nullptr;
    }
    return &*it;
  }
  // The time goes out as a string of milliseconds, so 1700000000 becomes "1700000000000". An
  // account without an address lists no password provider.
  static QJsonObject userRecord(const Account& a) {
    return QJsonObject{
        {"localId", a.uid},
        {"email", a.email},
        {"displayName", a.displayName},
        {"photoUrl", a.photoUrl},
        {"emailVerified", a.emailVerified},
        {"disabled", a.disabled},
        {"createdAt", QString::number(a.createdAt * 1000)},
        {"providerUserInfo",
         a.email.isEmpty() ? QJsonArray{} : QJsonArray{QJsonObject{{"providerId", "password"}, {"email", a.email}}}}};
  }
};

AuthModule::AuthModule() : d_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares it.
AuthModule::~AuthModule() = default;

QString AuthModule::baseUrl() const { return d_->server.baseUrl(); }

void AuthModule::start(DevStack& stack) {
  State& s = *d_;
  // Wraps a handler with the checks the routes share: the key in the query first, then the body. A
  // body that is not a JSON object is refused only when the content type says JSON; otherwise the
  // handler gets an empty object, which the form body of the token endpoint depends on.
  const auto keyed = [](auto handler) {
    return [handler](const HttpRequest& r) -> HttpResponse {
      if (r.query("key") != QLatin1String(kDevApiKey))
        return restError(400, "API key not valid. Please pass a valid API key.");
      const QJsonDocument doc = r.json();
      if (!doc.isObject() && r.header("content-type").startsWith("application/json"))
        return restError(400, "INVALID_JSON_PAYLOAD");
      return handler(r, doc.object());
    };
  };
  static const QRegularExpression emailShape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));

  s.server.route("POST", "/v1/accounts:signUp", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   const QString email = b.value("email").toString().trimmed();
                   const QString password = b.value("password").toString();
                   if (email.isEmpty() || !emailShape.match(email).hasMatch())
                     return restError(400, email.isEmpty() ? "MISSING_EMAIL" : "INVALID_EMAIL");
                   if (password.isEmpty()) return restError(400, "MISSING_PASSWORD");
                   if (password.size() < 6)
                     return restError(400, "WEAK_PASSWORD : Password should be at least 6 characters");
                   if (s.byEmail(email)) return restError(400, "EMAIL_EXISTS");
                   State::Account a{s.newUid(), email, password, {}, s.autoVerify, false, now()};
                   s.accounts.insert(a.uid, a);
                   return HttpResponse::json(s.session(a, false));
                 }));
  // The disabled check comes after the password check, so USER_DISABLED is answered only to
  // someone who gave the right password.
  s.server.route("POST", "/v1/accounts:signInWithPassword", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   const QString email = b.value("email").toString().trimmed();
                   const QString password = b.value("password").toString();
                   if (email.isEmpty()) return restError(400, "INVALID_EMAIL");
                   if (password.isEmpty()) return restError(400, "MISSING_PASSWORD");
                   State::Account* a = s.byEmail(email);
                   if (!a) return restError(400, "EMAIL_NOT_FOUND");
                   if (a->password != password) return restError(400, "INVALID_PASSWORD");
                   if (a->disabled) return restError(400, "USER_DISABLED");
                   return HttpResponse::json(s.session(*a, true));
                 }));
  // The first sign-in with an unknown uid creates the account, with no address or password and
  // marked verified. A known uid keeps its stored data.
  s.server.route("POST", "/v1/accounts:signInWithCustomToken", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   const auto claims = s.open(b.value("token").toString().toUtf8());
                   if (!claims || claims->value("typ").toString() != "custom")
                     return restError(400, "INVALID_CUSTOM_TOKEN");
                   if (claims->value("exp").toInteger() <= now()) return restError(400, "INVALID_CUSTOM_TOKEN");
                   const QString uid = claims->value("uid").toString();
                   auto it = s.accounts.find(uid);
                   if (it == s.accounts.end())
                     it = s.accounts.insert(uid, State::Account{uid, {}, {}, {}, true, false, now()});
                   if (it->disabled) return restError(400, "USER_DISABLED");
                   QJsonObject out = s.session(*it, false);
                   // session() fills in the kind of a password sign-in, so it is replaced here.
                   out["kind"] = "identitytoolkit#VerifyCustomTokenResponse";
                   out["isNewUser"] = false;
                   return HttpResponse::json(out);
                 }));
  s.server.route("POST", "/v1/accounts:lookup", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   HttpResponse err;
                   State::Account* a = s.fromIdToken(b, &err);
                   if (!a) return err;
                   return HttpResponse::json(QJsonObject{{"kind", "identitytoolkit#GetAccountInfoResponse"},
                                                         {"users", QJsonArray{State::userRecord(*a)}}});
                 }));
  s.server.route("POST", "/v1/accounts:update", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   HttpResponse err;
                   State::Account* a = s.fromIdToken(b, &err);
                   if (!a) return err;
                   if (b.contains("displayName")) a->displayName = b.value("displayName").toString();
                   const QJsonArray deletes = b.value("deleteAttribute").toArray();
                   // Runs after displayName is set, so a request with both ends with the name
                   // cleared.
                   for (const auto& attr : deletes)
                     if (attr.toString() == "DISPLAY_NAME") a->displayName.clear();
                   if (b.contains("password")) {
                     const QString pw = b.value("password").toString();
                     if (pw.size() < 6)
                       return restError(400, "WEAK_PASSWORD : Password should be at least 6 characters");
                     a->password = pw;
                   }
                   QJsonObject out{{"kind", "identitytoolkit#SetAccountInfoResponse"},
                                   {"localId", a->uid},
                                   {"email", a->email},
                                   {"displayName", a->displayName},
                                   {"emailVerified", a->emailVerified}};
                   // Without this flag the caller gets the account data but no new tokens.
                   if (b.value("returnSecureToken").toBool()) {
                     out["idToken"] = QString::fromLatin1(s.idToken(*a));
                     out["refreshToken"] = s.refreshToken(*a);
                     out["expiresIn"] = QString::number(s.tokenLifetime);
                   }
                   return HttpResponse::json(out);
                 }));
  s.server.route("POST", "/v1/accounts:delete", keyed([&s](const HttpRequest&, const QJsonObject& b) {
                   HttpResponse err;
                   State::Account* a = s.fromIdToken(b, &err);
                   if (!a) return err;
                   // The pointer a is dead after this line. Refresh tokens of the account now lead
                   // to USER_NOT_FOUND.
                   s.accounts.remove(a->uid);
                   return HttpResponse::json(QJsonObject{{"kind", "identitytoolkit#DeleteAccountResponse"}});
                 }));
  // The Secure Token endpoint takes a form body.
  s.server.route("POST", "/v1/token", keyed([&s](const HttpRequest& r, const QJsonObject& json) {
                   QString grant, token;
                   if (r.header("content-type").startsWith("application/json")) {
                     grant = json.value("grant_type").toString();
                     token = json.value("refresh_token").toString();
                   } else {
                     // QUrlQuery does not read '+' as a space, so that is done before parsing. An
                     // encoded "%2B" is decoded only afterwards and stays a plus.
                     const QUrlQuery form(QString::fromUtf8(r.body).replace('+', ' '));
                     grant = form.queryItemValue("grant_type", QUrl::FullyDecoded);
                     token = form.queryItemValue("refresh_token", QUrl::FullyDecoded);
                   }
                   if (grant != "refresh_token") return restError(400, "INVALID_GRANT_TYPE");
                   if (token.isEmpty()) return restError(400, "MISSING_REFRESH_TOKEN");
                   // An unknown token gives an empty uid, which the next line refuses.
                   const QString uid = s.refreshTokens.value(token);
                   if (uid.isEmpty()) return restError(400, "INVALID_REFRESH_TOKEN");
                   auto it = s.accounts.find(uid);
                   if (it == s.accounts.end()) return restError(400, "USER_NOT_FOUND");
                   if (it->disabled) return restError(400, "USER_DISABLED");
                   // The refresh token goes back unchanged and stays valid; only the ID token is
                   // new.
                   return HttpResponse::json(QJsonObject{{"expires_in", QString::number(s.tokenLifetime)},
                                                         {"token_type", "Bearer"},
                                                         {"refresh_token", token},
                                                         {"id_token", QString::fromLatin1(s.idToken(*it))},
                                                         {"user_id", uid},
                                                         {"project_id", "devstack"}});
                 }));

  // A person trying the sign-up by hand can have new addresses start unverified.
  if (qEnvironmentVariable("VANTRELLE_DEVSTACK_AUTO_VERIFY") == QLatin1String("0")) s.autoVerify = false;
  // Listening comes after the routes are in place, and the base address is read after listening,
  // so what is published is the address in use.
  s.server.listen(0);
  const QString base = s.server.baseUrl();
  stack.setEnv("VANTRELLE_AUTH_URL", base);
  stack.setEnv("VANTRELLE_TOKEN_URL", base);
  stack.setEnv("VANTRELLE_CLOUD_API_KEY", QString::fromLatin1(kDevApiKey));
  stack.setAddress("auth", base);
}

// Every failure gives nullopt without saying which check failed. The address and its verified flag
// come from the token, so they are as old as the token.
std::optional<IdTokenClaims> AuthModule::verifyIdToken(const QByteArray& idToken) const {
  const auto claims = d_->open(idToken);
  if (!claims || claims->value("typ").toString() != "id") return std::nullopt;
  const qint64 exp = claims->value("exp").toInteger();
  if (exp <= now()) return std::nullopt;
  const QString uid = claims->value("user_id").toString();
  if (!d_->accounts.contains(uid)) return std::nullopt;
  return IdTokenClaims{uid, claims->value("email").toString(), claims->value("email_verified").toBool(), exp};
}

// Always lasts 3600 seconds, whatever setTokenLifetime() says. The uid is not looked up; an
// account need not exist until the token is used.
QString AuthModule::mintCustomToken(const QString& uid) {
  const qint64 t = now();
  return QString::fromLatin1(d_->sign(QJsonObject{{"uid", uid}, {"iat", t}, {"exp", t + 3600}, {"typ", "custom"}}));
}

// Like the other setters that take an address, does nothing when no account has it.
void AuthModule::setEmailVerified(const QString& email, bool verified) {
  if (auto* a = d_->byEmail(email)) a->emailVerified = verified;
}
void AuthModule::setPhotoUrl(const QString& email, const QString& url) {
  if (auto* a = d_->byEmail(email)) a->photoUrl = url;
}
void AuthModule::setDisplayName(const QString& email, const QString& name) {
  if (auto* a = d_->byEmail(email)) a->displayName = name;
}
// An unknown address counts as not verified.
bool AuthModule::isEmailVerified(const QString& email) const {
  const auto* a = d_->byEmail(email);
  return a && a->emailVerified;
}
bool AuthModule::checkPassword(const QString& email, const QString& password) const {
  const auto* a = d_->byEmail(email);
  return a && a->password == password;
}
void AuthModule::setPassword(const QString& email, const QString& password) {
  if (auto* a = d_->byEmail(email)) a->password = password;
}
// Affects later sign-ups only. start() switches it off when the environment variable is "0", so a
// call made before start() can be overridden.
void AuthModule::setAutoVerify(bool on) { d_->autoVerify = on; }
// The flag is read on each request, so sign-in, refresh and the account endpoints refuse the
// account from the next call on, even with a token issued earlier.
void AuthModule::setUserDisabled(const QString& email, bool disabled) {
  if (auto* a = d_->byEmail(email)) a->disabled = disabled;
}
// Zero or less makes new ID tokens expired from the start, since exp is then not later than the
// current second.
void AuthModule::setTokenLifetime(qint64 seconds) { d_->tokenLifetime = seconds; }

// For an address already in use, returns that account's uid and leaves its password and verified
// flag as they were. The address and password checks of the sign-up route do not run here.
QString AuthModule::createAccount(const QString& email, const QString& password, bool verified) {
  if (auto* existing = d_->byEmail(email)) return existing->uid;
  State::Account a{d_->newUid(), email, password, {}, verified, false, now()};
  d_->accounts.insert(a.uid, a);
  return a.uid;
}
std::optional<QString> AuthModule::uidForEmail(const QString& email) const {
  if (auto* a = d_->byEmail(email)) return a->uid;
  return std::nullopt;
}
bool AuthModule::hasUser(const QString& uid) const { return d_->accounts.contains(uid); }

DEVSTACK_MODULE(AuthModule);

}  // namespace devstack
