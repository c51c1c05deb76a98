/*
 * Keeps a live session as keyed journal entries, turns entries left behind into stored sessions,
 * and tracks which sessions still await a sync. encodeHead packs a record with keys in place of
 * its images and diagrams, and decodeHead puts the stored parts back. recover does the latter for
 * each journaled session that has a head and leaves a sync mark; syncPendingSessions reads those
 * marks and clears each one once its sync returns true. Recovery therefore has to finish first if
 * recovered sessions are to be in the same sync pass.
 */
#include "model/session_journal.h"

#include "model/schema.h"
#include "model/settings_writer.h"

#include <engine/failure_log.h>
#include <engine/task.h>

#include <QCborArray>
#include <QCborValue>
#include <QDebug>
#include <QLoggingCategory>

#include <map>

Q_LOGGING_CATEGORY(lcJournal, "vantrelle.journal", QtInfoMsg)

using objectdb::Row;
using objectdb::Value;

namespace journal {
namespace {

const QString& collectionName() { return objectdb::Adapter<JournalEntry>::schema().name; }

QString keyOf(const QString& sessionId, const QString& part) { return sessionId + QLatin1Char('/') + part; }
// Cuts by the length of the stored sessionId, not at the first slash, so an id that contains a
// slash still splits correctly.
QString partOf(const JournalEntry& e) { return e.key.mid(e.sessionId.size() + 1); }

std::vector<JournalEntry> entries(objectdb::Txn& txn, const std::optional<QString>& sessionId) {
  objectdb::QueryParams q{collectionName(), {}, {}, objectdb::Order::Ascending, {}};
  if (sessionId) q.filters.push_back({JournalEntryProperty::sessionId, objectdb::Filter::Op::Equal, *sessionId});
  return txn.find<JournalEntry>(q);
}

// A stored row as one CBOR array, each slot in its own type.
QByteArray encodeRow(const Row& row) {
  // After decoding, position alone tells the slots apart, so an empty slot is written as null;
  // leaving it out would shift all later ones.
  QCborArray out;
  for (const Value& v : row) {
    if (const auto* n = std::get_if<std::int64_t>(&v))
      out.append(qint64(*n));
    else if (const auto* d = std::get_if<double>(&v))
      out.append(*d);
    else if (const auto* s = std::get_if<QString>(&v))
      out.append(*s);
    else if (const auto* b = std::get_if<QByteArray>(&v))
      out.append(*b);
    else
      out.append(QCborValue(QCborValue::Null));
  }
  return out.toCborValue().toCbor();
}

Row decodeRow(const QByteArray& bytes) {
  Row row;
  const QCborArray in = QCborValue::fromCbor(bytes).toArray();
  for (const QCborValue& v : in) {
    if (v.isInteger())
      row.emplace_back(std::int64_t(v.toInteger()));
    else if (v.isDouble())
      row.emplace_back(v.toDouble());
    else if (v.isString())
      row.emplace_back(v.toString());
    else if (v.isByteArray())
      row.emplace_back(v.toByteArray());
    else
      row.emplace_back(std::monostate{});
  }
  return row;
}

}  // namespace

void put(objectdb::WriteTxn& txn, const QString& sessionId, const QString& part, const QByteArray& data) {
  // The entry carries kNewId, so replacing an earlier part depends on the key, such as "s1/head"
  // for session "s1".
  JournalEntry e{objectdb::kNewId, keyOf(sessionId, part), sessionId, data};
  txn.put(e);
}

void removeAll(objectdb::WriteTxn& txn, const QString& sessionId) {
  // entries returns a finished vector, so removing records does not disturb the loop.
  for (const JournalEntry& e : entries(txn, sessionId)) txn.remove<JournalEntry>(e.isarId);
}

QByteArray encodeHead(Session record, const std::function<QString(const QByteArray&)>& imageKey,
                      const std::function<QString(const QString&)>& diagramKey) {
  if (record.transcript && record.transcript->nodes) {
    for (SpeakerNode& node : *record.transcript->nodes) {
      // An image without bytes reaches imageKey as an empty array, so it gets a reference too.
      // `record` is a copy, and the caller's images stay as they were.
      if (node.images)
        for (ImageAttachment& image : *node.images) image.bytes = imageKey(image.bytes.value_or(QByteArray())).toUtf8();
      if (node.diagramSource) node.diagramSource = diagramKey(*node.diagramSource);
    }
  }
  record.isarId = objectdb::kNewId;
  return encodeRow(objectdb::Adapter<Session>::serialize(record));
}

std::optional<Session> decodeHead(const QByteArray& head, const QHash<QString, QByteArray>& parts) {
  Session record = objectdb::Adapter<Session>::deserialize(objectdb::kNewId, decodeRow(head));
  if (!record.id) return std::nullopt;
  if (record.transcript && record.transcript->nodes) {
    for (SpeakerNode& node : *record.transcript->nodes) {
      if (node.images) {
        std::vector<ImageAttachment> images;
        for (const ImageAttachment& ref : *node.images) {
          auto it = parts.constFind(QString::fromUtf8(ref.bytes.value_or(QByteArray())));
          // A reference without a stored part adds nothing: of two references with one part found,
          // one image remains; with none found, the list is present but empty.
          if (it != parts.constEnd()) images.push_back(ImageAttachment{*it});
        }
        node.images = std::move(images);
      }
      if (node.diagramSource) {
        auto it = parts.constFind(*node.diagramSource);
        node.diagramSource = it != parts.constEnd() ? std::optional<QString>(QString::fromUtf8(*it)) : std::nullopt;
      }
    }
  }
  return record;
}

std::vector<QString> recover(objectdb::WriteTxn& txn) {
  // The map orders the sessions by id, so the recovered ids come back in that order.
  std::map<QString, std::vector<JournalEntry>> bySession;
  for (JournalEntry& e : entries(txn, std::nullopt)) bySession[e.sessionId].push_back(std::move(e));
  std::vector<QString> recovered;
  for (auto& [sessionId, parts] : bySession) {
    const JournalEntry* head = nullptr;
    QHash<QString, QByteArray> byKey;
    for (const JournalEntry& e : parts) {
      if (partOf(e) == QLatin1String(kHead)) head = &e;
      byKey.insert(partOf(e), e.data);
    }
    if (!head) continue;  // only a pending sync
    std::optional<Session> record = decodeHead(head->data, byKey);
    // Has to come before the sync mark is put, because it would remove that mark as well. The head
    // and the parts are already in memory by now. A head that gives no session id loses its
    // entries here too, so it is not met again at the next start.
    removeAll(txn, sessionId);
    if (!record) continue;
    txn.put(*record);
    // Later code looks only at the key of the mark, so its data stays empty.
    put(txn, sessionId, QString::fromLatin1(kSyncPending), {});
    recovered.push_back(sessionId);
  }
  return recovered;
}

}  // namespace journal

