/*
 * Maps language codes to display names through one fixed table, and to the value handed to the
 * speech recogniser.
 */
#include "model/session_languages.h"

const std::vector<SessionLanguage>& sessionLanguages() {
  static const std::vector<SessionLanguage> table = {
      {"en", "English"},    {"auto", "Detect automatically"},
      {"ar", "Arabic"},     {"zh", "Chinese (Mandarin)"},
      {"cs", "Czech"},      {"da", "Danish"},
      {"nl", "Dutch"},      {"fi", "Finnish"},
      {"fr", "French"},     {"de", "German"},
      {"el", "Greek"},      {"he", "Hebrew"},
      {"hi", "Hindi"},      {"hu", "Hungarian"},
      {"id", "Indonesian"}, {"it", "Italian"},
      {"ja", "Japanese"},   {"ko", "Korean"},
      {"no", "Norwegian"},  {"pl", "Polish"},
      {"pt", "Portuguese"}, {"ro", "Romanian"},
      {"ru", "Russian"},    {"es", "Spanish"},
      {"sv", "Swedish"},    {"tr", "Turkish"},
      {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
  };
  return table;
}

QString sessionLanguageName(const QString& code) {
  // Case matters: "de" gives "German", but "DE" matches no entry and falls through to "English".
  for (const auto& lang : sessionLanguages())
    if (lang.code == code) return lang.name;
  return QStringLiteral("English");
}

std::optional<QString> asrLanguage(const QString& code) {
  if (code == QLatin1String("auto")) return std::nullopt;
  // The code is not checked against the table, so an unlisted one passes too, and an empty string
  // comes back as an empty string, not as none.
  return code;
}
