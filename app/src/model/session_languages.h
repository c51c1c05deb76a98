// The session languages offered by the language choosers, in their fixed order.
#pragma once

#include <QString>

#include <optional>
#include <vector>

struct SessionLanguage {
  QString code;
  QString name;
};

// The 28 (code, display name) pairs, "en" first and "auto" second.
const std::vector<SessionLanguage>& sessionLanguages();

// The display name of the code (exact match), "English" for any other code.
QString sessionLanguageName(const QString& code);

// The language for the speech recogniser: none for "auto" (detect), any other code unchanged.
std::optional<QString> asrLanguage(const QString& code);
