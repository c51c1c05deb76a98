/*
 * Signs accounts in and out over the account REST endpoints and keeps the resulting session
 * usable. Each sign-in method posts its request and hands the answer to startSession(), which
 * installs the tokens, looks up the user, saves the refresh token and then tells the listeners. A
 * single-shot timer renews the ID token before it expires, and restore() rebuilds a session from
 * the stored refresh token. Since other calls can run at each co_await, clearSession() raises
 * epoch_, and coroutines compare it with the value they noted earlier to find out that their
 * session was replaced. A QPointer to the object tells them whether it still exists.
 */
#include "cloud/auth.h"

#include "http.h"

#include <engine/task.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace cloud {

namespace {

// One row of the error table: the server's name, the code given to callers, and the text used when
// the server sends no detail of its own.
struct Known {
  const char* server;
  const char* code;
  const char* message;
};
// Server error names of the account endpoints and the codes callers match on.
constexpr Known kKnown[] = {
    {"EMAIL_EXISTS", "email-already-in-use", "The email address is already in use by another account."},
    {"EMAIL_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier."},
    {"INVALID_PASSWORD", "wrong-password", "The password is invalid or the user does not have a password."},
    {"INVALID_LOGIN_CREDENTIALS", "invalid-credential", "The supplied credentials are incorrect."},
    {"INVALID_EMAIL", "invalid-email", "The email address is badly formatted."},
    {"MISSING_EMAIL", "invalid-email", "An email address must be provided."},
    {"MISSING_PASSWORD", "missing-password", "A password must be provided."},
    {"WEAK_PASSWORD", "weak-password", "The password must be 6 characters long or more."},
    {"USER_DISABLED", "user-disabled", "The user account has been disabled by an administrator."},
    {"USER_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier."},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests",
     "Access has been blocked for too many failed attempts. Try again later."},
    {"OPERATION_NOT_ALLOWED", "operation-not-allowed", "This sign-in method is not enabled for the project."},
    {"INVALID_CUSTOM_TOKEN", "invalid-custom-token", "The custom token is invalid or has expired."},
    {"CREDENTIAL_MISMATCH", "custom-token-mismatch", "The custom token belongs to another project."},
    {"TOKEN_EXPIRED", "user-token-expired", "The user's credential has expired. Sign in again."},
    {"INVALID_ID_TOKEN", "invalid-user-token", "The user's credential is no longer valid. Sign in again."},
    {"INVALID_REFRESH_TOKEN", "invalid-user-token", "The user's credential is no longer valid. Sign in again."},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login", "This operation needs a recent sign-in."},
};

// For answers whose shape is not the one expected, as opposed to errors the service names itself;
// callers see both the code "internal-error" and what was odd.
AuthException unexpected(const QString& what) {
  return AuthException(QStringLiteral("internal-error"),
                       QStringLiteral("Unexpected answer from the account service: ") + what);
}

// Codes after which a stored session can never work again.
bool endsSession(const QString& code) {
  return code == "user-token-expired" || code == "invalid-user-token" || code == "user-not-found" ||
         code == "user-disabled";
}

// The remaining life at which idToken() no longer hands out the current token. A 3600 s token
// gives min(60000, 360000) = 60 s; a 300 s token gives 30 s, so a short-lived token is not
// refreshed on every call.
qint64 freshnessMarginMs(qint64 lifetimeMs) { return std::min<qint64>(60000, lifetimeMs / 10); }

}  // namespace

