/*
 * Reads an evaluation report from JSON and writes the JSON body that describes a session. On the
 * way in, small readers give a default for an absent field and throw EvaluationFormatError for one
 * of the wrong type, which tryParse turns into no report. On the way out, the session's lines pass
 * through OrderedJsonWriter in their stored order, with blank ones dropped and diagrams sent only
 * when they change.
 */
#include "evaluation.h"

#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Null counts as absent, as the backend writes null for fields it has nothing for.
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// A wrong type throws rather than taking the fallback. The key must come from a literal, as the
// error message reads it up to its terminating zero.
QString textOr(const QJsonObject& json, QLatin1String key, const QString& fallback) {
  const QJsonValue v = json.value(key);
  if (absent(v)) return fallback;
  if (!v.isString()) throw EvaluationFormatError(std::string("not a text: ") + key.data());
  return v.toString();
}

// The number cut toward zero. NaN and infinities cannot come out of the JSON parser, but a finite
// value outside the int range can (1e300), and converting that would be undefined behaviour.
int scoreOf(const QJsonObject& json, QLatin1String key) {
  const QJsonValue v = json.value(key);
  if (absent(v)) return 0;
  if (!v.isDouble()) throw EvaluationFormatError(std::string("not a number: ") + key.data());
  const double cut = std::trunc(v.toDouble());
  // Checked after the cut, so 2147483647.9 still passes as 2147483647. Both int limits are exact
  // as doubles.
  if (!std::isfinite(cut) || cut < double(std::numeric_limits<int>::min()) ||
      cut > double(std::numeric_limits<int>::max()))
    throw EvaluationFormatError(std::string("score out of range: ") + key.data());
  return static_cast<int>(cut);
}

QJsonArray listOf(const QJsonObject& json, QLatin1String key) {
  const QJsonValue v = json.value(key);
  if (absent(v)) return {};
  if (!v.isArray()) throw EvaluationFormatError(std::string("not a list: ") + key.data());
  return v.toArray();
}

QStringList textsOf(const QJsonObject& json, QLatin1String key) {
  QStringList out;
  // Items that are not texts are skipped, though a value that is no list at all throws.
  for (const QJsonValue& item : listOf(json, key))
    if (item.isString()) out << item.toString();
  return out;
}

// "YYYY-MM-DDTHH:MM:SS.mmmZ", as Qt::ISODateWithMs writes a UTC time, without Qt's formatter
// (the body of a long session holds hundreds of these).
struct IsoUtc {
  char16_t text[24];
  // The array has no terminating zero, so the length is given.
  QStringView view() const { return QStringView(text, 24); }
};

// Returns false, with out untouched, when the year does not fit in four digits, since every field
// has a fixed place.
bool formatIsoUtc(qint64 msecs, IsoUtc& out) {
  const qint64 dayMs = 86400000;
  qint64 days = msecs / dayMs, rest = msecs % dayMs;
  // Division cuts toward zero, so times before 1970 need a step down: -1 ms becomes day -1 with
  // 86399999 ms left, which is 23:59:59.999 on 1969-12-31.
  if (rest < 0) {
    rest += dayMs;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const qint64 z = days + 719468;
  // Days are now counted from 1 March of year 0, which puts a leap day at the end of its year. An
  // era is 400 years, or 146097 days; the adjustment rounds down for negative values.
  const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
  const qint64 doe = z - era * 146097;
  // Takes out the leap days before dividing, giving a year from 0 to 399. For 1970-01-01, z is
  // 719468, era 4, doe 135080 and yoe 369.
  const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. In the same example doy is 306 and mp 10, so the day is 1 and
  // the month January.
  const qint64 mp = (5 * doy + 2) / 153;
  const qint64 day = doy - (153 * mp + 2) / 5 + 1;
  const qint64 month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return false;
  // Fills from the right and pads with zeros, so 7 in two digits becomes 07. The value must not be
  // negative.
  const auto put = [&out](int at, qint64 value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) out.text[at + i] = char16_t(u'0' + value % 10);
  };
  put(0, year, 4);
  out.text[4] = u'-';
  put(5, month, 2);
  out.text[7] = u'-';
  put(8, day, 2);
  out.text[10] = u'T';
  put(11, rest / 3600000, 2);
  out.text[13] = u':';
  put(14, rest / 60000 % 60, 2);
  out.text[16] = u':';
  put(17, rest / 1000 % 60, 2);
  out.text[19] = u'.';
  put(20, rest % 1000, 3);
  out.text[23] = u'Z';
  return true;
}

// Falls back to Qt for years outside 0 to 9999 and for an invalid time, which comes out as an
// empty text.
void writeTime(answers::OrderedJsonWriter& w, QStringView key, const QDateTime& t) {
  IsoUtc iso;
  if (t.isValid() && formatIsoUtc(t.toMSecsSinceEpoch(), iso))
    w.string(key, iso.view());
  else
    w.string(key, t.toUTC().toString(Qt::ISODateWithMs));
}

}  // namespace

