/*
 * Publishes a live session as a presence document and answers the offers that appear in its calls
 * subcollection. start clears old calls, writes the presence, and then begins the heartbeat and
 * the calls watch. Each snapshot goes to onCalls, which spawns an answer for a new call and passes
 * remote candidates to the pipeline handle; answer publishes the SDP, then the local candidates.
 * start and answer can outlive the object, so after an await they test a lifetime watch before
 * touching members again. start and stop use stopped_, starting_ and presence_ to settle which of
 * them writes "ended".
 */
#include "companion_signalling.h"

#include "auth_state.h"
#include "model/app_settings.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QDebug>
#include <QRandomGenerator>
#include <QVariantList>

namespace {

// Shared by all instances and read when start sets up its timer and watch, so a change does not
// reach one already running.
int heartbeatMs = CompanionSignalling::kHeartbeatMs;
int callPollMs = CompanionSignalling::kCallPollMs;

}  // namespace

// An empty stored id counts as missing. As this is a coroutine, the exception for a missing
// database appears when the task is awaited, not at the call.
QCoro::Task<QString> companionInstallId(ObjectDatabase db) {
  if (!db) throw std::logic_error("No database is open.");
  // Read and written in one transaction: a settings save landing in between is never undone.
  auto ensuring = db->writeTxn([](objectdb::WriteTxn& txn) -> QString {
    std::optional<AppSettings> settings = txn.get<AppSettings>(0);
    if (settings && settings->companionInstallId && !settings->companionInstallId->isEmpty())
      return *settings->companionInstallId;
    quint8 bytes[8];
    for (quint8& b : bytes) b = static_cast<quint8>(QRandomGenerator::system()->bounded(256));
    QString id;
    // Two digits per byte with a leading zero, so 0x0A gives "0a" and eight bytes always make 16
    // digits.
    for (quint8 b : bytes) id += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    // Starts from the stored record so that the other settings survive the put; a new database
    // gets the defaults. The id must be 0, the one the read above uses.
    AppSettings record = settings.value_or(AppSettings{});
    record.isarId = 0;
    record.companionInstallId = id;
    txn.put(record);
    return id;
  });
  QString id = co_await std::move(ensuring);
  co_return id;
}

// From 100 to 130 gives 30; from 100 to 7 gives 7. The first poll gives 0, so a count that was
// already high does not look like a sudden burst.
std::uint64_t companionCounterDelta(std::optional<std::uint64_t> previous, std::uint64_t current) {
  if (!previous) return 0;
  return current >= *previous ? current - *previous : current;
}

void CompanionSignalling::setIntervalsForTesting(int heartbeat, int callPoll) {
  heartbeatMs = heartbeat;
  callPollMs = callPoll;
}

CompanionSignalling::CompanionSignalling(std::shared_ptr<native::PipelineHandle> handle, QString installId,
                                         InterviewType interviewType, QString sessionId, QString title)
    : handle_(std::move(handle)),
      installId_(std::move(installId)),
      sessionId_(std::move(sessionId)),
      title_(std::move(title)),
      interviewType_(interviewType) {}

// The lifetime ends first, so a suspended coroutine finds its watch false when it resumes. The
// calls callback captures this and must be cancelled too. "ended" is not written here; that takes
// a call to stop beforehand.
CompanionSignalling::~CompanionSignalling() {
  lifetime_.end();
  callsSub_.cancel();
  localIceSub_.cancel();
}

// Gives none when there is no account state or nobody is signed in. start keeps the result, so
// later writes go to the same document even if the account changes.
std::optional<cloud::DocumentRef> CompanionSignalling::presenceRef() const {
  const AuthState* state = AuthState::instance();
  const std::optional<QString> uid = state ? state->uid() : std::nullopt;
  if (!uid) return std::nullopt;
  return cloud::Firestore::instance()
      .collection(QStringLiteral("Users"))
      .doc(*uid)
      .collection(QStringLiteral("companion"))
      .doc(installId_);
}

