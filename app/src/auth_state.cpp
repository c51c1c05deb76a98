/*
 * Turns each account change from the cloud sign-in client into the program's signed-in state: the
 * account's database opened, its theme applied, its email verification known and a proxy token
 * exchanged. Account changes run as separate coroutines that can overlap, so each takes a number
 * from a shared counter and gives way once a newer one has started. After a wait, a lifetime watch
 * is checked before members are touched again. The sign-in, sign-up and sign-out calls only talk
 * to the client; the resulting state arrives through its change stream. The rest sends account
 * emails, writes the user's profile and words errors for display.
 */
#include "auth_state.h"

#include "account_readers.h"
#include "backend_api.h"
#include "core/ordered_json.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "native/api.h"
#include "oauth.h"
#include "theme.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Not an owner: the newest AuthState registers itself here, and its destructor takes it out again.
AuthState* g_instance = nullptr;
// Static, so that it can be set before an AuthState exists; the first account event may already
// need it. Left empty, events skip it.
AuthState::CrashUserHook g_crashUserHook;

const QString kEmailFallback = QStringLiteral("Could not send that email. Try again.");

}  // namespace

AuthState* AuthState::instance() { return g_instance; }

// The lambdas capture nothing and look up the instance at each call, so the table can be handed
// out before the AuthState is made, as start-up does with the proxy token source.
AccountReaders AccountReaders::signedIn() {
  AccountReaders r;
  r.uid = [] { return g_instance ? g_instance->uid() : std::nullopt; };
  r.proxyToken = [] { return g_instance ? g_instance->proxyToken() : std::nullopt; };
  r.exchange = [] { return g_instance ? g_instance->exchangeUnderWay() : nullptr; };
  return r;
}

AccountReaders AccountReaders::of(const AuthState* auth) {
  AccountReaders r;
  r.uid = [auth] { return auth ? auth->uid() : std::nullopt; };
  r.proxyToken = [auth] { return auth ? auth->proxyToken() : std::nullopt; };
  r.exchange = [auth] { return auth ? auth->exchangeUnderWay() : nullptr; };
  return r;
}

void AuthState::setCrashUserHook(CrashUserHook hook) { g_crashUserHook = std::move(hook); }

AuthState::AuthState(cloud::Auth& auth, cloud::Firestore& firestore) : auth_(auth), firestore_(firestore) {
  g_instance = this;
  // Each event is spawned, not awaited, so a second one can begin while the first is suspended;
  // generation_ tells them apart. The watch travels with the callback so that an event delivered
  // after destruction does not touch `this`.
  subscription_ = auth_.userChanges().listen([this, alive = lifetime_.watch()](std::optional<cloud::CloudUser> user) {
    if (alive) engine::spawn(onAuthChanged(user), "account change");
  });
}

AuthState::AuthState() : AuthState(cloud::Auth::instance(), cloud::Firestore::instance()) {}

AuthState::~AuthState() {
  // Comes first, so that coroutines still suspended see a dead watch when they resume and leave
  // without reading members.
  lifetime_.end();
  // A newer instance may have registered itself meanwhile and must stay reachable.
  if (g_instance == this) g_instance = nullptr;
}

