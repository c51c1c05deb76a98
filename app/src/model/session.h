// One interview with its transcript, as stored when a live session checkpoints and when it ends.
#pragma once

#include "model/enums.h"
#include "model/launch_config.h"

#include <objectdb/ids.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// One encoded screenshot.
struct ImageAttachment {
  std::optional<QByteArray> bytes;
  bool operator==(const ImageAttachment&) const = default;
};

// One transcript line.
struct SpeakerNode {
  std::optional<QString> text;
  Speaker speaker = Speaker::interviewer;
  std::optional<QDateTime> timestamp;
  std::optional<std::vector<ImageAttachment>> images;
  std::optional<QString> diagramSource;  // Mermaid text shown with the line
  bool operator==(const SpeakerNode&) const = default;
};

struct Transcript {
  std::optional<std::vector<SpeakerNode>> nodes;
  bool operator==(const Transcript&) const = default;
};

struct Session {
  objectdb::Id isarId = objectdb::kNewId;
  std::optional<QString> id;  // session id issued at start; unique among stored sessions
  std::optional<QString> title;
  std::optional<QDateTime> startTime;
  std::optional<QDateTime> endTime;
  std::optional<QString> companyName;
  std::optional<QString> companyDomain;
  std::optional<QString> customPrompt;
  std::optional<QString> resumeSummary;
  std::optional<QString> jdSummary;
  InterviewType interviewType = InterviewType::behavioral;
  std::optional<Transcript> transcript;
  bool singleMicrophone = false;
  std::optional<QString> evaluationJson;

  bool operator==(const Session&) const = default;

  // Field names follow the order of the named arguments.
  struct LaunchFields {
    std::optional<QDateTime> endTime = std::nullopt;
    std::optional<QString> id = std::nullopt;
    std::vector<SpeakerNode> nodes = {};
    bool singleMicrophone = false;
    std::optional<QDateTime> startTime = std::nullopt;
  };
  // A new record from the launch configuration; its projects, answer format, length and
  // language are not kept.
  static Session fromLaunchConfig(const LaunchConfig& config, LaunchFields fields);

  std::chrono::milliseconds getSessionDuration() const;
};

// End minus start; a missing end or start counts as now (negative when the end lies before).
std::chrono::milliseconds sessionDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end);

// A line's text as read back: trimmed, with every run of blank lines (such as the one a diagram
// block leaves when it is taken out of an answer) made one paragraph break.
QString lineTextForReading(const std::optional<QString>& text);

struct NewDiagramMark {
  bool newDiagram = false;
  SpeakerNode node;
};

// One mark per node in order: a diagram is new the first time its source occurs and whenever it
// differs from the last source seen; nodes without a source leave the remembered one alone.
std::vector<NewDiagramMark> markNewDiagrams(const std::vector<SpeakerNode>& nodes);
