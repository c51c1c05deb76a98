// The shared enumerations of the data model with their display texts and stored or sent names.
// Declaration order matters: the local database stores InterviewType, Speaker and NoteColor by
// position, everything else goes by name.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class InterviewType { defaultInterview, behavioral, technical, systemDesign, phoneCall };
enum class Speaker { interviewer, candidate, ai };
enum class AnswerFormat { prose, points };
enum class AnswerLength { concise, detailed };
enum class NoteColor { amber, mint, sky, rose, violet };
// Compared and sent by name only; no order of the values is used.
enum class ResponseMode { requirements, clarify, architect, answer };
// The speech-recognition provider of a recognition source.
enum class AsrModelType { deepgram, soniox, assemblyAi };
enum class ThemeMode { system, light, dark };

inline constexpr std::array kInterviewTypes{InterviewType::defaultInterview, InterviewType::behavioral,
                                            InterviewType::technical, InterviewType::systemDesign,
                                            InterviewType::phoneCall};
inline constexpr std::array kSpeakers{Speaker::interviewer, Speaker::candidate, Speaker::ai};
inline constexpr std::array kAnswerFormats{AnswerFormat::prose, AnswerFormat::points};
inline constexpr std::array kAnswerLengths{AnswerLength::concise, AnswerLength::detailed};
inline constexpr std::array kNoteColors{NoteColor::amber, NoteColor::mint, NoteColor::sky, NoteColor::rose,
                                        NoteColor::violet};
inline constexpr std::array kResponseModes{ResponseMode::requirements, ResponseMode::clarify, ResponseMode::architect,
                                           ResponseMode::answer};
inline constexpr std::array kAsrModelTypes{AsrModelType::deepgram, AsrModelType::soniox, AsrModelType::assemblyAi};
inline constexpr std::array kThemeModes{ThemeMode::system, ThemeMode::light, ThemeMode::dark};

// The value's name as written in code ("systemDesign", "points", "assemblyAi", ...).
QString nameOf(InterviewType v);
QString nameOf(Speaker v);
QString nameOf(AnswerFormat v);
QString nameOf(AnswerLength v);
QString nameOf(NoteColor v);
QString nameOf(ResponseMode v);
QString nameOf(AsrModelType v);
QString nameOf(ThemeMode v);

// The value whose name equals the text exactly (case-sensitive), or none.
template <typename E>
std::optional<E> enumFromName(QStringView name);
template <>
std::optional<InterviewType> enumFromName<InterviewType>(QStringView name);
template <>
std::optional<Speaker> enumFromName<Speaker>(QStringView name);
template <>
std::optional<AnswerFormat> enumFromName<AnswerFormat>(QStringView name);
template <>
std::optional<AnswerLength> enumFromName<AnswerLength>(QStringView name);
template <>
std::optional<NoteColor> enumFromName<NoteColor>(QStringView name);
template <>
std::optional<ResponseMode> enumFromName<ResponseMode>(QStringView name);
template <>
std::optional<AsrModelType> enumFromName<AsrModelType>(QStringView name);
template <>
std::optional<ThemeMode> enumFromName<ThemeMode>(QStringView name);

// Display texts.
QString label(InterviewType v);        // "Default", "Behavioral", "Technical", "System Design", "Phone Call"
QString description(InterviewType v);  // one line under the label in pickers
QString label(Speaker v);              // "Interviewer", "Candidate", "AI"
QString label(AnswerFormat v);         // "Paragraphs", "Bullet points"
QString label(AnswerLength v);         // "Short", "Long"

// The theme mode named exactly "system", "light" or "dark"; light for anything else, none included.
ThemeMode themeModeFromName(const std::optional<QString>& name);

// "deepgram", "soniox", "assemblyai" (exact, case-sensitive); any other name throws
// std::logic_error "Unknown ASR provider from proxy: <name>".
AsrModelType asrModelFromProvider(const QString& provider);

struct ResponseModeNeeds {
  // Whether an answer of this mode may be asked for now: requirements and architect always;
  // answer and clarify when there is unsent transcript text, else exactly when screenshots are queued.
  static bool canAsk(ResponseMode mode, bool hasUnsent, bool hasImages);
};
