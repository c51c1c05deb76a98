// The one write of a finished live session and its cloud sync, shared by the live page and the
// phone-call page.
#pragma once

#include "object_store.h"
#include "model/session.h"

#include <engine/once_event.h>

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

#include <exception>
#include <functional>
#include <memory>

struct SessionSave {
  std::shared_ptr<engine::OnceEvent> saved;   // set once the local write ended; with its error when it failed
  std::shared_ptr<engine::OnceEvent> synced;  // set once the sync ended; null when there is no database
};

// Syncs a finished session; true when it went through, false when it is to be tried again later.
using SessionSync = std::function<QCoro::Task<bool>(Session, bool upload)>;

// Writes the record built by `record` (called only when there is a database) in place of the
// session's checkpoints, marked as not yet synced, then starts `sync` with the stored sync setting
// and clears the mark once it went through (a mark left behind is synced again at the next start). A failed write or sync is logged and still sets its event.
SessionSave startSessionSave(ObjectDatabase db, const std::function<Session()>& record, SessionSync sync,
                             const QLoggingCategory& log);
