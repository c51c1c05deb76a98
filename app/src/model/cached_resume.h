// One entry of the resume library.
#pragma once

#include <objectdb/ids.h>

#include <QDateTime>
#include <QString>

#include <optional>

struct CachedResume {
  objectdb::Id isarId = objectdb::kNewId;
  std::optional<QString> id;  // version 4 UUID given at creation; unique
  QString fileName;
  QString summary;
  std::optional<QDateTime> createdAt;
  std::optional<QString> cloudKey;  // key of the uploaded copy in cloud storage
  std::optional<QString> projects;  // recent-projects text kept with the resume
  std::optional<QString> fullText;

  bool operator==(const CachedResume&) const = default;

  // A new entry with a fresh UUID, created now.
  static CachedResume create(QString fileName, std::optional<QString> fullText, QString summary);
};
