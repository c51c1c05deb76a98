/*
 * Converts the app's stored types to object database rows and back. Rows are positional: serialize
 * lists its values in the order of the schema's properties, and deserialize picks them out through
 * the property enum, so all three must change together. Small helpers convert single values, and
 * on reading they turn a null or wrongly typed value into a fallback or an empty optional instead
 * of failing. A session's transcript takes a longer path: it is packed into nested CBOR arrays
 * inside one column and read back with a stream reader that consumes it element by element.
 */
#include "model/schema.h"

#include <objectdb/embedded.h>

#include <QCborArray>
#include <QCborStreamReader>

#include <cmath>

using objectdb::CollectionSchema;
using objectdb::DbError;
using objectdb::Id;
using objectdb::IndexKind;
using objectdb::PropertyType;
using objectdb::Row;
using objectdb::slot;
using objectdb::Value;

namespace {

// Being noreturn, it can end the switch of a value-returning deserializeProperty without a return
// statement after it.
[[noreturn]] void unknownProperty(int property) {
  throw DbError("Unknown property with id " + std::to_string(property));
}

// An empty optional becomes an invalid QVariant, so a caller can still tell a missing text from an
// empty one.
template <typename T>
QVariant variantOf(const std::optional<T>& v) {
  return v ? QVariant::fromValue(*v) : QVariant();
}

// Booleans are held as 64-bit integers. Null or another type reads as false, and every non-zero
// number as true.
bool toBool(const Value& v) {
  const auto* n = std::get_if<std::int64_t>(&v);
  return n && *n != 0;
}

Value fromBool(bool b) { return static_cast<std::int64_t>(b ? 1 : 0); }

// Reads what position() wrote, so the array must list the enumerators in the order of their
// numeric values. The range is checked before the cast, since a negative number would become a
// huge index. With three entries, 2 gives the last one, while 3, -1 and null give the fallback.
template <typename E, std::size_t N>
E byPosition(const Value& v, const std::array<E, N>& values, E fallback) {
  const auto* n = std::get_if<std::int64_t>(&v);
  if (!n || *n < 0 || *n >= static_cast<std::int64_t>(N)) return fallback;
  return values[static_cast<std::size_t>(*n)];
}

// The enumerator's number is what ends up in the database, so reordering enumerators or inserting
// one in the middle changes the meaning of records already stored.
template <typename E>
Value position(E e) {
  return static_cast<std::int64_t>(static_cast<int>(e));
}

// For enums stored by name. Their order may change freely, but after renaming an enumerator the
// old stored name reads as the fallback.
template <typename E>
E byName(const Value& v, E fallback) {
  const auto* s = std::get_if<QString>(&v);
  if (!s) return fallback;
  return enumFromName<E>(*s).value_or(fallback);
}

// A stored empty string is kept; the fallback replaces only null or a value of another type.
QString stringOr(const Value& v, const QString& fallback) {
  const auto* s = std::get_if<QString>(&v);
  return s ? *s : fallback;
}

// The unit is microseconds but the source has only milliseconds, so the last three digits are
// zero. The count is from the UTC epoch and does not depend on the time zone of the date.
std::int64_t microsOf(const QDateTime& d) { return d.toMSecsSinceEpoch() * 1000; }

QDateTime localFromMicros(std::int64_t us) {
  // Floor division, so instants before 1970 keep their millisecond.
  std::int64_t ms = us / 1000;
  // For -1500, division truncates to -1 and leaves the remainder -500, so the result is lowered to
  // -2. For 1500 the remainder is positive and 1 stands.
  if (us % 1000 < 0) --ms;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

// ---- the embedded transcript: [nodes]; node [diagramSource, images, speaker, text, timestamp];
// image [bytes]; an absent element is null.

QCborValue encodeNode(const SpeakerNode& n) {
  // Images are collected even when absent, but the result then holds null, so no list and an empty
  // list stay distinct. A node with only speaker number 1 and the text "Hi" becomes [null, null,
  // 1, "Hi", null]. readNode goes by these positions, so a new element belongs at the end.
  QCborArray images;
  if (n.images)
    for (const ImageAttachment& img : *n.images)
      images.append(QCborArray{objectdb::embedded::optionalBytes(img.bytes)});
  return QCborArray{
      objectdb::embedded::optionalString(n.diagramSource),
      n.images ? QCborValue(images) : QCborValue(QCborValue::Null),
      static_cast<qint64>(static_cast<int>(n.speaker)),
      objectdb::embedded::optionalString(n.text),
      n.timestamp ? QCborValue(static_cast<qint64>(microsOf(*n.timestamp))) : QCborValue(QCborValue::Null),
  };
}

// ---- stream reading of the transcript; anything of an unexpected type reads as absent.

std::optional<QString> readText(QCborStreamReader& r) {
  // Each reader here must move past exactly one element, even one it rejects. Without next() the
  // caller's loop would meet the same element again and count it as the following slot.
  if (!r.isString()) {
    r.next();
    return std::nullopt;
  }
  QString out;
  auto chunk = r.readString();
  // CBOR may split a string into chunks. Reading on until the status is no longer Ok gathers them
  // all and also moves the reader past the string, so no next() follows.
  while (chunk.status == QCborStreamReader::Ok) {
    out += chunk.data;
    chunk = r.readString();
  }
  // An error midway discards the chunks gathered so far. The error also stays on the reader, where
  // the loops of the callers test it.
  if (chunk.status == QCborStreamReader::Error) return std::nullopt;
  return out;
}

std::optional<QByteArray> readBytes(QCborStreamReader& r) {
  if (!r.isByteArray()) {
    r.next();
    return std::nullopt;
  }
  QByteArray out;
  auto chunk = r.readByteArray();
  while (chunk.status == QCborStreamReader::Ok) {
    // The first chunk is moved instead of appended, which spares a second copy of a large
    // screenshot when the data comes in one piece.
    if (out.isEmpty())
      out = std::move(chunk.data);
    else
      out += chunk.data;
    chunk = r.readByteArray();
  }
  if (chunk.status == QCborStreamReader::Error) return std::nullopt;
  return out;
}

std::optional<qint64> readInteger(QCborStreamReader& r) {
  if (!r.isInteger()) {
    r.next();
    return std::nullopt;
  }
  const qint64 v = r.toInteger();
  // Unlike the string readers, toInteger() does not advance, so the step has to be made here.
  r.next();
  return v;
}

ImageAttachment readImage(QCborStreamReader& r) {
  ImageAttachment img;
  if (!r.isArray()) {
    r.next();
    return img;
  }
  r.enterContainer();
  // The error test ends the loop on damaged data. Elements after the first are skipped, so a
  // longer image array still reads, and an empty one gives an image without bytes.
  for (int slot = 0; r.lastError() == QCborError::NoError && r.hasNext(); ++slot) {
    if (slot == 0)
      img.bytes = readBytes(r);
    else
      r.next();
  }
  // Leaves the reader on the element after this image, where the caller's loop continues. It comes
  // after the loop because a container must be read to its end before it is left.
  r.leaveContainer();
  return img;
}

// Counts elements and assigns them by position, mirroring encodeNode. Every case must consume
// exactly one element, or the later slots shift. If the array is shorter, the remaining fields
// keep their defaults; a value that is not an array gives a default node.
SpeakerNode readNode(QCborStreamReader& r) {
  SpeakerNode node;
  if (!r.isArray()) {
    r.next();
    return node;
  }
  r.enterContainer();
  for (int slot = 0; r.lastError() == QCborError::NoError && r.hasNext(); ++slot) {
    switch (slot) {
      case 0:
        node.diagramSource = readText(r);
        break;
      case 1:
        // An array, even an empty one, sets the list; null or another type leaves images absent.
        if (r.isArray()) {
          std::vector<ImageAttachment> images;
          r.enterContainer();
          while (r.lastError() == QCborError::NoError && r.hasNext()) images.push_back(readImage(r));
          r.leaveContainer();
          node.images = std::move(images);
        } else {
          r.next();
        }
        break;
      case 2:
        // The number is checked against the table before indexing. Out of range or not an integer
        // leaves the speaker that a new SpeakerNode has.
        if (auto sp = readInteger(r); sp && *sp >= 0 && *sp < static_cast<qint64>(kSpeakers.size()))
          node.speaker = kSpeakers[static_cast<std::size_t>(*sp)];
        break;
      case 3:
        node.text = readText(r);
        break;
      case 4:
        if (auto ts = readInteger(r)) node.timestamp = localFromMicros(*ts);
        break;
      default:
        // Elements beyond the fifth are passed over, so a node with additional trailing elements
        // can still be read.
        r.next();
    }
  }
  r.leaveContainer();
  return node;
}

}  // namespace

namespace stored {

// An invalid date is stored as null, just like an absent one, so it comes back as an empty
// optional.
Value fromDate(const std::optional<QDateTime>& date) {
  if (!date || !date->isValid()) return std::monostate{};
  return microsOf(*date);
}

// Every integer counts as a date, zero included; only null or another type means that there is
// none.
std::optional<QDateTime> toDate(const Value& v) {
  const auto* n = std::get_if<std::int64_t>(&v);
  if (!n) return std::nullopt;
  return localFromMicros(*n);
}

Value fromString(const std::optional<QString>& s) {
  if (!s) return std::monostate{};
  return *s;
}

std::optional<QString> toString(const Value& v) {
  const auto* s = std::get_if<QString>(&v);
  if (!s) return std::nullopt;
  return *s;
}

// Keeps three cases apart: no transcript is a null column, a transcript without a node list is
// [null], and one with an empty list is [[]].
Value fromTranscript(const std::optional<Transcript>& transcript) {
  if (!transcript) return std::monostate{};
  QCborValue nodes(QCborValue::Null);
  if (transcript->nodes) {
    QCborArray list;
    for (const SpeakerNode& n : *transcript->nodes) list.append(encodeNode(n));
    nodes = list;
  }
  return objectdb::embedded::encode(QCborArray{nodes});
}

std::optional<Transcript> toTranscript(const Value& v) {
  const auto* bytes = std::get_if<QByteArray>(&v);
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  // Read as a stream: screenshots are copied once, straight out of the column.
  QCborStreamReader reader(*bytes);
  // The outer array has to be entered before its first element can be examined. Data of another
  // shape counts as no transcript.
  if (!reader.isArray() || !reader.enterContainer()) return std::nullopt;
  Transcript t;
  // An empty outer array or a null first element leaves nodes absent within a present transcript.
  // Elements after the first are not read.
  if (reader.hasNext()) {
    if (reader.isArray()) {
      std::vector<SpeakerNode> nodes;
      reader.enterContainer();
      while (reader.lastError() == QCborError::NoError && reader.hasNext()) nodes.push_back(readNode(reader));
      reader.leaveContainer();
      t.nodes = std::move(nodes);
    } else {
      reader.next();
    }
  }
  // The nested readers only stop on an error and return what they have, so the verdict falls here:
  // a damaged column gives no transcript at all instead of a partial one.
  if (reader.lastError() != QCborError::NoError) return std::nullopt;
  return t;
}

}  // namespace stored

using stored::fromDate;
using stored::fromString;
using stored::toDate;
using stored::toString;

// Built once, on the first call, from copies of the adapters' schemas; the reference stays valid
// until the program shuts down. A new collection has to be added to this list as well as given an
// adapter.
const std::vector<CollectionSchema>& objectStoreSchemas() {
  static const std::vector<CollectionSchema> schemas = {
      objectdb::Adapter<Session>::schema(),        objectdb::Adapter<StickyNote>::schema(),
      objectdb::Adapter<AppSettings>::schema(),    objectdb::Adapter<CachedResume>::schema(),
      objectdb::Adapter<TailoredResume>::schema(), objectdb::Adapter<JournalEntry>::schema(),
  };
  return schemas;
}

// ---------------------------------------------------------------- Session

const CollectionSchema& objectdb::Adapter<Session>::schema() {
  // interviewType is a Byte because it is stored by position, and transcript is an Object holding
  // the encoded CBOR bytes. A property inserted here needs its value at the same place in
  // serialize and in SessionProperty.
  static const CollectionSchema s{
      QStringLiteral("Session"),
      {
          {QStringLiteral("companyDomain"), PropertyType::String},
          {QStringLiteral("companyName"), PropertyType::String},
          {QStringLiteral("customPrompt"), PropertyType::String},
          {QStringLiteral("endTime"), PropertyType::Date},
          {QStringLiteral("evaluationJson"), PropertyType::String},
          {QStringLiteral("id"), PropertyType::String, IndexKind::UniqueReplace},
          {QStringLiteral("interviewType"), PropertyType::Byte},
          {QStringLiteral("jdSummary"), PropertyType::String},
          {QStringLiteral("resumeSummary"), PropertyType::String},
          {QStringLiteral("singleMicrophone"), PropertyType::Bool},
          {QStringLiteral("startTime"), PropertyType::Date},
          {QStringLiteral("title"), PropertyType::String},
          {QStringLiteral("transcript"), PropertyType::Object},
      },
      // The session list (sorted by start time, eight light properties) reads this index alone and
      // never the records with their transcripts.
      {{SessionProperty::startTime, SessionProperty::title, SessionProperty::endTime, SessionProperty::interviewType,
        SessionProperty::companyName, SessionProperty::companyDomain, SessionProperty::evaluationJson}}};
  return s;
}

// Many neighbours are strings, so two swapped values would compile and be stored under each
// other's names. isarId is not part of the row; deserialize gets it as a separate argument.
Row objectdb::Adapter<Session>::serialize(const Session& s) {
  return {
      fromString(s.companyDomain),
      fromString(s.companyName),
      fromString(s.customPrompt),
      fromDate(s.endTime),
      fromString(s.evaluationJson),
      fromString(s.id),
      position(s.interviewType),
      fromString(s.jdSummary),
      fromString(s.resumeSummary),
      fromBool(s.singleMicrophone),
      fromDate(s.startTime),
      fromString(s.title),
      stored::fromTranscript(s.transcript),
  };
}

// A value that is not an integer reads as kNewId, the marker for an object without an assigned id.
Id objectdb::Adapter<Session>::readIsarId(const Value& v) {
  const auto* n = std::get_if<std::int64_t>(&v);
  return n ? *n : kNewId;
}
// These single-value readers use the same conversions as deserialize, so a column read alone
// agrees with the whole object.
std::optional<QString> objectdb::Adapter<Session>::readString(const Value& v) { return toString(v); }
std::optional<QDateTime> objectdb::Adapter<Session>::readDate(const Value& v) { return toDate(v); }
InterviewType objectdb::Adapter<Session>::readInterviewType(const Value& v) {
  // Null or an unknown number reads as behavioral.
  return byPosition(v, kInterviewTypes, InterviewType::behavioral);
}
bool objectdb::Adapter<Session>::readBool(const Value& v) { return toBool(v); }

Session objectdb::Adapter<Session>::deserialize(Id id, const Row& row) {
  using P = SessionProperty;
  Session s;
  s.isarId = id;
  s.companyDomain = toString(slot(row, P::companyDomain));
  s.companyName = toString(slot(row, P::companyName));
  s.customPrompt = toString(slot(row, P::customPrompt));
  s.endTime = toDate(slot(row, P::endTime));
  s.evaluationJson = toString(slot(row, P::evaluationJson));
  s.id = toString(slot(row, P::id));
  s.interviewType = readInterviewType(slot(row, P::interviewType));
  s.jdSummary = toString(slot(row, P::jdSummary));
  s.resumeSummary = toString(slot(row, P::resumeSummary));
  s.singleMicrophone = toBool(slot(row, P::singleMicrophone));
  s.startTime = toDate(slot(row, P::startTime));
  s.title = toString(slot(row, P::title));
  s.transcript = stored::toTranscript(slot(row, P::transcript));
  return s;
}

std::size_t objectdb::Adapter<Session>::estimateSize(const Session& s) {
  // Starts from 117 for the thirteen properties and adds 3 bytes per UTF-16 unit, the most that
  // UTF-8 needs for one. A session with just a ten-character title comes to 117 + 30 = 147.
  std::size_t n = 13 * 9;
  for (const auto* str : {&s.companyDomain, &s.companyName, &s.customPrompt, &s.evaluationJson, &s.id, &s.jdSummary,
                          &s.resumeSummary, &s.title})
    if (*str) n += static_cast<std::size_t>((*str)->size()) * 3;
  // Images count at their real byte size since they are not text. A node with 100 characters of
  // text and one image of 50,000 bytes adds 24 + 300 + 12 + 50,000 = 50,336.
  if (s.transcript && s.transcript->nodes)
    for (const SpeakerNode& node : *s.transcript->nodes) {
      n += 24 + (node.text ? static_cast<std::size_t>(node.text->size()) * 3 : 0) +
           (node.diagramSource ? static_cast<std::size_t>(node.diagramSource->size()) * 3 : 0);
      if (node.images)
        for (const auto& img : *node.images) n += 12 + (img.bytes ? static_cast<std::size_t>(img.bytes->size()) : 0);
    }
  return n;
}

// Converts one column without building a Session. The groups follow the stored type, and an absent
// text, date or transcript comes back as an invalid variant. A property missing from the switch
// throws, so each new one needs a case.
QVariant objectdb::Adapter<Session>::deserializeProperty(int property, const Value& v) {
  using P = SessionProperty;
  switch (property) {
    case P::companyDomain:
    case P::companyName:
    case P::customPrompt:
    case P::evaluationJson:
    case P::id:
    case P::jdSummary:
    case P::resumeSummary:
    case P::title:
      return variantOf(toString(v));
    case P::endTime:
    case P::startTime:
      return variantOf(toDate(v));
    case P::interviewType:
      return QVariant::fromValue(readInterviewType(v));
    case P::singleMicrophone:
      return toBool(v);
    case P::transcript:
      // Decodes the complete transcript, images included, which makes this the costly property to
      // ask for.
      return variantOf(stored::toTranscript(v));
    default:
      unknownProperty(property);
  }
}

// ---------------------------------------------------------------- AppSettings

const CollectionSchema& objectdb::Adapter<AppSettings>::schema() {
  // The two answer enums are String columns here because they are stored by name, unlike the Byte
  // columns of Session and StickyNote, which hold positions.
  static const CollectionSchema s{QStringLiteral("AppSettings"),
                                  {
                                      {QStringLiteral("answerFormat"), PropertyType::String},
                                      {QStringLiteral("answerLength"), PropertyType::String},
                                      {QStringLiteral("companionInstallId"), PropertyType::String},
                                      {QStringLiteral("contextAdditionalPrompt"), PropertyType::String},
                                      {QStringLiteral("hideFromTaskbar"), PropertyType::Bool},
                                      {QStringLiteral("hotkeysJson"), PropertyType::String},
                                      {QStringLiteral("hudOpacity"), PropertyType::Double},
                                      {QStringLiteral("micDeviceId"), PropertyType::String},
                                      {QStringLiteral("sessionLanguage"), PropertyType::String},
                                      {QStringLiteral("syncEnabled"), PropertyType::Bool},
                                      {QStringLiteral("syncResumes"), PropertyType::Bool},
                                      {QStringLiteral("systemDeviceId"), PropertyType::String},
                                      {QStringLiteral("themeMode"), PropertyType::String},
                                      {QStringLiteral("voiceProfile"), PropertyType::DoubleList},
                                  }};
  return s;
}

Row objectdb::Adapter<AppSettings>::serialize(const AppSettings& s) {
  // An opacity of NaN is written as null, which hudOpacityOf later reads as 0.9. The prompt and
  // the theme are plain strings and are written without a null case.
  return {
      nameOf(s.answerFormat),
      nameOf(s.answerLength),
      fromString(s.companionInstallId),
      s.contextAdditionalPrompt,
      fromBool(s.hideFromTaskbar),
      fromString(s.hotkeysJson),
      std::isnan(s.hudOpacity) ? Value{} : Value{s.hudOpacity},
      fromString(s.micDeviceId),
      fromString(s.sessionLanguage),
      fromBool(s.syncEnabled),
      fromBool(s.syncResumes),
      fromString(s.systemDeviceId),
      s.themeMode,
      s.voiceProfile ? embedded::encodeDoubles(*s.voiceProfile) : Value{},
  };
}

namespace {
// Accepts an integer as well, so a stored 1 reads as 1.0. Null, NaN or another type gives 0.9. The
// number is not clamped to a range.
double hudOpacityOf(const Value& v) {
  if (const auto* d = std::get_if<double>(&v); d && !std::isnan(*d)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<double>(*n);
  return 0.9;
}
}  // namespace

AppSettings objectdb::Adapter<AppSettings>::deserialize(Id id, const Row& row) {
  using P = AppSettingsProperty;
  AppSettings s;
  s.isarId = id;
  // An unknown or missing name falls back to prose here and to concise below, the same values
  // toLaunchConfig uses when there are no settings at all.
  s.answerFormat = byName(slot(row, P::answerFormat), AnswerFormat::prose);
  s.answerLength = byName(slot(row, P::answerLength), AnswerLength::concise);
  s.companionInstallId = toString(slot(row, P::companionInstallId));
  s.contextAdditionalPrompt = stringOr(slot(row, P::contextAdditionalPrompt), QString());
  s.hideFromTaskbar = toBool(slot(row, P::hideFromTaskbar));
  s.hotkeysJson = toString(slot(row, P::hotkeysJson));
  s.hudOpacity = hudOpacityOf(slot(row, P::hudOpacity));
  s.micDeviceId = toString(slot(row, P::micDeviceId));
  s.sessionLanguage = toString(slot(row, P::sessionLanguage));
  s.syncEnabled = toBool(slot(row, P::syncEnabled));
  s.syncResumes = toBool(slot(row, P::syncResumes));
  s.systemDeviceId = toString(slot(row, P::systemDeviceId));
  s.themeMode = stringOr(slot(row, P::themeMode), QStringLiteral("system"));
  s.voiceProfile = embedded::decodeDoubles(slot(row, P::voiceProfile));
  return s;
}

std::size_t objectdb::Adapter<AppSettings>::estimateSize(const AppSettings& s) {
  // Beyond the fixed 126 for fourteen properties, only the prompt, the hotkeys and the voice
  // profile are counted. A 200-character prompt and a profile of ten doubles give 126 + 600 + 80 =
  // 806.
  std::size_t n = 14 * 9 + static_cast<std::size_t>(s.contextAdditionalPrompt.size()) * 3;
  if (s.hotkeysJson) n += static_cast<std::size_t>(s.hotkeysJson->size()) * 3;
  if (s.voiceProfile) n += s.voiceProfile->size() * sizeof(double);
  return n;
}

// The fallbacks must match those in deserialize, or a property read alone would differ from the
// same one in the full object. Properties with a default return a usable value, and the optional
// ones return an invalid variant when absent.
QVariant objectdb::Adapter<AppSettings>::deserializeProperty(int property, const Value& v) {
  using P = AppSettingsProperty;
  switch (property) {
    case P::answerFormat:
      return QVariant::fromValue(byName(v, AnswerFormat::prose));
    case P::answerLength:
      return QVariant::fromValue(byName(v, AnswerLength::concise));
    case P::contextAdditionalPrompt:
      return stringOr(v, QString());
    case P::themeMode:
      return stringOr(v, QStringLiteral("system"));
    case P::hideFromTaskbar:
    case P::syncEnabled:
    case P::syncResumes:
      return toBool(v);
    case P::hudOpacity:
      return hudOpacityOf(v);
    case P::companionInstallId:
    case P::hotkeysJson:
    case P::micDeviceId:
    case P::sessionLanguage:
    case P::systemDeviceId:
      return variantOf(toString(v));
    case P::voiceProfile:
      return variantOf(embedded::decodeDoubles(v));
    default:
      unknownProperty(property);
  }
}

// ---------------------------------------------------------------- CachedResume

const CollectionSchema& objectdb::Adapter<CachedResume>::schema() {
  static const CollectionSchema s{QStringLiteral("CachedResume"),
                                  {
                                      {QStringLiteral("cloudKey"), PropertyType::String},
                                      {QStringLiteral("createdAt"), PropertyType::Date},
                                      {QStringLiteral("fileName"), PropertyType::String},
                                      {QStringLiteral("fullText"), PropertyType::String},
                                      {QStringLiteral("id"), PropertyType::String, IndexKind::UniqueRefuse},
                                      {QStringLiteral("projects"), PropertyType::String},
                                      {QStringLiteral("summary"), PropertyType::String},
                                  }};
  return s;
}

// fileName and summary are not optional, so they are written directly and an empty text stays an
// empty text. The other fields pass through helpers that write null when absent.
Row objectdb::Adapter<CachedResume>::serialize(const CachedResume& r) {
  return {fromString(r.cloudKey), fromDate(r.createdAt),  r.fileName, fromString(r.fullText),
          fromString(r.id),       fromString(r.projects), r.summary};
}

CachedResume objectdb::Adapter<CachedResume>::deserialize(Id id, const Row& row) {
  using P = CachedResumeProperty;
  CachedResume r;
  r.isarId = id;
  r.cloudKey = toString(slot(row, P::cloudKey));
  r.createdAt = toDate(slot(row, P::createdAt));
  // The empty fallback covers a null column, since this field has no absent state. The optional
  // fields around it keep the difference.
  r.fileName = stringOr(slot(row, P::fileName), QString());
  r.fullText = toString(slot(row, P::fullText));
  r.id = toString(slot(row, P::id));
  r.projects = toString(slot(row, P::projects));
  r.summary = stringOr(slot(row, P::summary), QString());
  return r;
}

std::size_t objectdb::Adapter<CachedResume>::estimateSize(const CachedResume& r) {
  // A fixed 63 for seven properties plus 3 bytes per character. A 6-character file name and a
  // 100-character summary without optional texts give 63 + 318 = 381.
  std::size_t n = 7 * 9 + static_cast<std::size_t>(r.fileName.size() + r.summary.size()) * 3;
  // Goes through pointers to the optionals so that nothing is copied; an absent text adds nothing.
  for (const auto* s : {&r.cloudKey, &r.fullText, &r.id, &r.projects})
    if (*s) n += static_cast<std::size_t>((*s)->size()) * 3;
  return n;
}

// An absent createdAt gives an invalid variant here, while TailoredResume substitutes the epoch
// for its own.
QVariant objectdb::Adapter<CachedResume>::deserializeProperty(int property, const Value& v) {
  using P = CachedResumeProperty;
  switch (property) {
    case P::createdAt:
      return variantOf(toDate(v));
    case P::fileName:
    case P::summary:
      return stringOr(v, QString());
    case P::cloudKey:
    case P::fullText:
    case P::id:
    case P::projects:
      return variantOf(toString(v));
    default:
      unknownProperty(property);
  }
}

// ---------------------------------------------------------------- TailoredResume

const CollectionSchema& objectdb::Adapter<TailoredResume>::schema() {
  static const CollectionSchema s{QStringLiteral("TailoredResume"),
                                  {
                                      {QStringLiteral("createdAt"), PropertyType::Date, IndexKind::Value},
                                      {QStringLiteral("jdText"), PropertyType::String},
                                      {QStringLiteral("resumeJson"), PropertyType::String},
                                      {QStringLiteral("sourceFileName"), PropertyType::String},
                                  }};
  return s;
}

Row objectdb::Adapter<TailoredResume>::serialize(const TailoredResume& r) {
  // An invalid createdAt is written as null by fromDate and therefore comes back as the epoch, not
  // as an invalid date.
  return {fromDate(r.createdAt), r.jdText, r.resumeJson, r.sourceFileName};
}

namespace {
// createdAt is not optional in TailoredResume, so a missing date becomes the start of 1970 in UTC,
// expressed in local time. Ordered by date, such records come before those created later.
QDateTime createdAtOrEpoch(const Value& v) { return toDate(v).value_or(localFromMicros(0)); }
}  // namespace

TailoredResume objectdb::Adapter<TailoredResume>::deserialize(Id id, const Row& row) {
  using P = TailoredResumeProperty;
  TailoredResume r;
  r.isarId = id;
  r.createdAt = createdAtOrEpoch(slot(row, P::createdAt));
  r.jdText = stringOr(slot(row, P::jdText), QString());
  r.resumeJson = stringOr(slot(row, P::resumeJson), QString());
  r.sourceFileName = stringOr(slot(row, P::sourceFileName), QString());
  return r;
}

std::size_t objectdb::Adapter<TailoredResume>::estimateSize(const TailoredResume& r) {
  // A fixed 36 for four properties plus 3 bytes per character of the three texts. Lengths of 100,
  // 200 and 10 give 36 + 930 = 966.
  return 4 * 9 + static_cast<std::size_t>(r.jdText.size() + r.resumeJson.size() + r.sourceFileName.size()) * 3;
}

QVariant objectdb::Adapter<TailoredResume>::deserializeProperty(int property, const Value& v) {
  using P = TailoredResumeProperty;
  switch (property) {
    case P::createdAt:
      return createdAtOrEpoch(v);
    case P::jdText:
    case P::resumeJson:
    case P::sourceFileName:
      return stringOr(v, QString());
    default:
      unknownProperty(property);
  }
}

// ---------------------------------------------------------------- StickyNote

const CollectionSchema& objectdb::Adapter<JournalEntry>::schema() {
  // The collection is stored as SessionJournal, not under the name of the C++ type, so it must be
  // looked up by that name. data is a Bytes column and is stored as it is given.
  static const CollectionSchema s{QStringLiteral("SessionJournal"),
                                  {
                                      {QStringLiteral("data"), PropertyType::Bytes},
                                      {QStringLiteral("key"), PropertyType::String, IndexKind::UniqueReplace},
                                      {QStringLiteral("sessionId"), PropertyType::String, IndexKind::Value},
                                  }};
  return s;
}

// None of the three values has a null case; an empty key or session id is stored as an empty
// string.
Row objectdb::Adapter<JournalEntry>::serialize(const JournalEntry& e) { return {e.data, e.key, e.sessionId}; }

JournalEntry objectdb::Adapter<JournalEntry>::deserialize(Id id, const Row& row) {
  using P = JournalEntryProperty;
  JournalEntry e;
  e.isarId = id;
  // get_if needs the address of the row's own value, so this depends on slot returning a
  // reference. A column that is null or of another type leaves the member at its default.
  if (const auto* d = std::get_if<QByteArray>(&objectdb::slot(row, P::data))) e.data = *d;
  if (const auto* k = std::get_if<QString>(&objectdb::slot(row, P::key))) e.key = *k;
  if (const auto* s = std::get_if<QString>(&objectdb::slot(row, P::sessionId))) e.sessionId = *s;
  return e;
}

const CollectionSchema& objectdb::Adapter<StickyNote>::schema() {
  static const CollectionSchema s{QStringLiteral("StickyNote"),
                                  {
                                      {QStringLiteral("color"), PropertyType::Byte},
                                      {QStringLiteral("content"), PropertyType::String},
                                      {QStringLiteral("id"), PropertyType::String, IndexKind::UniqueRefuse},
                                      {QStringLiteral("updatedAt"), PropertyType::Date},
                                  }};
  return s;
}

Row objectdb::Adapter<StickyNote>::serialize(const StickyNote& n) {
  // The color goes in as its number, so the order of NoteColor is part of the stored format.
  return {position(n.color), n.content, fromString(n.id), fromDate(n.updatedAt)};
}

StickyNote objectdb::Adapter<StickyNote>::deserialize(Id id, const Row& row) {
  using P = StickyNoteProperty;
  StickyNote n;
  n.isarId = id;
  // A number outside kNoteColors, or null, gives an amber note; the rest of the note is still
  // read.
  n.color = byPosition(slot(row, P::color), kNoteColors, NoteColor::amber);
  n.content = stringOr(slot(row, P::content), QString());
  n.id = toString(slot(row, P::id));
  n.updatedAt = toDate(slot(row, P::updatedAt));
  return n;
}

std::size_t objectdb::Adapter<StickyNote>::estimateSize(const StickyNote& n) {
  // A fixed 36 for four properties plus 3 bytes per character. A 20-character note with a
  // 36-character id gives 36 + 60 + 108 = 204.
  return 4 * 9 + static_cast<std::size_t>(n.content.size()) * 3 +
         (n.id ? static_cast<std::size_t>(n.id->size()) * 3 : 0);
}

QVariant objectdb::Adapter<StickyNote>::deserializeProperty(int property, const Value& v) {
  using P = StickyNoteProperty;
  switch (property) {
    case P::color:
      // Uses the same table and fallback as deserialize, so a color read alone matches the one in
      // the full note.
      return QVariant::fromValue(byPosition(v, kNoteColors, NoteColor::amber));
    case P::content:
      return stringOr(v, QString());
    case P::id:
      return variantOf(toString(v));
    case P::updatedAt:
      return variantOf(toDate(v));
    default:
      unknownProperty(property);
  }
}