QCoro::Task<void> CompanionSignalling::start() {
  // Kept in the coroutine's own frame, so it can be tested after the object is gone, when members
  // such as stopped_ cannot.
  auto alive = lifetime_.watch();
  // starting_ blocks a second start while the presence is being written, and presence_ blocks it
  // afterwards. A failed publication leaves both clear, so start may be called again.
  if (stopped_ || starting_ || presence_) co_return;
  std::optional<cloud::DocumentRef> presence;
  try {
    presence = presenceRef();
  } catch (...) {
    engine::logFailure("Companion presence failed: ", std::current_exception());
    co_return;
  }
  if (!presence) co_return;
  starting_ = true;
  cloud::Firestore& db = cloud::Firestore::instance();
  const cloud::CollectionRef calls = presence->collection(QStringLiteral("calls"));

  // Stale calls go before the presence says "live": a phone that sees it may write its offer at
  // once, and that offer must not be taken for an old one.
  try {
    auto reading = db.get(cloud::Query(calls));
    const cloud::QuerySnapshot stale = co_await std::move(reading);
    if (!alive) co_return;
    if (!stale.docs.isEmpty()) {
      cloud::WriteBatch batch;
      for (const auto& doc : stale.docs) batch.remove(doc.ref);
      auto deleting = db.commit(batch);
      co_await std::move(deleting);
      if (!alive) co_return;
    }
  } catch (...) {
    // The await may have thrown after the object was destroyed, hence the test here as well. A
    // failed clean-up is only logged, and the presence is still published.
    if (!alive) co_return;
    engine::logFailure("Could not clear stale companion calls: ", std::current_exception());
  }
  if (stopped_) {  // stopped meanwhile: nothing was published, so nothing to end
    starting_ = false;
    co_return;
  }

  // Both times come from the server's clock, so a wrong clock on this machine does not shift them.
  QVariantMap data{{QStringLiteral("sessionId"), sessionId_},
                   {QStringLiteral("title"), title_},
                   {QStringLiteral("interviewType"), nameOf(interviewType_)},
                   {QStringLiteral("startedAt"), cloud::FieldValue::serverTimestamp()},
                   {QStringLiteral("heartbeatAt"), cloud::FieldValue::serverTimestamp()},
                   {QStringLiteral("state"), QStringLiteral("live")}};
  try {
    auto writing = db.set(*presence, data);
    co_await std::move(writing);
    if (!alive) co_return;
  } catch (...) {
    if (!alive) co_return;
    starting_ = false;
    engine::logFailure("Companion presence failed: ", std::current_exception());
    co_return;
  }
  // Set only after the write has landed. No await lies between here and the stopped_ test below,
  // so a stop that ran earlier is handled there, and a later one finds presence_ and writes
  // "ended" itself.
  presence_ = presence;
  starting_ = false;
  if (stopped_) {
    // stop ran while the presence was being written and left the ending to us, so that "ended"
    // lands after "live".
    try {
      auto ending = db.update(*presence, {{QStringLiteral("state"), QStringLiteral("ended")}});
      co_await std::move(ending);
    } catch (...) {
      engine::logFailure("Could not mark the companion session ended: ", std::current_exception());
    }
    co_return;
  }

  heartbeat_ = std::make_unique<QTimer>();
  heartbeat_->setInterval(heartbeatMs);
  // Capturing this is sound because the object owns the timer, which goes no later than the object
  // does.
  QObject::connect(heartbeat_.get(), &QTimer::timeout, [this] {
    if (stopped_ || !presence_) return;
    engine::spawn(beat(*presence_), "companion heartbeat");
  });
  heartbeat_->start();

  cloud::WatchOptions options;
  options.pollIntervalMs = callPollMs;
  // The watch goes on after a failed poll, trying again after a growing wait.
  options.onPollFailed = [](std::exception_ptr error) { engine::logFailure("Companion call watch failed: ", error); };
  callsSub_ = db.watch(cloud::Query(calls), std::move(options))
                  .listen([this](cloud::QuerySnapshot snapshot) { onCalls(snapshot); });
}

// Static, with the reference held by value, so a beat in flight needs nothing from the object. A
// failed beat is not repeated; the next tick sends a new one.
QCoro::Task<void> CompanionSignalling::beat(cloud::DocumentRef presence) {
  try {
    auto writing = cloud::Firestore::instance().update(
        presence, {{QStringLiteral("heartbeatAt"), cloud::FieldValue::serverTimestamp()}});
    co_await std::move(writing);
  } catch (...) {
    engine::logFailure("Companion heartbeat failed: ", std::current_exception());
  }
}

