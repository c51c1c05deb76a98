// The light list form of a Session, built from single-property reads without the transcript.
#pragma once

#include "model/enums.h"

#include <objectdb/ids.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

struct SessionSummary {
  objectdb::Id isarId = objectdb::kNewId;
  std::optional<QString> title;
  std::optional<QDateTime> startTime;
  std::optional<QDateTime> endTime;
  InterviewType interviewType = InterviewType::behavioral;
  std::optional<QString> companyName;
  std::optional<QString> companyDomain;
  std::optional<QString> evaluationJson;

  bool operator==(const SessionSummary&) const = default;

  std::chrono::milliseconds duration() const;
};