QCoro::Task<std::vector<QString>> recoverJournaledSessions(std::shared_ptr<objectdb::Database> db) {
  try {
    auto recovering = db->writeTxn([](objectdb::WriteTxn& txn) { return journal::recover(txn); });
    std::vector<QString> ids = co_await std::move(recovering);
    if (!ids.empty()) qCInfo(lcJournal).noquote() << QStringLiteral("recovered %1 session(s) kept by checkpoints").arg(ids.size());
    co_return ids;
  } catch (...) {
    engine::logFailure("Recovering checkpointed sessions failed: ", std::current_exception());
    co_return std::vector<QString>{};
  }
}

QCoro::Task<void> syncPendingSessions(std::shared_ptr<objectdb::Database> db,
                                      std::function<QCoro::Task<bool>(Session, bool)> sync) {
  try {
    // The sessions are collected first, so no transaction has to stay open while a sync runs. A
    // mark whose session is not stored adds nothing to the list.
    auto reading = db->readTxn([](objectdb::Txn& txn) {
      std::vector<Session> pending;
      objectdb::QueryParams q{objectdb::Adapter<JournalEntry>::schema().name, {}, {}, objectdb::Order::Ascending, {}};
      for (const JournalEntry& e : txn.find<JournalEntry>(q)) {
        if (e.key != e.sessionId + QLatin1Char('/') + QLatin1String(journal::kSyncPending)) continue;
        objectdb::QueryParams s{objectdb::Adapter<Session>::schema().name,
                                {{SessionProperty::id, objectdb::Filter::Op::Equal, e.sessionId}},
                                {},
                                objectdb::Order::Ascending,
                                1};
        for (Session& found : txn.find<Session>(s)) pending.push_back(std::move(found));
      }
      return pending;
    });
    const std::vector<Session> pending = co_await std::move(reading);
    if (pending.empty()) co_return;
    auto settingsRead = readAppSettings(db);
    const std::optional<AppSettings> settings = co_await std::move(settingsRead);
    // Without stored settings the flag is false, but sync is still called and decides what that
    // means.
    const bool upload = settings ? settings->syncEnabled : false;
    for (const Session& session : pending) {
      // The database may have been closed while the previous sync was awaited; the remaining marks
      // then stay for a later run.
      if (!db->isOpen()) co_return;
      // An exception from sync leaves the loop for the catch below, so the sessions after it keep
      // their marks as well.
      auto syncing = sync(session, upload);
      if (!co_await std::move(syncing)) continue;  // kept for the next start
      // The id has a value here, since the session was found by comparing this very property.
      const QString id = *session.id;
      auto clearing = db->writeTxn([id](objectdb::WriteTxn& txn) {
        // The mark is looked up again because it may have gone while sync ran. Only the mark is
        // removed, so other entries of the session stay.
        if (auto mark = txn.find<JournalEntry>(
                {objectdb::Adapter<JournalEntry>::schema().name,
                 {{JournalEntryProperty::key, objectdb::Filter::Op::Equal,
                   id + QLatin1Char('/') + QLatin1String(journal::kSyncPending)}},
                 {},
                 objectdb::Order::Ascending,
                 1});
            !mark.empty())
          txn.remove<JournalEntry>(mark.front().isarId);
      });
      co_await std::move(clearing);
      qCInfo(lcJournal) << "pending session sync finished";
    }
  } catch (...) {
    engine::logFailure("Pending session sync failed: ", std::current_exception());
  }
}