EvaluationDimension EvaluationDimension::fromJson(const QJsonObject& json) {
  EvaluationDimension d;
  d.name = textOr(json, QLatin1String("name"), d.name);
  d.score = scoreOf(json, QLatin1String("score"));
  d.status = textOr(json, QLatin1String("status"), d.status);
  d.evidenceCoverage = textOr(json, QLatin1String("evidenceCoverage"), d.evidenceCoverage);
  d.feedback = textOr(json, QLatin1String("feedback"), d.feedback);
  d.evidenceTimestamps = textsOf(json, QLatin1String("evidenceTimestamps"));
  return d;
}

EvaluationReport EvaluationReport::fromJson(const QJsonObject& json) {
  EvaluationReport r;
  r.performanceBand = textOr(json, QLatin1String("performanceBand"), r.performanceBand);
  r.overallScore = scoreOf(json, QLatin1String("overallScore"));
  r.summary = textOr(json, QLatin1String("summary"), r.summary);
  // An entry that is no object is skipped, but an object with a field of the wrong type throws and
  // so rejects the whole report.
  for (const QJsonValue& item : listOf(json, QLatin1String("dimensions")))
    if (item.isObject()) r.dimensions << EvaluationDimension::fromJson(item.toObject());
  r.strengths = textsOf(json, QLatin1String("strengths"));
  r.improvements = textsOf(json, QLatin1String("improvements"));
  r.missedOpportunities = textsOf(json, QLatin1String("missedOpportunities"));
  r.nextSteps = textsOf(json, QLatin1String("nextSteps"));
  r.limitations = textsOf(json, QLatin1String("limitations"));
  return r;
}

// Absent, empty or unparsable text, a root that is no object and a field of the wrong type all
// give no report.
std::optional<EvaluationReport> EvaluationReport::tryParse(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  try {
    return fromJson(doc.object());
  } catch (const EvaluationFormatError&) {
    return std::nullopt;
  }
}

int candidateNodeCount(const Session& session) {
  if (!session.transcript || !session.transcript->nodes) return 0;
  int count = 0;
  for (const SpeakerNode& node : *session.transcript->nodes)
    if (node.speaker == Speaker::candidate && node.text && !node.text->trimmed().isEmpty()) ++count;
  return count;
}

// Lines of blank text do not count, so 7 spoken lines and a blank one are not enough.
bool canEvaluate(const Session& session) { return session.id.has_value() && candidateNodeCount(session) >= 8; }

QByteArray buildEvaluationPayload(const Session& session, const QDateTime& now) {
  // A static empty list gives the reference something lasting to bind to, so neither case copies
  // the nodes.
  static const std::vector<SpeakerNode> kNone;
  const std::vector<SpeakerNode>& nodes =
      session.transcript && session.transcript->nodes ? *session.transcript->nodes : kNone;
  // Also stands in as the timestamp of lines that have none.
  const QDateTime start = session.startTime.value_or(now);

  // An estimate that spares regrowth: 100 lines of 50 units reserve 256 + 100 * 130 = 13256.
  qsizetype reserve = 256;
  for (const SpeakerNode& n : nodes) reserve += 80 + (n.text ? n.text->size() : 0);
  answers::OrderedJsonWriter w(reserve);
  w.beginObject();
  w.string(u"interviewType", nameOf(session.interviewType));
  w.string(u"captureMode", session.singleMicrophone ? u"single_mic" : u"dual_stream");
  w.string(u"resumeSummary", session.resumeSummary.value_or(QString()));
  w.string(u"jdSummary", session.jdSummary.value_or(QString()));
  writeTime(w, u"startTime", start);
  writeTime(w, u"endTime", session.endTime.value_or(now));
  w.beginArray(u"timeline");
  // markNewDiagrams' rule, without copying every line: a source is new the first time and
  // whenever it differs from the last one seen.
  const QString* lastDiagram = nullptr;
  for (const SpeakerNode& node : nodes) {
    bool newDiagram = false;
    if (node.diagramSource) {
      newDiagram = !lastDiagram || *lastDiagram != *node.diagramSource;
      // Points into the session, which stays unchanged during this call. Sources A, A, B, A count
      // as new, old, new, new.
      lastDiagram = &*node.diagramSource;
    }
    const QString text = node.text ? node.text->trimmed() : QString();
    // A line without text is kept when it brings a new diagram, and its text is then written as
    // empty.
    if (text.isEmpty() && !newDiagram) continue;
    w.beginObject();
    w.string(u"speaker", nameOf(node.speaker));
    writeTime(w, u"timestamp", node.timestamp.value_or(start));
    w.string(u"text", text);
    if (newDiagram) w.string(u"diagramSource", *node.diagramSource);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.text().toUtf8();
}
