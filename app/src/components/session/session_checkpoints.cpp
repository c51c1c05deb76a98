/*
 * Writes what a live session holds to the journal, one write at a time. request() and writeSoon()
 * set pending_ and call schedule(), which writes at once, starts a timer for the rest of the
 * interval, or leaves the request to the timer or write already under way. writeNow() takes a
 * snapshot, gives its pictures and diagrams keys and spawns writeCheckpoint() with those not yet
 * stored. finished() then marks them as stored and calls schedule() again.
 */
#include "components/session/session_checkpoints.h"

#include "components/session/session_save.h"
#include "core/llm_service.h"
#include "model/session_journal.h"

#include <engine/clock.h>
#include <engine/failure_log.h>
#include <engine/task.h>

#include <algorithm>

namespace {


// Owns all it needs and knows nothing of SessionCheckpoints, so a write can run to its end after
// that object is gone. done is called after success and failure alike, with 0 lines on failure.
QCoro::Task<void> writeCheckpoint(ObjectDatabase db, SessionSnapshot snapshot, QDateTime now,
                                  std::vector<std::pair<QString, QByteArray>> parts,
                                  QHash<const char*, QString> imageKeys, QHash<QString, QString> diagramKeys,
                                  std::function<void(std::exception_ptr, int)> done) {
  std::exception_ptr failure;
  int lines = 0;
  try {
    // The parts and the head share one transaction, so that no head is kept without the parts it
    // names.
    auto writing = db->writeTxn([snapshot = std::move(snapshot), now, parts = std::move(parts),
                                 imageKeys = std::move(imageKeys),
                                 diagramKeys = std::move(diagramKeys)](objectdb::WriteTxn& txn) {
      Session record = ::buildSessionRecord(snapshot, now);
      // Counted here because the record is moved into encodeHead() below.
      const int count = record.transcript && record.transcript->nodes ? int(record.transcript->nodes->size()) : 0;
      for (const auto& [key, bytes] : parts) journal::put(txn, snapshot.sessionId, key, bytes);
      // Images are looked up by the address of their data, so the record must still share the
      // snapshot's buffers; a deep copy would get an empty key.
      const QByteArray head = journal::encodeHead(
          std::move(record), [&](const QByteArray& bytes) { return imageKeys.value(bytes.constData()); },
          [&](const QString& source) { return diagramKeys.value(source); });
      journal::put(txn, snapshot.sessionId, QString::fromLatin1(journal::kHead), head);
      return count;
    });
    lines = co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  done(failure, lines);
}

}  // namespace

SessionCheckpoints::SessionCheckpoints(std::shared_ptr<HudScheduler> scheduler,
                                       std::function<ObjectDatabase()> database,
                                       std::function<SessionSnapshot()> snapshot, const QLoggingCategory& log,
                                       Outcome outcome)
    : scheduler_(std::move(scheduler)),
      database_(std::move(database)),
      snapshot_(std::move(snapshot)),
      log_(log),
      outcome_(std::move(outcome)) {}

SessionCheckpoints::~SessionCheckpoints() { stop(); }

void SessionCheckpoints::request() {
  if (stopped_) return;
  pending_ = true;
  schedule();
}

void SessionCheckpoints::writeSoon() {
  if (stopped_) return;
  pending_ = true;
  // Without a last start the interval counts as over. If a write is running, schedule() returns,
  // and finished() then starts the next write at once.
  lastStart_.reset();
  if (timer_) scheduler_->cancelTimer(*timer_);
  timer_.reset();
  schedule();
}

void SessionCheckpoints::stop() {
  stopped_ = true;
  pending_ = false;
  // A write still running goes on, but its callback sees the ended lifetime and skips finished(),
  // so its outcome is not reported.
  lifetime_.end();
  if (timer_) scheduler_->cancelTimer(*timer_);
  timer_.reset();
}

void SessionCheckpoints::schedule() {
  // Returning here loses no request: pending_ stays set, and the running write or the timer calls
  // schedule() again.
  if (stopped_ || running_ || timer_ || !pending_) return;
  const std::int64_t now = engine::monotonicMs();
  if (!lastStart_ || now - *lastStart_ >= kCheckpointIntervalMs) {
    writeNow();
    return;
  }
  // A write begun at 10000 and a request at 12000 give a wait of 3000 ms.
  const int wait = int(kCheckpointIntervalMs - (now - *lastStart_));
  timer_ = scheduler_->startTimer(wait, [this, alive = lifetime_.watch()] {
    if (!alive) return;
    // Cleared first, or schedule() would take the timer as still waiting and return.
    timer_.reset();
    schedule();
  });
}

QString SessionCheckpoints::imageKey(const QByteArray& bytes, std::vector<Part>& fresh) {
  QString& key = imageKeys_[bytes.constData()];
  if (key.isEmpty()) {
    key = QStringLiteral("i%1").arg(nextKey_++);
    held_.append(bytes);
  }
  // A part whose write failed is not in stored_ and is sent again under its old key. The second
  // test keeps an image used twice in one snapshot from being added twice.
  if (!stored_.contains(key) &&
      std::none_of(fresh.begin(), fresh.end(), [&](const Part& p) { return p.key == key; }))
    fresh.push_back({key, bytes});
  return key;
}

QString SessionCheckpoints::diagramKey(const QString& source, std::vector<Part>& fresh) {
  QString& key = diagramKeys_[source];
  // Images and diagrams share one counter: two images and then a diagram get i0, i1 and d2.
  if (key.isEmpty()) key = QStringLiteral("d%1").arg(nextKey_++);
  if (!stored_.contains(key) &&
      std::none_of(fresh.begin(), fresh.end(), [&](const Part& p) { return p.key == key; }))
    fresh.push_back({key, source.toUtf8()});
  return key;
}

void SessionCheckpoints::writeNow() {
  // Cleared before the snapshot is taken, so a request made during the write sets it again and
  // leads to another one.
  pending_ = false;
  lastStart_ = engine::monotonicMs();
  ObjectDatabase db = database_ ? database_() : nullptr;
  // With no database open the request is dropped, and the interval has still begun anew.
  if (!db) return;
  SessionSnapshot snapshot = snapshot_();
  std::vector<Part> fresh;
  for (const TranscriptNode& node : snapshot.turns) {
    if (node.answer.value_or(QString()).trimmed().isEmpty()) continue;  // not a stored line
    for (const QByteArray& image : node.images) imageKey(image, fresh);
    if (node.diagram) diagramKey(*node.diagram, fresh);
  }
  for (const QByteArray& image : snapshot.queuedImages) imageKey(image, fresh);
  std::vector<std::pair<QString, QByteArray>> parts;
  parts.reserve(fresh.size());
  for (const Part& p : fresh) parts.emplace_back(p.key, p.bytes);
  // Set before the spawn, since the coroutine starts at once and its callback clears the flag.
  running_ = true;
  auto alive = lifetime_.watch();
  // The key tables go along as copies, so this object can add keys while the database thread reads
  // them.
  engine::spawn(writeCheckpoint(db, std::move(snapshot), engine::wallNow(), std::move(parts), imageKeys_, diagramKeys_,
                                [this, alive, fresh](std::exception_ptr failure, int lines) {
                                  if (alive) finished(fresh, failure, lines);
                                }),
                "session checkpoint");
}

void SessionCheckpoints::finished(const std::vector<Part>& parts, std::exception_ptr failure, int lines) {
  running_ = false;
  // A failure does not set pending_ again: the next try comes with the next request, or right
  // after this if one came during the write.
  if (failure) {
    engine::logFailure("Session checkpoint failed: ", failure);
    if (outcome_) outcome_(answers::failureText(failure));
  } else {
    for (const Part& p : parts) stored_.insert(p.key);
    ++written_;
    partsWritten_ += int(parts.size());
    qCInfo(log_).noquote() << QStringLiteral("checkpoint written %1 lines %2 new parts").arg(lines).arg(parts.size());
    if (outcome_) outcome_(std::nullopt);
  }
  schedule();
}
