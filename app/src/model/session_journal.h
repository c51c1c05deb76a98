// What a live session has kept so far, in pieces, so that a checkpoint writes only what changed:
// one head (the record with every screenshot and diagram replaced by its key, rewritten by each
// checkpoint), each screenshot and diagram once under its key, and, after the final save, a mark
// that the session's cloud sync has not finished yet. A start after a crash turns each head back
// into a stored session (recoverJournaledSessions); the marks are synced once an account is there.
#pragma once

#include "model/schema.h"
#include "model/session.h"

#include <objectdb/database.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace journal {

inline constexpr char kHead[] = "head";
inline constexpr char kSyncPending[] = "sync";

// Stores one part of a session (replacing the part stored under the same name).
void put(objectdb::WriteTxn& txn, const QString& sessionId, const QString& part, const QByteArray& data);
// Removes every part of a session.
void removeAll(objectdb::WriteTxn& txn, const QString& sessionId);

// The head of `record`: each image's bytes and each diagram source replaced by the key the
// functions give for it.
QByteArray encodeHead(Session record, const std::function<QString(const QByteArray&)>& imageKey,
                      const std::function<QString(const QString&)>& diagramKey);
// The record back from a head and the stored parts by key; a part that is missing is left out.
std::optional<Session> decodeHead(const QByteArray& head, const QHash<QString, QByteArray>& parts);

// Stores every session whose checkpoints outlived its page as an ordinary session (ended at its
// last checkpoint), marks its sync pending and drops its parts; gives the ids recovered.
std::vector<QString> recover(objectdb::WriteTxn& txn);

}  // namespace journal

// Runs journal::recover in one write transaction; a failure is logged and recovers nothing.
QCoro::Task<std::vector<QString>> recoverJournaledSessions(std::shared_ptr<objectdb::Database> db);

// Starts `sync` for every stored session whose sync is marked pending, one after another, with the
// stored upload setting, and clears each mark once its sync went through (true).
QCoro::Task<void> syncPendingSessions(std::shared_ptr<objectdb::Database> db,
                                      std::function<QCoro::Task<bool>(Session, bool)> sync);