// Turns a failed answer into an exception by trying, in order: no readable message, the API key
// text, a name from kKnown, any other name in server style, and finally free text. Codes are what
// callers and endsSession() match on, so changing a mapping also changes which failures end a
// session.
AuthException authErrorFromResponse(int status, const QByteArray& body) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
  const QJsonValue message = doc.object().value("error").toObject().value("message");
  // A body that is not JSON, or that lacks a string at error.message, leaves only the HTTP status
  // to report. A 5xx answer that does carry a message skips this branch and is mapped like the
  // others.
  if (parse.error != QJsonParseError::NoError || !message.isString()) {
    if (status >= 500)
      return AuthException(QStringLiteral("internal-error"),
                           QStringLiteral("The account service failed (HTTP %1).").arg(status));
    return unexpected(QStringLiteral("HTTP %1 without an error message").arg(status));
  }
  const QString text = message.toString().trimmed();
  if (text.isEmpty()) return unexpected(QStringLiteral("HTTP %1 with an empty error message").arg(status));
  // This message is a sentence and not a name, so it has to be caught before the table; further
  // down it would end as "internal-error".
  if (text.startsWith("API key not valid")) return AuthException(QStringLiteral("invalid-api-key"), text);
  // "WEAK_PASSWORD : Password should be at least 6 characters": a name, then an optional detail.
  const qsizetype sep = text.indexOf(" : ");
  const QString name = (sep >= 0 ? text.left(sep) : text).trimmed();
  const QString detail = sep >= 0 ? text.mid(sep + 3).trimmed() : QString();
  for (const Known& k : kKnown)
    if (name == QLatin1String(k.server))
      return AuthException(QString::fromLatin1(k.code), detail.isEmpty() ? QString::fromLatin1(k.message) : detail);
  // A name missing from the table still gets a stable code: "SOME_NEW_ERROR" becomes
  // "some-new-error", with the name itself as the message when there is no detail.
  static const QRegularExpression serverName(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
  if (serverName.match(name).hasMatch())
    return AuthException(name.toLower().replace('_', '-'), detail.isEmpty() ? name : detail);
  return AuthException(QStringLiteral("internal-error"), text);
}

namespace {

// The gate that keeps restore() from reading the token store while held is true. Each waiting
// restore() parks one controller here and continues once it is closed.
struct RestoreHold {
  bool held = false;
  std::vector<engine::StreamController<bool>> waiting;  // closed at the release
};

// One gate for the whole process, so a hold can be set before any Auth object exists.
RestoreHold& restoreHold() {
  static RestoreHold hold;
  return hold;
}

}  // namespace

void Auth::holdRestore() { restoreHold().held = true; }

// The flag drops first and the list is emptied before the loop, so whatever a close() sets running
// finds the gate open and cannot alter the list being walked.
void Auth::releaseRestore() {
  RestoreHold& hold = restoreHold();
  hold.held = false;
  for (auto& waiting : std::exchange(hold.waiting, {})) waiting.close();
}

// Uses the default app when there is one and otherwise creates it from the build's options, so an
// app with other options has to be initialized before the first call. The object is never deleted.
// The restore is only started here, so callers can receive the object before the stored session is
// back; userChanges() covers that gap.
Auth& Auth::instance() {
  static Auth* auth = [] {
    CloudApp* app = CloudApp::instance();
    if (!app) app = &CloudApp::initialize(CloudOptions::fromBuild());
    auto* a = new Auth(*app, std::make_unique<KeychainTokenStore>(app->options().bundleId));
    engine::spawn(a->restore(), "cloud session restore");
    return a;
  }();
  return *auth;
}

Auth::Auth(CloudApp& app, std::unique_ptr<TokenStore> store, QObject* parent)
    : QObject(parent), app_(app), store_(std::move(store)) {
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] {
    QPointer<Auth> self(this);
    // The pointer is passed as a parameter because parameters are copied into the coroutine's
    // frame. A capture would live in the temporary lambda, which is gone by the time the coroutine
    // resumes.
    engine::spawn(
        [](QPointer<Auth> self) -> QCoro::Task<void> {
          if (!self) co_return;
          try {
            co_await self->refresh();
            if (self) self->emitChange();
          } catch (const AuthException&) {
            // A lost network is retried soon; a session the service refused was cleared by refresh().
            if (self && self->user_) self->refreshTimer_.start(30000);
          }
        }(self),
        "cloud token refresh");
  });
}

// Ends the streams handed out by userChanges(), whose listeners could otherwise wait for a value
// that no longer comes.
Auth::~Auth() {
  for (auto& l : listeners_) l.close();
}

// A new listener gets the current user at once, except during a restore: its controller is then
// also kept in awaitingFirst_, so it does not first hear "signed out" and a moment later the
// restored user.
engine::Stream<std::optional<CloudUser>> Auth::userChanges() {
  engine::StreamController<std::optional<CloudUser>> c;
  if (restoring_)
    awaitingFirst_.push_back(c);
  else
    c.add(user_);
  listeners_.push_back(c);
  return c.stream();
}