// Later snapshots bring the same calls again, so answeredCalls_ and appliedIce_ limit each pass to
// what is new. A call without a text offer is skipped, candidates included, and looked at again
// next time.
void CompanionSignalling::onCalls(const cloud::QuerySnapshot& snapshot) {
  if (stopped_) return;
  for (const auto& doc : snapshot.docs) {
    const QVariant offer = doc.data.value(QStringLiteral("offer"));
    if (offer.typeId() != QMetaType::QString) continue;
    if (!answeredCalls_.contains(doc.id())) {
      // Recorded before the answer is spawned, so a snapshot arriving while it is being made does
      // not start a second one. A failed answer is not tried again for that call.
      answeredCalls_.insert(doc.id());
      engine::spawn(answer(this, lifetime_.watch(), doc.ref, offer.toString()), "companion answer");
    }
    const QVariantList ice = doc.data.value(QStringLiteral("offerIce")).toList();
    for (const QVariant& item : ice) {
      if (item.typeId() != QMetaType::QString) continue;
      const QString candidate = item.toString();
      if (appliedIce_.contains(candidate)) continue;
      try {
        handle_->companionAddIce(candidate);
        // Recorded only after the handle accepted it. If "a" is applied and "b" throws, the next
        // snapshot skips "a" and tries "b" again.
        appliedIce_.insert(candidate);
      } catch (...) {
        engine::logFailure("Could not apply a candidate yet: ", std::current_exception());
      }
    }
  }
}

namespace {
// Rethrows to learn the type: a CoreFailure gives its own text, while anything else gets the
// prefix, so "timeout" becomes "Exception: timeout".
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const native::CoreFailure& e) {
    return e.toString();
  } catch (...) {
    return QStringLiteral("Exception: ") + QString::fromStdString(engine::describeException(error));
  }
}
}  // namespace

// self may be used after an await only once alive has been tested. The handle is copied into the
// frame so that it stays usable without the object.
QCoro::Task<void> CompanionSignalling::answer(CompanionSignalling* self, engine::Watch alive, cloud::DocumentRef call,
                                              QString offer) {
  std::shared_ptr<native::PipelineHandle> handle = self->handle_;
  std::exception_ptr failure;
  try {
    auto answering = handle->companionAnswer(offer);
    const QString sdp = co_await std::move(answering);
    if (!alive) co_return;
    if (self->stopped_) {  // answered after stop closed the peer: close the late one too
      handle->companionClose();
      co_return;
    }
    auto writing = cloud::Firestore::instance().update(call, {{QStringLiteral("answer"), sdp}});
    co_await std::move(writing);
    if (!alive || self->stopped_) co_return;
    // One local stream is held at a time: a newly answered call replaces the previous one, whose
    // document then gets no more candidates. The callback holds call by value and does not use the
    // object.
    self->localIceSub_.cancel();
    self->localIceSub_ = handle->companionLocalIce().listen(
        [call](QString candidate) { engine::spawn(publishCandidate(call, candidate), "companion candidate"); },
        [](std::exception_ptr error) { engine::logFailure("Local ICE stream failed: ", error); });
  } catch (...) {
    // Carried out of the handler because C++ does not allow co_await inside a catch block.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  engine::logFailure("Could not answer the companion: ", failure);
  if (!alive || self->stopped_) co_return;
  // Tells the phone why no answer came. The cause is already logged, so a failure of this write is
  // dropped.
  try {
    auto writing = cloud::Firestore::instance().update(call, {{QStringLiteral("error"), failureText(failure)}});
    co_await std::move(writing);
  } catch (...) {
  }
}

// arrayUnion adds to the list on the server without reading it first, so candidates published at
// the same time do not overwrite each other.
QCoro::Task<void> CompanionSignalling::publishCandidate(cloud::DocumentRef call, QString candidate) {
  try {
    auto writing = cloud::Firestore::instance().update(
        call, {{QStringLiteral("answerIce"), cloud::FieldValue::arrayUnion({candidate})}});
    co_await std::move(writing);
  } catch (...) {
    engine::logFailure("Could not publish a candidate: ", std::current_exception());
  }
}

QCoro::Task<void> CompanionSignalling::stop() {
  if (stopped_) co_return;
  // Set before anything can suspend, so a second stop returns at once and a start or answer in
  // progress sees it on resuming.
  stopped_ = true;
  if (heartbeat_) heartbeat_->stop();
  heartbeat_.reset();
  callsSub_.cancel();
  localIceSub_.cancel();
  // Has its own try block so that a failing close does not keep "ended" from being written.
  try {
    handle_->companionClose();
  } catch (...) {
    engine::logFailure("Could not close the companion peer: ", std::current_exception());
  }
  // While start is still publishing, it writes "ended" itself once "live" has landed.
  if (starting_ || !presence_) co_return;
  // A heartbeat still in flight may land after this, but it changes only heartbeatAt and leaves
  // the state alone.
  try {
    auto ending = cloud::Firestore::instance().update(*presence_, {{QStringLiteral("state"), QStringLiteral("ended")}});
    co_await std::move(ending);
  } catch (...) {
    engine::logFailure("Could not mark the companion session ended: ", std::current_exception());
  }
}
