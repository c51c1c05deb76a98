// The single settings record of a database, always stored under id 0. The member defaults are
// the ones a writer creates the record with when none is stored.
#pragma once

#include "model/enums.h"

#include <objectdb/ids.h>

#include <QString>

#include <optional>
#include <vector>

struct AppSettings {
  objectdb::Id isarId = 0;
  double hudOpacity = 0.9;
  std::optional<QString> hotkeysJson;  // absent: the default bindings
  QString contextAdditionalPrompt;
  QString themeMode = QStringLiteral("system");  // read through themeModeFromName
  std::optional<QString> micDeviceId;            // absent: the system's default input
  std::optional<QString> systemDeviceId;         // absent: all applications
  bool hideFromTaskbar = false;
  std::optional<std::vector<double>> voiceProfile;  // absent or empty: none
  bool syncEnabled = false;
  bool syncResumes = false;
  AnswerFormat answerFormat = AnswerFormat::prose;
  AnswerLength answerLength = AnswerLength::concise;
  std::optional<QString> companionInstallId;
  std::optional<QString> sessionLanguage;  // last chosen session language code

  bool operator==(const AppSettings&) const = default;
};