void Auth::emitChange() {
  // Cancelled listeners are dropped only here, so they stay in the list until the next change.
  std::erase_if(listeners_, [](const auto& l) { return l.isCancelled(); });
  for (auto& l : listeners_) l.add(user_);
}

// The project id is part of the key, so sessions of different projects do not overwrite each other
// in one store.
QString Auth::storeKey() const { return QStringLiteral("cloud-account/") + app_.options().projectId; }

// The method follows a colon, not a slash: "lookup" gives the path /v1/accounts:lookup. The API
// key goes in the query.
QString Auth::accountUrl(const QString& method) const {
  QUrl url(app_.options().authUrl + "/v1/accounts:" + method);
  url.setQuery(QUrlQuery{{"key", app_.options().apiKey}});
  return url.toString(QUrl::FullyEncoded);
}

// How long before expiry the timer refreshes. A 3600 s token gives min(300 s, 900 s) = 300 s, so
// it is renewed after 55 minutes; a 600 s token gives 150 s. This is never less than
// freshnessMarginMs(), so the timer normally acts before idToken() has to.
qint64 Auth::refreshLeadMs(qint64 lifetimeMs) { return std::min<qint64>(5 * 60 * 1000, lifetimeMs / 4); }

// Returns the JSON object of a successful answer and throws AuthException for everything else: no
// connection, a status of 300 or more, or a body that is not an object. No bearer is sent; where a
// call needs the ID token, its caller puts it in the body.
QCoro::Task<QJsonObject> Auth::post(QString url, QJsonObject body) {
  const QUrl target(url, QUrl::StrictMode);
  const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const QByteArray type("application/json");
  const QByteArray noBearer;
  const int timeout = app_.options().requestTimeoutMs;
  const QByteArray verb("POST");
  const auto r = co_await detail::send(app_.network(), verb, target, payload, type, noBearer, timeout);
  if (r.transportFailed)
    throw AuthException(QStringLiteral("network-request-failed"),
                        QStringLiteral("The account service could not be reached: ") + r.transportError);
  if (r.status >= 300) throw authErrorFromResponse(r.status, r.body);
  const QJsonDocument doc = QJsonDocument::fromJson(r.body);
  if (!doc.isObject()) throw unexpected(QStringLiteral("not a JSON object"));
  co_return doc.object();
}

// Installs a token pair and restarts the timer. An empty refreshToken keeps the present one, as an
// answer need not bring a new one. Lifetimes of zero or less count as 1 s. Neither the store nor
// the listeners are touched; that is left to the callers.
void Auth::setTokens(const QString& idToken, const QString& refreshToken, qint64 lifetimeSeconds) {
  idToken_ = idToken;
  if (!refreshToken.isEmpty()) refreshToken_ = refreshToken;
  lifetimeMs_ = std::max<qint64>(lifetimeSeconds, 1) * 1000;
  expiresAt_ = QDateTime::currentDateTimeUtc().addMSecs(lifetimeMs_);
  // The token's own expiry claim wins: the service counts from its own, whole-second clock.
  const QList<QString> parts = idToken.split('.');
  if (parts.size() == 3) {
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    const qint64 exp = claims.value("exp").toInteger();
    // The earlier time is kept, so the claim can shorten the life but not extend it. A missing or
    // unreadable claim reads as 0 and leaves the computed time.
    if (exp > 0) expiresAt_ = std::min(expiresAt_, QDateTime::fromSecsSinceEpoch(exp, Qt::UTC));
  }
  scheduleRefresh();
}

void Auth::scheduleRefresh() {
  const qint64 due = QDateTime::currentDateTimeUtc().msecsTo(expiresAt_) - refreshLeadMs(lifetimeMs_);
  // An overdue refresh would give a negative delay, so it is raised to 0 and runs on the next pass
  // of the event loop. The upper bound is there because the timer takes an int.
  refreshTimer_.start(static_cast<int>(std::clamp<qint64>(due, 0, std::numeric_limits<int>::max())));
}

