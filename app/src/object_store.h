// The per-user local database: exactly one open at a time, opened through one serialised queue,
// found by everyone else at the moment of use through currentDatabase().
#pragma once

#include "model/app_settings.h"
#include "model/cached_resume.h"
#include "model/schema.h"
#include "model/session.h"
#include "model/sticky_note.h"
#include "model/tailored_resume.h"

#include <objectdb/database.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

using ObjectDatabase = std::shared_ptr<objectdb::Database>;

// Opens the database of the account `uid` (none: the guest's) after every earlier open has
// settled, closing the one open before. The same user's open database is returned as it is. An
// account id that is not a safe directory name is refused with std::invalid_argument before
// anything is closed, so the open database stays open.
QCoro::Task<ObjectDatabase> openObjectStoreForUser(std::optional<QString> uid);

// The folder of the database of `uid` (none: the guest's), as the next open would use it.
// Throws std::invalid_argument for an unsafe account id.
QString databaseDirectoryFor(const std::optional<QString>& uid);

// Runs `step` in the open queue's turn, after closing the database of `uid` when it is the one
// open, so that step can move its folder: no open store is ever renamed under itself. The next
// open of `uid` opens it afresh. Fails with what step throws.
QCoro::Task<void> withObjectStoreClosed(std::optional<QString> uid, std::function<void()> step);

// The database open now, or null.
ObjectDatabase currentDatabase();

// True for ids made of letters, digits, '-' and '_' (at most 128), other than "guest".
bool isSafeAccountId(const QString& uid);

// Collection getters of an open database.
objectdb::Collection<Session> sessions(const ObjectDatabase& db);
objectdb::Collection<AppSettings> appSettings(const ObjectDatabase& db);
objectdb::Collection<CachedResume> cachedResumes(const ObjectDatabase& db);
objectdb::Collection<TailoredResume> tailoredResumes(const ObjectDatabase& db);
objectdb::Collection<StickyNote> stickyNotes(const ObjectDatabase& db);

// Closes the open database and forgets the last user (tests only).
QCoro::Task<void> resetObjectStoreForTesting();
