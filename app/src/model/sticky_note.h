// A stored collection opened with the others and used by no screen.
#pragma once

#include "model/enums.h"

#include <objectdb/ids.h>

#include <QDateTime>
#include <QString>

#include <optional>

struct StickyNote {
  objectdb::Id isarId = objectdb::kNewId;
  std::optional<QString> id;  // unique
  QString content;
  NoteColor color = NoteColor::amber;
  std::optional<QDateTime> updatedAt;

  bool operator==(const StickyNote&) const = default;
};