// Forgets the session in memory only; callers remove the stored token and notify listeners where
// that is wanted. The raised epoch makes coroutines still waiting for the old session drop their
// results.
void Auth::clearSession() {
  ++epoch_;
  refreshTimer_.stop();
  user_.reset();
  idToken_.clear();
  refreshToken_.clear();
  expiresAt_ = {};
  lifetimeMs_ = 0;
}

// Fetches the account record for the current idToken_ without storing it, so callers can check the
// epoch before they accept it.
QCoro::Task<CloudUser> Auth::lookup() {
  const QString url = accountUrl(QStringLiteral("lookup"));
  const QJsonObject request = QJsonObject{{"idToken", idToken_}};
  const QJsonObject answer = co_await post(url, request);
  // Indexing an empty array yields an undefined value and then an empty object, so a missing user
  // ends in the check below.
  const QJsonObject u = answer.value("users").toArray().at(0).toObject();
  if (!u.value("localId").isString() || u.value("localId").toString().isEmpty())
    throw unexpected(QStringLiteral("no user record"));
  co_return CloudUser{u.value("localId").toString(), u.value("email").toString(), u.value("displayName").toString(),
                      u.value("emailVerified").toBool(), u.value("photoUrl").toString()};
}

QCoro::Task<CloudUser> Auth::startSession(QJsonObject answer) {
  const QString idToken = answer.value("idToken").toString();
  const QString refreshToken = answer.value("refreshToken").toString();
  // Checked before clearSession(), so an unusable answer leaves an existing session as it was.
  if (idToken.isEmpty() || refreshToken.isEmpty()) throw unexpected(QStringLiteral("no tokens in the sign-in answer"));
  bool ok = false;
  const qint64 lifetime = answer.value("expiresIn").toString().toLongLong(&ok);
  clearSession();
  // Must be read after clearSession(), which has just changed it.
  const quint64 mine = epoch_;
  setTokens(idToken, refreshToken, ok ? lifetime : 3600);
  QPointer<Auth> self(this);
  CloudUser user;
  try {
    user = co_await lookup();
  } catch (...) {
    // The tokens are already installed at this point, so a failed lookup has to take them back,
    // unless another sign-in now owns the state.
    if (self && epoch_ == mine) clearSession();
    throw;
  }
  if (!self || epoch_ != mine)
    throw AuthException(QStringLiteral("cancelled"), QStringLiteral("Another sign-in or sign-out happened meanwhile."));
  user_ = user;
  const QString key = storeKey();
  const QString secret = refreshToken_;
  // Saved before listeners hear of the sign-in. The key and secret were copied beforehand, so this
  // write does not depend on members that may change while it waits.
  co_await store_->save(key, secret);
  if (!self) co_return user;
  emitChange();
  co_return user;
}

QCoro::Task<CloudUser> Auth::signInWithEmailAndPassword(QString email, QString password) {
  const QJsonObject request = QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QString endpoint = accountUrl(QStringLiteral("signInWithPassword"));
  const QJsonObject a = co_await post(endpoint, request);
  co_return co_await startSession(a);
}

QCoro::Task<CloudUser> Auth::createUserWithEmailAndPassword(QString email, QString password) {
  const QJsonObject request = QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QString endpoint = accountUrl(QStringLiteral("signUp"));
  const QJsonObject a = co_await post(endpoint, request);
  co_return co_await startSession(a);
}

QCoro::Task<CloudUser> Auth::signInWithCustomToken(QString token) {
  const QJsonObject request = QJsonObject{{"token", token}, {"returnSecureToken", true}};
  const QString endpoint = accountUrl(QStringLiteral("signInWithCustomToken"));
  const QJsonObject a = co_await post(endpoint, request);
  co_return co_await startSession(a);
}

// Clears memory before the store is asked, so the user is signed out even if the removal fails or
// takes long. A failure is held back until the listeners have been told, and then rethrown.
QCoro::Task<void> Auth::signOut() {
  const bool wasSignedIn = user_.has_value();
  clearSession();
  QPointer<Auth> self(this);
  const QString key = storeKey();
  std::exception_ptr failure;
  try {
    co_await store_->remove(key);
  } catch (...) {
    failure = std::current_exception();
  }
  // Signed out for this run in any case; the caller hears that the stored sign-in stayed.
  if (self && wasSignedIn) emitChange();
  if (failure) std::rethrow_exception(failure);
}