// Brings the state in line with `user`, null meaning signed out. It also runs outside the stream:
// retryDatabase, startWithEmptyDatabase and refreshVerification call it directly, and each such
// call counts as a newer event that overtakes those still waiting.
QCoro::Task<void> AuthState::onAuthChanged(std::optional<cloud::CloudUser> user) {
  const engine::Watch alive = lifetime_.watch();
  const std::uint64_t mine = ++generation_;
  // Counts the event as ended on every way out of it, while the state is still there.
  struct EndCount {
    const engine::Watch& alive;
    std::uint64_t& ended;
    ~EndCount() {
      if (alive) ++ended;
    }
  } endCount{alive, eventsEnded_};
  // Stored before the first wait, so a database retry replays the latest user even if this event
  // is later overtaken.
  user_ = user;
  const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;

  if (g_crashUserHook) {
    co_await g_crashUserHook(uid);
    if (!alive) co_return;
  }
  // A sign-out overtaken by a newer event must not switch that event's database away either.
  if (!user && generation_ != mine) co_return;
  // A database that cannot be opened or read ends the event before the exchange; the problem
  // page tells the user and offers the way on.
  std::optional<AppSettings> settings;
  // Carried out of the handler because C++ allows no co_await inside a catch block; the same
  // pattern appears in signUp and postAuthEmail.
  std::exception_ptr failure;
  try {
    const ObjectDatabase db = co_await openObjectStoreForUser(uid);
    if (!alive) co_return;
    settings = co_await readAppSettings(db);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    // An overtaken event keeps its failure to itself, since the problem shown must belong to the
    // current account.
    if (generation_ != mine) co_return;
    databaseProblem_ = describeDatabaseProblem(uid, failure);
    proxyToken_.reset();
    exchange_.reset();
    notifyListeners();
    co_return;
  }
  databaseProblem_.reset();
  appThemeMode().setValue(themeModeFromName(settings ? std::optional<QString>(settings->themeMode) : std::nullopt));

  if (!user) {
    // A sign-out that lags behind a newer sign-in must not clear that sign-in's token.
    if (generation_ != mine) co_return;
    proxyToken_.reset();
    exchange_.reset();
    notifyListeners();
    co_return;
  }

  if (!user->emailVerified && recheckedUid_ != user->uid) {
    // Marked before the recheck, because refreshVerification can call back into this method.
    // Without the mark, an account that stays unverified would be reloaded at every event.
    recheckedUid_ = user->uid;
    try {
      co_await refreshVerification();
    } catch (...) {
      engine::logFailure("Verification recheck failed: ", std::current_exception());
    }
    if (!alive) co_return;
  }
  // Also the way out after a successful recheck: if this event is number 4, refreshVerification
  // has run number 5 with the verified user, so 4 stops here and does not write its stale
  // unverified flag.
  if (generation_ != mine) co_return;
  emailVerified_ = user->emailVerified;
  if (!emailVerified_) {
    proxyToken_.reset();
    exchange_.reset();
    notifyListeners();
    co_return;
  }
  // Home shows now; the exchange waits for the core, and its token is told when it comes. A
  // token refresh of the same account keeps the token it had meanwhile.
  if (tokenUid_ != user->uid) proxyToken_.reset();
  // The coroutine holds its own reference, so it can still wake the waiters after exchange_ has
  // been cleared or replaced by a newer event.
  const auto exchange = std::make_shared<engine::OnceEvent>();
  // Published only when there is no token to use. During a refresh with a kept token, readers go
  // on with that token and nobody needs to wait.
  if (!proxyToken_) exchange_ = exchange;
  notifyListeners();

  std::optional<QString> token;
  try {
    const QString idToken = co_await auth_.idToken(false);
    const native::ProxySession session = co_await native::proxyExchangeSession(idToken);
    token = session.token;
  } catch (...) {
    engine::logFailure("Proxy session exchange failed: ", std::current_exception());
  }
  // Whoever waits reads the token once the event is set, so it is stored first.
  if (!alive) {
    // Set even though the state is gone; otherwise a waiter holding this event would never wake.
    exchange->set();
    co_return;
  }
  // A newer event may have put its own exchange here, which must stay visible until that one ends.
  if (exchange_ == exchange) exchange_.reset();
  if (generation_ != mine) {
    exchange->set();
    co_return;
  }
  // After a failed exchange `token` is empty, so this also drops a token kept from before.
  proxyToken_ = token;
  tokenUid_ = user->uid;
  notifyListeners();
  exchange->set();
}

QCoro::Task<void> AuthState::retryDatabase() {
  auto handling = onAuthChanged(user_);
  co_await std::move(handling);
}

QCoro::Task<QString> AuthState::startWithEmptyDatabase() {
  const engine::Watch alive = lifetime_.watch();
  // The recorded problem names the database that failed, which may be the guest one (no uid); the
  // signed-in uid serves only when no problem is recorded.
  const std::optional<QString> uid = databaseProblem_ ? databaseProblem_->uid : this->uid();
  auto moving = moveDatabaseAside(uid);
  const QString moved = co_await std::move(moving);
  if (!alive) co_return moved;
  auto handling = onAuthChanged(user_);
  co_await std::move(handling);
  co_return moved;
}

