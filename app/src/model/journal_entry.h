// One stored piece of a live session that is still going (or was cut short): its head, a
// screenshot, a diagram, or the mark that its cloud sync has not finished yet.
#pragma once

#include <objectdb/ids.h>

#include <QByteArray>
#include <QString>

struct JournalEntry {
  objectdb::Id isarId = objectdb::kNewId;
  QString key;  // "<session id>/<part>"; unique
  QString sessionId;
  QByteArray data;
};