// Trades the refresh token for a new ID token. On success it does not notify listeners, which its
// callers do where needed; only when the service ends the session does it clear, remove and notify
// by itself before throwing.
QCoro::Task<void> Auth::refresh() {
  // Tests the token and not user_, because restore() calls this before any user is known.
  if (refreshToken_.isEmpty())
    throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
  const quint64 mine = epoch_;
  QUrl url(app_.options().tokenUrl + "/v1/token");
  url.setQuery(QUrlQuery{{"key", app_.options().apiKey}});
  QUrlQuery form;
  form.addQueryItem("grant_type", "refresh_token");
  // Encoded by hand because QUrlQuery leaves a "+" as it is, and form data reads that as a space.
  form.addQueryItem("refresh_token", QString::fromLatin1(QUrl::toPercentEncoding(refreshToken_)));
  QPointer<Auth> self(this);
  const QByteArray payload = form.toString(QUrl::FullyEncoded).toUtf8();
  const QByteArray type("application/x-www-form-urlencoded");
  const QByteArray noBearer;
  const int timeout = app_.options().requestTimeoutMs;
  const QByteArray verb("POST");
  const auto r = co_await detail::send(app_.network(), verb, url, payload, type, noBearer, timeout);
  // Comes before the answer is looked at, so a late reply for an old session can neither replace
  // the tokens of a new one nor sign it out.
  if (!self || epoch_ != mine)
    throw AuthException(QStringLiteral("cancelled"), QStringLiteral("The session ended during the refresh."));
  if (r.transportFailed)
    throw AuthException(QStringLiteral("network-request-failed"),
                        QStringLiteral("The token service could not be reached: ") + r.transportError);
  if (r.status >= 300) {
    AuthException e = authErrorFromResponse(r.status, r.body);
    // Other errors, such as a 5xx answer, leave the session and its stored token in place for a
    // later try.
    if (endsSession(e.code())) {
      const bool wasSignedIn = user_.has_value();
      clearSession();
      const QString key = storeKey();
      co_await store_->remove(key);
      if (self && wasSignedIn) emitChange();
    }
    throw e;
  }
  const QJsonObject a = QJsonDocument::fromJson(r.body).object();
  const QString idToken = a.value("id_token").toString();
  if (idToken.isEmpty()) throw unexpected(QStringLiteral("no ID token in the refresh answer"));
  bool ok = false;
  const qint64 lifetime = a.value("expires_in").toString().toLongLong(&ok);
  const QString newRefresh = a.value("refresh_token").toString();
  // Has to be worked out before setTokens(), which overwrites refreshToken_. The store is then
  // written only when the token really changed.
  const bool rotated = !newRefresh.isEmpty() && newRefresh != refreshToken_;
  setTokens(idToken, newRefresh, ok ? lifetime : 3600);
  if (rotated) {
    const QString key = storeKey();
    const QString secret = refreshToken_;
    co_await store_->save(key, secret);
  }
}

// Returns a token with some life left, refreshing first when forced or when too little remains:
// with a 3600 s lifetime, 45 s left is under the 60 s margin. Errors of refresh() pass through to
// the caller.
QCoro::Task<QString> Auth::idToken(bool forceRefresh) {
  if (!user_) throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
  const qint64 left = QDateTime::currentDateTimeUtc().msecsTo(expiresAt_);
  if (forceRefresh || left <= freshnessMarginMs(lifetimeMs_)) {
    QPointer<Auth> self(this);
    co_await refresh();
    if (self) emitChange();
  }
  co_return QString(idToken_);  // a copy: the member must not be moved out
}

QCoro::Task<void> Auth::reload() {
  if (!user_) throw AuthException(QStringLiteral("no-current-user"), QStringLiteral("No user is signed in."));
  QPointer<Auth> self(this);
  // Called for its effect: lookup() sends idToken_, which must not have run out.
  co_await idToken(false);
  const quint64 mine = epoch_;
  const CloudUser fresh = co_await lookup();
  if (!self || epoch_ != mine) co_return;
  if (user_ != fresh) {
    user_ = fresh;
    emitChange();
  }
}