// Returns true only when the reloaded account is verified, and then the new state has already been
// run through onAuthChanged. Signed out, still unverified or destroyed meanwhile gives false.
QCoro::Task<bool> AuthState::refreshVerification() {
  const engine::Watch alive = lifetime_.watch();
  if (!auth_.currentUser()) co_return false;
  co_await auth_.reload();
  if (!alive) co_return false;
  const std::optional<cloud::CloudUser> current = auth_.currentUser();
  if (!current || !current->emailVerified) co_return false;
  // Fetched before the event below, which asks for the ID token again to exchange it for a proxy
  // session.
  co_await auth_.idToken(true);
  if (!alive) co_return false;
  const std::optional<cloud::CloudUser> fresh = auth_.currentUser() ? auth_.currentUser() : current;
  co_await onAuthChanged(fresh);
  co_return true;
}

QCoro::Task<void> AuthState::signIn(QString email, QString password) {
  co_await auth_.signInWithEmailAndPassword(email, password);
}

// The steps build on each other: account, display name, verification email, profile. A failed
// email is logged and sign-up goes on, except for a disposable address: then the new account is
// deleted, the refusal is thrown and no profile is written.
QCoro::Task<void> AuthState::signUp(QString email, QString password, QString firstName, QString lastName) {
  const engine::Watch alive = lifetime_.watch();
  const cloud::CloudUser created = co_await auth_.createUserWithEmailAndPassword(email, password);
  if (!alive) co_return;
  const QString displayName = firstName + QLatin1Char(' ') + lastName;
  co_await auth_.updateDisplayName(displayName);
  if (!alive) co_return;
  std::optional<AuthEmailRefused> disposable;
  try {
    co_await sendVerificationEmail();
  } catch (const AuthEmailRefused& refused) {
    if (refused.code() == QLatin1String("email_disposable"))
      disposable = refused;
    else
      engine::logFailure("Verification email failed to send: ", std::current_exception());
  } catch (...) {
    engine::logFailure("Verification email failed to send: ", std::current_exception());
  }
  if (!alive) co_return;
  if (disposable) {
    try {
      co_await auth_.deleteUser();
    } catch (...) {
      // The refusal is what the user needs to read; a failed delete changes nothing for them.
    }
    throw *disposable;
  }
  co_await writeProfile(created, email, firstName, lastName, true);
}

QCoro::Task<void> AuthState::signInWithBrowser() {
  const engine::Watch alive = lifetime_.watch();
  const QString customToken = co_await fetchDesktopAuthToken();
  if (!alive) co_return;
  const cloud::CloudUser user = co_await auth_.signInWithCustomToken(customToken);
  if (!alive) co_return;
  // The client's current user is preferred for its name and email; the sign-in result stands in
  // when there is none.
  const cloud::CloudUser current = auth_.currentUser().value_or(user);
  const auto [first, last] =
      splitDisplayName(current.displayName.isEmpty() ? std::nullopt : std::optional<QString>(current.displayName));
  co_await writeProfile(current, current.email, first, last, false);
}

QCoro::Task<void> AuthState::writeProfile(cloud::CloudUser user, QString email, QString firstName, QString lastName,
                                          bool withCreatedAt) {
  QVariantMap data{{QStringLiteral("uid"), user.uid},
                   {QStringLiteral("email"), email},
                   {QStringLiteral("firstName"), firstName},
                   {QStringLiteral("lastName"), lastName}};
  // Only sign-up sends a creation time; a browser sign-in may be to an account that has had one
  // for long.
  if (withCreatedAt) data[QStringLiteral("createdAt")] = cloud::FieldValue::serverTimestamp();
  const cloud::DocumentRef ref = firestore_.collection(QStringLiteral("Users")).doc(user.uid);
  co_await firestore_.set(ref, data, cloud::SetOptions{true});
}

QCoro::Task<void> AuthState::sendVerificationEmail() {
  if (!auth_.currentUser()) throw std::logic_error("Not signed in.");
  const QString idToken = co_await auth_.idToken(false);
  answers::OrderedJsonWriter body;
  body.beginObject().string(u"type", u"verify").string(u"idToken", idToken).endObject();
  co_await postAuthEmail(body.take().toUtf8());
}

