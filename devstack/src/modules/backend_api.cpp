/*
 * Answers the program's backend calls on the stack's shared HTTP server: account e-mails and their
 * links, transcript upload, session removal, evaluations and scheduled sessions. The sync,
 * evaluation and scheduling routes first turn the bearer token into a uid through the core backend
 * module, and use that uid to build the storage path. Evaluations and scheduled sessions live in
 * the document store as typed REST values, so toRest() and fromRest() convert on the way in and
 * out, while transcripts, link codes and the outbox are kept in members. No mail leaves the
 * process: a link is recorded in the outbox, and opening it acts on the account module.
 */
#include "backend_api.h"

#include <QRandomGenerator>

#include "modules/auth.h"
#include "modules/core_backend.h"
#include "modules/firestore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace devstack {

namespace {

// One text for each 401 of the routes that need a session, whether the token is unknown or the
// module that knows tokens is absent.
const QString kInvalidSession = QStringLiteral("Invalid or expired session");
// Limits the unpacked size, 33,554,432 bytes, not the size of the upload.
constexpr qsizetype kMaxTranscriptBytes = 32 * 1024 * 1024;

// Ids become document path segments: one segment each, never a path of their own.
bool safeId(const QString& id) {
  // "a/b" would add a segment and change which document is named, so a slash is refused, as are
  // the empty id and the two dot names.
  return !id.isEmpty() && id.size() <= 256 && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") &&
         id != QLatin1String("..");
}

// Unpacks in 16 KiB steps and returns nullopt for damaged, truncated or oversized input. An empty
// input fails too, since the stream never reaches its end.
std::optional<QByteArray> gunzip(const QByteArray& in) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip header and refuse a bare zlib
  // stream.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
  // next_in is not const in zlib's struct, though inflate() only reads from it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  zs.avail_in = static_cast<uInt>(in.size());
  QByteArray out;
  char chunk[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Leaves the loop with the error still in rc, so that inflateEnd() below runs before the
    // function returns.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    // avail_out is the unused room: with 384 left of 16384, 16000 bytes are appended.
    out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
    // Checked after every chunk, so a small upload that unpacks to a huge text stops at most one
    // chunk past the limit. A full chunk with no input left is not yet truncation, because zlib
    // may still hold output.
    if (out.size() > kMaxTranscriptBytes)
      rc = Z_MEM_ERROR;
    else if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
      rc = Z_DATA_ERROR;  // truncated
  }
  inflateEnd(&zs);
  // Only a stream that reached its end mark counts; what was unpacked before a failure is dropped.
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Wraps a plain JSON value in the document store's typed form, going down into lists and objects.
// timestampText applies to this value alone and is not passed on to nested ones.
QJsonObject toRest(const QJsonValue& v, bool timestampText = false) {
  switch (v.type()) {
    case QJsonValue::Bool:
      return {{"booleanValue", v.toBool()}};
    case QJsonValue::Double: {
      const double d = v.toDouble();
      // JSON has one number type, so whole numbers are told apart here: 45 becomes integerValue
      // "45", 45.5 a doubleValue. The bound lies just under 2^53, up to which a double holds every
      // whole number exactly.
      if (std::floor(d) == d && std::abs(d) < 9e15) return {{"integerValue", QString::number(qint64(d))}};
      return {{"doubleValue", d}};
    }
    case QJsonValue::String: {
      if (timestampText) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        // Stored in UTC: "2025-03-01T10:00:00+02:00" becomes "2025-03-01T08:00:00.000Z". Text that
        // is not a valid time falls through and is kept as a string.
        if (t.isValid()) return {{"timestampValue", t.toUTC().toString(Qt::ISODateWithMs)}};
      }
      return {{"stringValue", v.toString()}};
    }
    case QJsonValue::Array: {
      QJsonArray values;
      for (const QJsonValue& item : v.toArray()) values.append(toRest(item));
      return {{"arrayValue", QJsonObject{{"values", values}}}};
    }
    case QJsonValue::Object: {
      QJsonObject fields;
      const QJsonObject o = v.toObject();
      for (auto it = o.begin(); it != o.end(); ++it) fields[it.key()] = toRest(it.value());
      return {{"mapValue", QJsonObject{{"fields", fields}}}};
    }
    default:
      return {{"nullValue", QJsonValue::Null}};
  }
}

