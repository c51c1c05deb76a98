/*
 * Maps the model's enumerations to and from their names, and gives their display texts. nameOf is
 * the one source of the names: enumFromName hands the value array of its type to findByName, which
 * compares against nameOf, so parsing follows a changed name by itself. Unknown input ends
 * differently by path: enumFromName gives none, themeModeFromName falls back to light, and
 * asrModelFromProvider throws. canAsk decides from the mode and two flags whether a request may
 * start.
 */
#include "model/enums.h"

#include <stdexcept>

namespace {

// Linear search over the listed values, so an enumerator left out of its array is not found even
// when nameOf knows it. The match is exact: "points" finds AnswerFormat::points, "Points" finds
// nothing.
template <typename E, std::size_t N>
std::optional<E> findByName(const std::array<E, N>& values, QStringView name) {
  for (E v : values)
    if (nameOf(v) == name) return v;
  return std::nullopt;
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one. The return after it gives a null string for a value with no case.
QString nameOf(InterviewType v) {
  switch (v) {
    case InterviewType::defaultInterview:
      return QStringLiteral("defaultInterview");
    case InterviewType::behavioral:
      return QStringLiteral("behavioral");
    case InterviewType::technical:
      return QStringLiteral("technical");
    case InterviewType::systemDesign:
      return QStringLiteral("systemDesign");
    case InterviewType::phoneCall:
      return QStringLiteral("phoneCall");
  }
  return {};
}

QString nameOf(Speaker v) {
  switch (v) {
    case Speaker::interviewer:
      return QStringLiteral("interviewer");
    case Speaker::candidate:
      return QStringLiteral("candidate");
    case Speaker::ai:
      return QStringLiteral("ai");
  }
  return {};
}

// Everything except points is named "prose", so a third format would silently share that name
// until it gets its own branch here.
QString nameOf(AnswerFormat v) {
  return v == AnswerFormat::points ? QStringLiteral("points") : QStringLiteral("prose");
}

QString nameOf(AnswerLength v) {
  return v == AnswerLength::detailed ? QStringLiteral("detailed") : QStringLiteral("concise");
}

QString nameOf(NoteColor v) {
  switch (v) {
    case NoteColor::amber:
      return QStringLiteral("amber");
    case NoteColor::mint:
      return QStringLiteral("mint");
    case NoteColor::sky:
      return QStringLiteral("sky");
    case NoteColor::rose:
      return QStringLiteral("rose");
    case NoteColor::violet:
      return QStringLiteral("violet");
  }
  return {};
}

QString nameOf(ResponseMode v) {
  switch (v) {
    case ResponseMode::requirements:
      return QStringLiteral("requirements");
    case ResponseMode::clarify:
      return QStringLiteral("clarify");
    case ResponseMode::architect:
      return QStringLiteral("architect");
    case ResponseMode::answer:
      return QStringLiteral("answer");
  }
  return {};
}

QString nameOf(AsrModelType v) {
  switch (v) {
    case AsrModelType::deepgram:
      return QStringLiteral("deepgram");
    case AsrModelType::soniox:
      return QStringLiteral("soniox");
    case AsrModelType::assemblyAi:
      return QStringLiteral("assemblyAi");
  }
  return {};
}

QString nameOf(ThemeMode v) {
  switch (v) {
    case ThemeMode::system:
      return QStringLiteral("system");
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::dark:
      return QStringLiteral("dark");
  }
  return {};
}

// The primary template is only declared, so each enumeration parsed by name needs a
// specialisation, which does no more than pick the array to search.
template <>
std::optional<InterviewType> enumFromName<InterviewType>(QStringView n) {
  return findByName(kInterviewTypes, n);
}
template <>
std::optional<Speaker> enumFromName<Speaker>(QStringView n) {
  return findByName(kSpeakers, n);
}
template <>
std::optional<AnswerFormat> enumFromName<AnswerFormat>(QStringView n) {
  return findByName(kAnswerFormats, n);
}
template <>
std::optional<AnswerLength> enumFromName<AnswerLength>(QStringView n) {
  return findByName(kAnswerLengths, n);
}
template <>
std::optional<NoteColor> enumFromName<NoteColor>(QStringView n) {
  return findByName(kNoteColors, n);
}
template <>
std::optional<ResponseMode> enumFromName<ResponseMode>(QStringView n) {
  return findByName(kResponseModes, n);
}
template <>
std::optional<AsrModelType> enumFromName<AsrModelType>(QStringView n) {
  return findByName(kAsrModelTypes, n);
}
template <>
std::optional<ThemeMode> enumFromName<ThemeMode>(QStringView n) {
  return findByName(kThemeModes, n);
}

// Display texts are kept apart from nameOf, so their wording can change without touching names
// that are stored or sent: systemDesign shows as "System Design" but is named "systemDesign".
QString label(InterviewType v) {
  switch (v) {
    case InterviewType::defaultInterview:
      return QStringLiteral("Default");
    case InterviewType::behavioral:
      return QStringLiteral("Behavioral");
    case InterviewType::technical:
      return QStringLiteral("Technical");
    case InterviewType::systemDesign:
      return QStringLiteral("System Design");
    case InterviewType::phoneCall:
      return QStringLiteral("Phone Call");
  }
  return {};
}

QString description(InterviewType v) {
  switch (v) {
    case InterviewType::defaultInterview:
      return QStringLiteral("Automatically handles behavioral, technical, and design rounds");
    case InterviewType::behavioral:
      return QStringLiteral("STAR-method answers grounded in your resume");
    case InterviewType::technical:
      return QStringLiteral("Direct answers on concepts and trade-offs");
    case InterviewType::systemDesign:
      return QStringLiteral("Architecture, data flow, trade-offs");
    case InterviewType::phoneCall:
      return QStringLiteral("Spoken answers for a call on your phone, no screen share");
  }
  return {};
}

QString label(Speaker v) {
  switch (v) {
    case Speaker::interviewer:
      return QStringLiteral("Interviewer");
    case Speaker::candidate:
      return QStringLiteral("Candidate");
    case Speaker::ai:
      return QStringLiteral("AI");
  }
  return {};
}

QString label(AnswerFormat v) {
  return v == AnswerFormat::points ? QStringLiteral("Bullet points") : QStringLiteral("Paragraphs");
}

QString label(AnswerLength v) { return v == AnswerLength::detailed ? QStringLiteral("Long") : QStringLiteral("Short"); }

// An absent name and an unrecognised one both end as light: "dark" gives dark, while "Dark" gives
// light.
ThemeMode themeModeFromName(const std::optional<QString>& name) {
  if (!name) return ThemeMode::light;
  return enumFromName<ThemeMode>(*name).value_or(ThemeMode::light);
}

// Not interchangeable with enumFromName, because one spelling differs: "assemblyai" is accepted
// here, whereas the "assemblyAi" that nameOf returns would throw.
AsrModelType asrModelFromProvider(const QString& provider) {
  if (provider == QLatin1String("deepgram")) return AsrModelType::deepgram;
  if (provider == QLatin1String("soniox")) return AsrModelType::soniox;
  if (provider == QLatin1String("assemblyai")) return AsrModelType::assemblyAi;
  throw std::logic_error("Unknown ASR provider from proxy: " + provider.toStdString());
}

// architect and requirements ignore both flags. answer and clarify need at least one: no unsent
// text but a queued image is enough, and with neither the request is refused.
bool ResponseModeNeeds::canAsk(ResponseMode mode, bool hasUnsent, bool hasImages) {
  switch (mode) {
    case ResponseMode::architect:
    case ResponseMode::requirements:
      return true;
    case ResponseMode::answer:
    case ResponseMode::clarify:
      return hasUnsent || hasImages;
  }
  return false;
}