// Needs no signed-in user, unlike the verification email, which identifies the account by its ID
// token.
QCoro::Task<void> AuthState::sendPasswordReset(QString email) {
  answers::OrderedJsonWriter body;
  body.beginObject().string(u"type", u"reset").string(u"email", email.trimmed()).endObject();
  co_await postAuthEmail(body.take().toUtf8());
}

// Turns a backend error or timeout into AuthEmailRefused, the type signUp inspects and
// friendlyAuthError shows. Other exceptions pass through unchanged.
QCoro::Task<void> AuthState::postAuthEmail(QByteArray body) {
  // Unset means the request succeeded. An empty body is still a refusal, so the two must not be
  // merged into one emptiness test.
  std::optional<QByteArray> refusal;
  try {
    auto sending = postAuthEmailRequest(std::move(body));
    co_await std::move(sending);
  } catch (const BackendException& e) {
    refusal = e.body();
  } catch (const BackendTimeout&) {
    // A backend that never answers would leave the button spinning: told like any failed send.
    refusal = QByteArray();
  }
  if (!refusal) co_return;
  QString message = kEmailFallback;
  std::optional<QString> code;
  // An empty or non-JSON body yields no object, leaving the fallback text and no code. A body of
  // {"error":"Not accepted","code":"email_disposable"} gives that message and the code signUp
  // looks for.
  const QJsonDocument doc = QJsonDocument::fromJson(*refusal);
  if (doc.isObject()) {
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("error")).isString()) message = o.value(QLatin1String("error")).toString();
    if (o.value(QLatin1String("code")).isString()) code = o.value(QLatin1String("code")).toString();
  }
  throw AuthEmailRefused(message, code);
}

// Clears nothing itself: token and exchange are dropped when the sign-out event reaches
// onAuthChanged.
QCoro::Task<void> AuthState::signOut() { co_await auth_.signOut(); }

// Rethrows to sort the error by type, with the specific handlers ahead of std::exception. `error`
// must not be null, as std::rethrow_exception requires.
QString friendlyAuthError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthEmailRefused& refused) {
    return refused.message();
  } catch (const cloud::AuthException& e) {
    // An unknown user and a wrong password share one text, so the message does not tell which of
    // the two was wrong.
    static const QHash<QString, QString> table = {
        {"email-already-in-use", "An account with this email already exists."},
        {"user-not-found", "Incorrect email or password."},
        {"wrong-password", "Incorrect email or password."},
        {"invalid-credential", "Incorrect email or password."},
        {"invalid-email", "That email address looks invalid."},
        {"user-disabled", "This account has been disabled."},
        {"too-many-requests", "Too many attempts. Try again later."},
        {"weak-password", "Password must be at least 6 characters."},
        {"unknown-error", "Incorrect email or password."},
        {"internal-error", "Incorrect email or password."},
    };
    if (const auto it = table.constFind(e.code()); it != table.constEnd()) return *it;
    const QString message = e.message();
    if (message.toLower().contains(QLatin1String("internal error")))
      return QStringLiteral("Incorrect email or password.");
    if (!message.isEmpty()) return message;
    // Last resort when neither the table nor the exception has a text: a code such as
    // "some-new-code" reads "some new code".
    return QString(e.code()).replace(QLatin1Char('-'), QLatin1Char(' '));
  } catch (const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    // 11 is the length of "Exception: " with its blank, so "Exception: No reply" becomes "No
    // reply".
    if (at >= 0) text.remove(at, 11);
    return text;
  } catch (...) {
    return QStringLiteral("Something went wrong. Try again.");
  }
}

// The first word is the first name and the rest the last name: " Ann  Mary Lee " gives "Ann" and
// "Mary Lee", with runs of white space reduced to one blank. A single word leaves the last name
// empty.
std::pair<QString, QString> splitDisplayName(const std::optional<QString>& displayName) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QString trimmed = displayName.value_or(QString()).trimmed();
  const QStringList pieces = trimmed.split(blanks);
  // Splitting an empty string gives a list with one empty piece, not an empty list, so the first
  // piece is tested too.
  if (pieces.isEmpty() || pieces.first().isEmpty()) return {QString(), QString()};
  return {pieces.first(), pieces.mid(1).join(QLatin1Char(' '))};
}