// The way back from toRest(), except that a time stamp comes out as its text. An object with none
// of the known keys gives null.
QJsonValue fromRest(const QJsonObject& v) {
  if (v.contains("stringValue")) return v.value("stringValue");
  if (v.contains("timestampValue")) return v.value("timestampValue");
  if (v.contains("booleanValue")) return v.value("booleanValue");
  // The integer travels as a string, so "45" is read back into the number 45.
  if (v.contains("integerValue")) return v.value("integerValue").toString().toDouble();
  if (v.contains("doubleValue")) return v.value("doubleValue");
  if (v.contains("arrayValue")) {
    QJsonArray out;
    // A missing "values" reads as an empty list, so an empty array may come without it.
    for (const QJsonValue& item : v.value("arrayValue").toObject().value("values").toArray())
      out.append(fromRest(item.toObject()));
    return out;
  }
  if (v.contains("mapValue")) {
    QJsonObject out;
    const QJsonObject fields = v.value("mapValue").toObject().value("fields").toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = fromRest(it.value().toObject());
    return out;
  }
  return QJsonValue::Null;
}

// Unwraps a document's top-level fields, which are a bare map without the mapValue wrapper that
// fromRest() expects.
QJsonObject plain(const QJsonObject& fields) {
  QJsonObject out;
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = fromRest(it.value().toObject());
  return out;
}

QJsonObject nowStamp() { return {{"timestampValue", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}}; }

// The editable keys of a scheduled session; state, source and the time stamps are the backend's.
QJsonObject scheduledFields(const QJsonObject& body) {
  // Used for both creating and changing, so neither can set the backend's own keys. Those are
  // skipped without an error.
  QJsonObject fields;
  for (auto it = body.begin(); it != body.end(); ++it) {
    const QString key = it.key();
    if (key == "id" || key == "state" || key == "source" || key == "updatedAt" || key == "createdAt" ||
        key == "sessionId")
      continue;
    // A posting is stored as its summary, as the real backend does after summarising it.
    if (key == QLatin1String("jdText")) {
      QString summary = it.value().toString().simplified();
      // The result is never longer than 400 characters: 1000 become 399 and the ellipsis, while
      // exactly 400 stay whole.
      if (summary.size() > 400) summary = summary.left(399) + QChar(0x2026);
      fields["jdSummary"] = toRest(summary);
      // jdText itself is not stored. Keys come in sorted order, jdSummary before jdText, so when a
      // body has both, the summary made here wins.
      continue;
    }
    fields[key] = toRest(it.value(), key == QLatin1String("startTime"));
  }
  return fields;
}

// A 204 answer carries no body, so the content type is cleared as well.
HttpResponse noContent() {
  HttpResponse r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

}  // namespace

bool BackendApiModule::isDisposableAddress(const QString& email) {
  static const QStringList domains = {"mailinator.com", "guerrillamail.com", "10minutemail.com",
                                      "yopmail.com",    "trashmail.com",     "tempmail.dev"};
  const QString domain = email.section(QLatin1Char('@'), -1).trimmed().toLower();
  return domains.contains(domain);
}

std::optional<QJsonArray> BackendApiModule::transcript(const QString& key) const {
  // Tested first so that a stored empty list can be told from no transcript at all.
  if (!transcripts_.contains(key)) return std::nullopt;
  return transcripts_.value(key);
}

namespace {

// "systemDesign" as the prose says it: "system design".
QString spokenType(const QString& type) {
  QString out;
  for (const QChar c : type) {
    if (c.isUpper()) out += QLatin1Char(' ');
    out += c.toLower();
  }
  return out;
}

}  // namespace

