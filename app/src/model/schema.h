// The stored form of the collections: property numbers (ascending property names), stored
// types, indexes, read defaults, and the adapters between records and rows.
#pragma once

#include "model/app_settings.h"
#include "model/cached_resume.h"
#include "model/journal_entry.h"
#include "model/session.h"
#include "model/sticky_note.h"
#include "model/tailored_resume.h"

#include <objectdb/schema.h>

#include <QVariant>

#include <vector>

// Property numbers, by collection.
struct SessionProperty {
  enum : int {
    companyDomain,
    companyName,
    customPrompt,
    endTime,
    evaluationJson,
    id,
    interviewType,
    jdSummary,
    resumeSummary,
    singleMicrophone,
    startTime,
    title,
    transcript,
  };
};
struct AppSettingsProperty {
  enum : int {
    answerFormat,
    answerLength,
    companionInstallId,
    contextAdditionalPrompt,
    hideFromTaskbar,
    hotkeysJson,
    hudOpacity,
    micDeviceId,
    sessionLanguage,
    syncEnabled,
    syncResumes,
    systemDeviceId,
    themeMode,
    voiceProfile,
  };
};
struct CachedResumeProperty {
  enum : int { cloudKey, createdAt, fileName, fullText, id, projects, summary };
};
struct TailoredResumeProperty {
  enum : int { createdAt, jdText, resumeJson, sourceFileName };
};
struct StickyNoteProperty {
  enum : int { color, content, id, updatedAt };
};

// The collections every user database is opened with, in opening order (the five above, then the
// live sessions' journal of model/session_journal.h).
const std::vector<objectdb::CollectionSchema>& objectStoreSchemas();

// Stored forms shared by the adapters: dates as UTC microseconds (back as local time).
namespace stored {
objectdb::Value fromDate(const std::optional<QDateTime>& date);
std::optional<QDateTime> toDate(const objectdb::Value& v);
objectdb::Value fromString(const std::optional<QString>& s);
std::optional<QString> toString(const objectdb::Value& v);
// The embedded transcript as one column value, and back.
objectdb::Value fromTranscript(const std::optional<Transcript>& transcript);
std::optional<Transcript> toTranscript(const objectdb::Value& v);
}  // namespace stored

template <>
struct objectdb::Adapter<Session> {
  static const CollectionSchema& schema();
  static Id id(const Session& s) { return s.isarId; }
  static void setId(Session& s, Id id) { s.isarId = id; }
  static Row serialize(const Session& s);
  static Session deserialize(Id id, const Row& row);
  static std::size_t estimateSize(const Session& s);
  // One property by number with the same value and default as a whole read; an unknown number
  // throws DbError "Unknown property with id <n>".
  static QVariant deserializeProperty(int property, const Value& v);

  // Single-property readers (for projections); each is what deserialize uses for its slot.
  static Id readIsarId(const Value& v);
  static std::optional<QString> readString(const Value& v);  // every string property of Session
  static std::optional<QDateTime> readDate(const Value& v);  // startTime, endTime
  static InterviewType readInterviewType(const Value& v);
  static bool readBool(const Value& v);
};

struct JournalEntryProperty {
  enum : int { data, key, sessionId };
};

template <>
struct objectdb::Adapter<JournalEntry> {
  static const CollectionSchema& schema();
  static Id id(const JournalEntry& e) { return e.isarId; }
  static void setId(JournalEntry& e, Id id) { e.isarId = id; }
  static Row serialize(const JournalEntry& e);
  static JournalEntry deserialize(Id id, const Row& row);
};

template <>
struct objectdb::Adapter<AppSettings> {
  static const CollectionSchema& schema();
  static Id id(const AppSettings& s) { return s.isarId; }
  static void setId(AppSettings& s, Id id) { s.isarId = id; }
  static Row serialize(const AppSettings& s);
  static AppSettings deserialize(Id id, const Row& row);
  static std::size_t estimateSize(const AppSettings& s);
  static QVariant deserializeProperty(int property, const Value& v);
};

template <>
struct objectdb::Adapter<CachedResume> {
  static const CollectionSchema& schema();
  static Id id(const CachedResume& r) { return r.isarId; }
  static void setId(CachedResume& r, Id id) { r.isarId = id; }
  static Row serialize(const CachedResume& r);
  static CachedResume deserialize(Id id, const Row& row);
  static std::size_t estimateSize(const CachedResume& r);
  static QVariant deserializeProperty(int property, const Value& v);
};

template <>
struct objectdb::Adapter<TailoredResume> {
  static const CollectionSchema& schema();
  static Id id(const TailoredResume& r) { return r.isarId; }
  static void setId(TailoredResume& r, Id id) { r.isarId = id; }
  static Row serialize(const TailoredResume& r);
  static TailoredResume deserialize(Id id, const Row& row);
  static std::size_t estimateSize(const TailoredResume& r);
  static QVariant deserializeProperty(int property, const Value& v);
};

template <>
struct objectdb::Adapter<StickyNote> {
  static const CollectionSchema& schema();
  static Id id(const StickyNote& n) { return n.isarId; }
  static void setId(StickyNote& n, Id id) { n.isarId = id; }
  static Row serialize(const StickyNote& n);
  static StickyNote deserialize(Id id, const Row& row);
  static std::size_t estimateSize(const StickyNote& n);
  static QVariant deserializeProperty(int property, const Value& v);
};
