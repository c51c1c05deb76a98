// Everything a live session starts with. One object is shared by reference (std::shared_ptr)
// between the new-session dialog, the live page and the services they call; the live pages change
// answerFormat and answerLength in place.
#pragma once

#include "model/enums.h"

#include <QString>

#include <memory>
#include <optional>

struct LaunchConfig {
  LaunchConfig(QString title, InterviewType interviewType) : title(std::move(title)), interviewType(interviewType) {}

  QString title;
  QString extraInstructions;
  QString resumeSummary;
  QString projects;
  QString jdSummary;
  InterviewType interviewType;
  std::optional<QString> companyName;
  std::optional<QString> companyDomain;
  AnswerFormat answerFormat = AnswerFormat::prose;
  AnswerLength answerLength = AnswerLength::concise;
  QString language = QStringLiteral("en");  // one of sessionLanguages

  bool operator==(const LaunchConfig&) const = default;
};

// The one shared configuration of a starting session.
using LaunchConfigRef = std::shared_ptr<LaunchConfig>;