// Builds a repeatable report from counts and time stamps: the words of the answers are not judged,
// and the same payload gives the same text.
QString BackendApiModule::evaluationFor(const QJsonObject& payload) {
  QStringList answerTimes;  // the candidate's turns with text, in order
  int interviewerTurns = 0;
  int diagrams = 0;
  for (const QJsonValue& entry : payload.value("timeline").toArray()) {
    const QJsonObject e = entry.toObject();
    // Counted before the text check, so an entry with a diagram and no words still counts as a
    // diagram.
    if (e.contains("diagramSource")) ++diagrams;
    // Blank turns count for neither side, and turns of any other speaker are ignored below.
    if (e.value("text").toString().trimmed().isEmpty()) continue;
    if (e.value("speaker").toString() == QLatin1String("candidate"))
      answerTimes.append(e.value("timestamp").toString());
    else if (e.value("speaker").toString() == QLatin1String("interviewer"))
      ++interviewerTurns;
  }
  const auto candidateTurns = static_cast<int>(answerTimes.size());
  // Each answer adds 4 to a base of 40, and 13 answers reach the cap of 92. With the bands of the
  // next line, 3 answers (52) need improvement, 4 (56) are mixed and 9 (76) are strong.
  const int overall = std::min(92, 40 + 4 * candidateTurns);
  const QString band = overall >= 75 ? "strong" : overall >= 55 ? "mixed" : "needs_improvement";
  // Cited moments: `count` answers from position `from`, as far as there are.
  auto moments = [&](qsizetype from, qsizetype count) {
    // Positions past the end are left out, so with 2 answers moments(1, 2) gives just the second,
    // and with none the list is empty.
    QJsonArray out;
    for (qsizetype i = from; i < std::min(answerTimes.size(), from + count); ++i) out.append(answerTimes[i]);
    return out;
  };
  // Five-point scores around one level set by how much was answered.
  const int level = std::clamp(1 + candidateTurns / 4, 1, 5);
  // The delta shifts the shared level and the clamp keeps the score from 1 to 5. With 10 answers
  // the level is 1 + 10 / 4 = 3, so Communication gets 4 and Technical depth 2. Fewer than two
  // cited moments count as low coverage.
  auto dimension = [&](const QString& name, int delta, const QString& feedback, const QJsonArray& evidence) {
    return QJsonObject{{"name", name},         {"score", std::clamp(level + delta, 1, 5)},
                       {"status", "assessed"}, {"evidenceCoverage", evidence.size() >= 2 ? "sufficient" : "low"},
                       {"feedback", feedback}, {"evidenceTimestamps", evidence}};
  };
  // Kept at 0 when there are no answers, where moments() then finds nothing to cite. With 10
  // answers it is 9, so Problem solving starts from position 4.
  const qsizetype last = std::max<qsizetype>(0, answerTimes.size() - 1);
  QJsonArray dimensions{
      dimension("Communication", 1, "Clear and well paced. Pause before long answers to frame them.", moments(0, 3)),
      dimension("Structure", 0, "Requirements came before the design. Lead with the outcome, then the detail.",
                moments(1, 2)),
      dimension("Technical depth", -1,
                "The storage choice was named but not argued. Name the trade-offs you weighed. "
                "Size the hot path with a rough estimate.",
                moments(last, 1)),
      dimension("Problem solving", 0, "Broke the problem into parts early.", moments(last / 2, 2)),
      QJsonObject{{"name", "Collaboration"},
                  {"score", 0},
                  {"status", "not_assessed"},
                  {"evidenceCoverage", "missing"},
                  {"feedback", ""},
                  {"evidenceTimestamps", QJsonArray{}}},
  };
  // The larger of the two counts is the total, so the sentence cannot say that 7 of 5 questions
  // were answered.
  QString summary = QStringLiteral("You answered %1 of %2 questions in this %3 interview")
                        .arg(candidateTurns)
                        .arg(std::max(candidateTurns, interviewerTurns))
                        .arg(spokenType(payload.value("interviewType").toString("default")));
  if (diagrams > 0) summary += QStringLiteral(" and drew %1 diagram%2").arg(diagrams).arg(diagrams == 1 ? "" : "s");
  summary += QStringLiteral(".");
  // The service quotes its moments in the prose as raw time stamps, which the program leaves out.
  if (!answerTimes.isEmpty())
    summary += QStringLiteral(" Your clearest answer (at ") + answerTimes.front() +
               QStringLiteral(") set out the requirements first.");
  QJsonArray limitations{"Only the words were reviewed; diagrams and screenshots were not scored."};
  if (candidateTurns < 8) limitations.append("Few answers to judge from.");
  const QJsonObject report{
      {"performanceBand", band},
      {"overallScore", overall},
      {"summary", summary},
      {"dimensions", dimensions},
      {"strengths", QJsonArray{"Stayed calm under follow-up questions.", "Checked the requirements before designing."}},
      {"improvements", QJsonArray{"Quantify the impact of your work."}},
      {"missedOpportunities", QJsonArray{"Ask about the team's current challenges."}},
      {"nextSteps", QJsonArray{"Practise two stories in the situation-task-action-result form."}},
      {"limitations", limitations},
  };
  // Returned as text, not as an object, because it is stored as a stringValue and handed to the
  // client as a string.
  return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

// Searches from the newest mail back, so after a repeated request the latest link is returned. The
// type must match exactly, the address in any case; with no match the string is empty.
QString BackendApiModule::lastLink(const QString& type, const QString& email) const {
  for (auto it = sent_.crbegin(); it != sent_.crend(); ++it)
    if (it->type == type && it->email.compare(email, Qt::CaseInsensitive) == 0) return it->link;
  return {};
}

// Adds routes to the stack's shared server and does not listen itself. The handlers keep this and
// look up other modules through stack_, so both must outlive the server's last request.
void BackendApiModule::start(DevStack& stack) {
  stack_ = &stack;
  HttpServer& http = stack.http();

  // Empty when the token is unknown or there is no core backend module; the routes answer 401 for
  // both. The handlers hold copies of this lambda, since they run after start() has returned.
  auto uidOf = [this](const HttpRequest& r) -> std::optional<QString> {
    auto* core = stack_->module<CoreBackendModule>();
    if (!core) return std::nullopt;
    return core->uidForProxyToken(r.bearer());
  };
  // Looked up per request instead of once here, so the order in which modules start does not
  // matter. The result can be null, and callers check it.
  auto firestore = [this]() { return stack_->module<FirestoreModule>(); };

  http.route("POST", "/v1/auth/email", [this](const HttpRequest& r) {
    const QJsonObject body = r.json().object();
    const QString type = body.value("type").toString();
    QString email;
    if (type == QLatin1String("verify")) {
      auto* auth = stack_->module<AuthModule>();
      // Without an account module there are no claims, so the caller gets the same 401 as for a
      // bad token.
      const auto claims = auth ? auth->verifyIdToken(body.value("idToken").toString().toUtf8()) : std::nullopt;
      if (!claims)
        return HttpResponse::json(
            QJsonObject{{"error", "Sign in again to send the verification email."}, {"code", "invalid_token"}}, 401);
      // The address comes from the signed token, not from the body, so a verification mail goes
      // only to the account's own address.
      email = claims->email;
    } else if (type == QLatin1String("reset")) {
      email = body.value("email").toString().trimmed();
      if (!email.contains(QLatin1Char('@')))
        return HttpResponse::json(QJsonObject{{"error", "Enter a valid email address."}, {"code", "invalid_email"}},
                                  400);
    } else {
      return HttpResponse::json(QJsonObject{{"error", "Unknown email type."}, {"code", "invalid_type"}}, 400);
    }
    if (isDisposableAddress(email))
      return HttpResponse::json(
          QJsonObject{{"error", "Disposable email addresses are not allowed."}, {"code", "email_disposable"}}, 400);
    // 64 random bits in base 36 give at most 13 digits and lower-case letters, which need no
    // escaping in a link.
    const QString code = QString::number(QRandomGenerator::system()->generate64(), 36);
    // The code remembers its type and address, so the link has to carry neither for the action to
    // find the account.
    actions_.insert(code, {type, email});
    const QString mode =
        type == QLatin1String("verify") ? QStringLiteral("verifyEmail") : QStringLiteral("resetPassword");
    sent_.append({type, email, stack_->baseUrl() + "/auth/action?mode=" + mode + "&oobCode=" + code});
    return HttpResponse::json(QJsonObject{{"sent", true}});
  });

  // The links of the e-mails: a verification link verifies the address once; a reset link shows a
  // form that sets a new password.
  http.route("GET", "/auth/action", [this](const HttpRequest& r) {
    const auto it = actions_.constFind(r.query("oobCode"));
    auto* auth = stack_->module<AuthModule>();
    // The title is escaped but the body goes in as HTML, so a caller must escape any value it puts
    // there. Both are filled in by one arg() call, which leaves a "%1" inside the body alone.
    const auto page = [](const QString& title, const QString& body, int status = 200) {
      return HttpResponse::text(
          QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                         "<body><h1>%1</h1>%2</body></html>")
              .arg(title.toHtmlEscaped(), body)
              .toUtf8(),
          status, "text/html; charset=utf-8");
    };
    // Must come before the iterator is read. An unknown code and one already used look the same.
    if (it == actions_.constEnd() || !auth) return page("This link has expired", "<p>Ask for a new e-mail.</p>", 400);
    // A copy, because removing the code below would leave the iterator and what it points to
    // invalid.
    const Action action = *it;
    // The mode of the link and the type of the code must agree, so a reset code cannot verify an
    // address.
    if (r.query("mode") == QLatin1String("verifyEmail") && action.type == QLatin1String("verify")) {
      actions_.remove(r.query("oobCode"));
      auth->setEmailVerified(action.email, true);
      return page("Your email is verified", "<p>Return to Vantrelle and continue.</p>");
    }
    if (r.query("mode") == QLatin1String("resetPassword") && action.type == QLatin1String("reset")) {
      const QString password = r.query("newPassword");
      // First visit: shows the form and leaves the code in place. The form sends the code back as
      // a hidden field, together with the new password.
      if (password.isEmpty())
        return page("Choose a new password",
                    QStringLiteral("<form method=\"get\" action=\"/auth/action\"><input type=\"hidden\" name=\"mode\" "
                                   "value=\"resetPassword\"><input type=\"hidden\" name=\"oobCode\" value=\"%1\">"
                                   "<input type=\"password\" name=\"newPassword\"> <button>Save</button></form>")
                        .arg(r.query("oobCode").toHtmlEscaped()));
      // The code is still not used up here, so the person can go back and choose a longer
      // password.
      if (password.size() < 6) return page("Choose a new password", "<p>At least 6 characters.</p>", 400);
      actions_.remove(r.query("oobCode"));
      auth->setPassword(action.email, password);
      return page("Your password is changed", "<p>Return to Vantrelle and sign in.</p>");
    }
    return page("This link has expired", "<p>Ask for a new e-mail.</p>", 400);
  });

  // The dev stack's outbox, newest last, for a person trying the program without a mail server.
  http.route("GET", "/dev/mail", [this](const HttpRequest&) {
    QJsonArray mails;
    for (const SentEmail& m : sent_) mails.append(QJsonObject{{"type", m.type}, {"email", m.email}, {"link", m.link}});
    return HttpResponse::json(QJsonObject{{"mails", mails}});
  });

  http.route("POST", "/v1/sync/transcript", [this, uidOf](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString sessionId = r.query("sessionId");
    if (!safeId(sessionId)) return HttpResponse::error(400, "Missing or malformed sessionId.");
    // Matches the start only, so a content type with parameters after it is accepted.
    if (!r.header("content-type").startsWith("application/gzip"))
      return HttpResponse::error(415, "Send the transcript as gzip.");
    const auto text = gunzip(r.body);
    if (!text) return HttpResponse::error(400, "The transcript is not valid gzip or is too large.");
    const QJsonDocument doc = QJsonDocument::fromJson(*text);
    if (!doc.isArray()) return HttpResponse::error(400, "The transcript is not a JSON list.");
    // For uid u1 and session s1 this is "users/u1/sessions/s1/transcript.json", the form
    // transcript() takes and the session route below rebuilds. A second upload for the same
    // session replaces the first.
    const QString key = QStringLiteral("users/%1/sessions/%2/transcript.json").arg(*uid, sessionId);
    transcripts_.insert(key, doc.array());
    // The unpacked text is kept beside the parsed list, because parsing does not preserve its
    // exact bytes.
    transcriptTexts_.insert(key, *text);
    return HttpResponse::json(QJsonObject{{"key", key}});
  });

  http.route("DELETE", "/v1/sync/session", [this, uidOf, firestore](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString sessionId = r.query("sessionId");
    if (!safeId(sessionId)) return HttpResponse::error(400, "Missing or malformed sessionId.");
    if (auto* fs = firestore()) {
      // The evaluation is a document of its own under the session, and removing the session does
      // not take it along, so both are named.
      fs->removeDocument({"Users", *uid, "Sessions", sessionId, "Evaluations", "current"});
      fs->removeDocument({"Users", *uid, "Sessions", sessionId});
    }
    transcripts_.remove(QStringLiteral("users/%1/sessions/%2/transcript.json").arg(*uid, sessionId));
    // Whether anything was there is not looked at, so repeating the request gives 204 again.
    return noContent();
  });

  http.route("POST", "/v1/evaluation", [this, uidOf, firestore](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString sessionId = r.query("sessionId");
    if (!safeId(sessionId)) return HttpResponse::error(400, "Missing or malformed sessionId.");
    const QJsonDocument doc = r.json();
    if (!doc.isObject()) return HttpResponse::error(400, "The evaluation payload is not a JSON object.");
    // A missing timeline, or one that is not a list, reads as empty and gets the same 422.
    if (doc.object().value("timeline").toArray().isEmpty())
      return HttpResponse::error(422, "There is nothing to evaluate yet.");
    // Counted after the checks, so refused requests do not add to it.
    ++evaluations_;
    const QString result = evaluationFor(doc.object());
    // Storing is optional: without a document store the caller still gets the result. A new
    // evaluation takes the place of the old one, since the document is always "current".
    if (auto* fs = firestore())
      fs->putDocument({"Users", *uid, "Sessions", sessionId, "Evaluations", "current"},
                      QJsonObject{{"result", QJsonObject{{"stringValue", result}}}});
    return HttpResponse::json(QJsonObject{{"result", result}});
  });

  http.route("POST", "/v1/scheduled", [this, uidOf, firestore](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QJsonDocument doc = r.json();
    if (!doc.isObject()) return HttpResponse::error(400, "The scheduled session is not a JSON object.");
    auto* fs = firestore();
    // Unlike an evaluation, a scheduled session exists only in the store, so without one the
    // request fails.
    if (!fs) return HttpResponse::error(503, "No document store.");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject fields = scheduledFields(doc.object());
    // The backend's own fields are set after the client's have been filtered, so each new session
    // starts as planned.
    fields["state"] = QJsonObject{{"stringValue", "planned"}};
    const QString source = doc.object().value("source").toString();
    // Only "web" and "mcp" are taken over; a missing or different source becomes "desktop".
    fields["source"] = QJsonObject{{"stringValue", source == "web" || source == "mcp" ? source : "desktop"}};
    fields["createdAt"] = nowStamp();
    fields["updatedAt"] = nowStamp();
    fs->putDocument({"Users", *uid, "Scheduled", id}, fields);
    QJsonObject out = plain(fields);
    // The id is the document's name and not one of its fields, so it is added to the answer
    // separately.
    out["id"] = id;
    return HttpResponse::json(QJsonObject{{"scheduled", out}});
  });

  http.route("PATCH", "/v1/scheduled", [uidOf, firestore](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString id = r.query("id");
    if (!safeId(id)) return HttpResponse::error(400, "Missing or malformed id.");
    const QJsonDocument doc = r.json();
    if (!doc.isObject()) return HttpResponse::error(400, "The scheduled session is not a JSON object.");
    auto* fs = firestore();
    const QStringList path{"Users", *uid, "Scheduled", id};
    // No store and no such document both end in the 404 below. The path starts with the caller's
    // uid, so another user's session is not found either.
    auto existing = fs ? fs->documentFields(path) : std::nullopt;
    if (!existing) return HttpResponse::error(404, "Scheduled session not found.");
    const QJsonObject changes = scheduledFields(doc.object());
    // Keys the body leaves out keep their stored values, along with state, source and createdAt. A
    // null is stored as a null value and does not remove the field.
    for (auto it = changes.begin(); it != changes.end(); ++it) (*existing)[it.key()] = it.value();
    (*existing)["updatedAt"] = nowStamp();
    fs->putDocument(path, *existing);
    QJsonObject out = plain(*existing);
    out["id"] = id;
    return HttpResponse::json(QJsonObject{{"scheduled", out}});
  });

  http.route("DELETE", "/v1/scheduled", [uidOf, firestore](const HttpRequest& r) {
    const auto uid = uidOf(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString id = r.query("id");
    if (!safeId(id)) return HttpResponse::error(400, "Missing or malformed id.");
    auto* fs = firestore();
    // Here a missing document is an error, so a second delete answers 404, unlike the session
    // route above.
    if (!fs || !fs->removeDocument({"Users", *uid, "Scheduled", id}))
      return HttpResponse::error(404, "Scheduled session not found.");
    return noContent();
  });
}

DEVSTACK_MODULE(BackendApiModule);

}  // namespace devstack