// Changes the name on the server first and in user_ only after that succeeded. If the session was
// replaced meanwhile, it ends quietly without touching the new one.
QCoro::Task<void> Auth::updateDisplayName(QString displayName) {
  const QString token = co_await idToken(false);
  const quint64 mine = epoch_;
  QPointer<Auth> self(this);
  const QJsonObject request =
      QJsonObject{{"idToken", token}, {"displayName", displayName}, {"returnSecureToken", true}};
  const QString endpoint = accountUrl(QStringLiteral("update"));
  const QJsonObject a = co_await post(endpoint, request);
  if (!self || epoch_ != mine || !user_) co_return;
  // The answer may bring new tokens, which are then installed and saved as after a refresh.
  if (a.value("idToken").isString()) {
    bool ok = false;
    const qint64 lifetime = a.value("expiresIn").toString().toLongLong(&ok);
    const QString refresh = a.value("refreshToken").toString();
    const bool rotated = !refresh.isEmpty() && refresh != refreshToken_;
    setTokens(a.value("idToken").toString(), refresh, ok ? lifetime : 3600);
    if (rotated) {
      const QString key = storeKey();
      const QString secret = refreshToken_;
      co_await store_->save(key, secret);
    }
    if (!self) co_return;
  }
  // Prefers the name the server reports and falls back to the requested one when the answer has
  // none.
  if (user_) user_->displayName = a.value("displayName").toString(displayName);
  emitChange();
}

// The local session is dropped only after the server accepted the deletion; if the post throws,
// the user stays signed in.
QCoro::Task<void> Auth::deleteUser() {
  const QString token = co_await idToken(false);
  QPointer<Auth> self(this);
  const QJsonObject request = QJsonObject{{"idToken", token}};
  const QString endpoint = accountUrl(QStringLiteral("delete"));
  co_await post(endpoint, request);
  if (!self) co_return;
  co_await signOut();
}

QCoro::Task<void> Auth::restore() {
  if (restoring_ || user_) co_return;
  // Set before the first co_await, so a second call returns at once and userChanges() starts
  // parking new listeners.
  restoring_ = true;
  QPointer<Auth> self(this);
  if (restoreHold().held) {
    engine::StreamController<bool> released;
    engine::Stream<bool> release = released.stream();
    restoreHold().waiting.push_back(released);
    co_await release.next();
    if (!self) co_return;
  }
  const quint64 startEpoch = epoch_;
  const QString key = storeKey();
  const std::optional<QString> stored = co_await store_->load(key);
  bool restored = false;
  // A sign-in or sign-out that happened meanwhile wins over the stored session.
  if (self && stored && !stored->isEmpty() && epoch_ == startEpoch) {
    clearSession();
    const quint64 mine = epoch_;
    // Only the refresh token is put in place; refresh() obtains the ID token that lookup() then
    // needs.
    refreshToken_ = *stored;
    try {
      co_await refresh();
      if (self && epoch_ == mine) {
        const CloudUser user = co_await lookup();
        if (self && epoch_ == mine) {
          user_ = user;
          restored = true;
        }
      }
    } catch (const AuthException&) {
      // refresh() already forgot a session the service refused; a network failure keeps the stored one.
    }
    // After a network failure this removes the half-built session from memory while the stored
    // token remains for the next start. If refresh() cleared the session itself, the epoch has
    // moved on and nothing is done here.
    if (self && epoch_ == mine && !restored) clearSession();
  }
  if (!self) co_return;
  restoring_ = false;
  auto waiting = std::move(awaitingFirst_);
  awaitingFirst_.clear();
  // Parked listeners are in listeners_ too, so emitChange() reaches them after a successful
  // restore. Otherwise only the parked ones are still owed a first value: no user, or one who
  // signed in meanwhile.
  if (restored) {
    emitChange();
  } else {
    for (auto& c : waiting)
      if (!c.isCancelled()) c.add(user_);
  }
}

}  // namespace cloud
