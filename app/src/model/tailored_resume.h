// A resume tailored to one job description.
#pragma once

#include <objectdb/ids.h>

#include <QDateTime>
#include <QString>

#include <optional>

struct TailoredResume {
  objectdb::Id isarId = objectdb::kNewId;
  QString sourceFileName;
  QString jdText;
  QString resumeJson;                  // the tailored resume draft as JSON
  std::optional<QDateTime> createdAt;  // absent is stored as absent and reads back as the epoch

  bool operator==(const TailoredResume&) const = default;
};
