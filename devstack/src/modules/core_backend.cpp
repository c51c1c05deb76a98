/*
 * Answers HTTP requests from in-memory state and fixed texts, so a client can run without a real
 * backend. A client first exchanges an ID token for a proxy token; the other routes, except the
 * update check, turn that token back into a uid and answer 401 when that fails. start() builds
 * small shared lambdas for authorising, storing uploads and minting keys, then copies them into
 * the route handlers. Answer streams outlive their handler: a timer sends one piece per tick, and
 * an end step keeps the module's stream counters right. Sessions, uploads and feedback live in
 * members, so they are gone when the module is destroyed.
 */
#include "core_backend.h"
#include "auth.h"
#include "speech.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace devstack {
namespace {

// One hour, 3,600,000 ms, counted from issue; using a token does not extend it.
constexpr qint64 kSessionLifetimeMs = 60ll * 60 * 1000;
// Compared with QString::size(), so it counts UTF-16 units rather than bytes; a text of exactly
// 100,000 is accepted.
constexpr int kMaxSummaryChars = 100'000;
const QString kInvalidSession = QStringLiteral("Invalid or expired session");

// Builds one server-sent event, which the blank line ends. Line breaks inside the piece become \n
// escapes in the compact JSON, so they cannot end the event early.
QByteArray chunkEvent(const QString& piece) {
  QJsonObject delta{{"content", piece}};
  QJsonObject choice{{"index", 0}, {"delta", delta}};
  QJsonObject event{{"object", "chat.completion.chunk"}, {"choices", QJsonArray{choice}}};
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// Pieces of two or three words with their whitespace, as a language model streams them.
QStringList pieces(const QString& text) {
  QStringList out;
  // Each match is a word plus the whitespace after it, so joining the pieces gives back the text
  // exactly, including line breaks in code blocks.
  static const QRegularExpression word(QStringLiteral("\\S+\\s*"));
  QString current;
  int words = 0;
  auto it = word.globalMatch(text);
  // The pattern starts at a non-space, so leading whitespace has to be put into the first piece by
  // hand. Empty or blank text gives -1 here and an empty list in the end.
  const int lead = text.indexOf(QRegularExpression(QStringLiteral("\\S")));
  if (lead > 0) current = text.left(lead);
  while (it.hasNext()) {
    current += it.next().captured();
    // The limit alternates with the number of pieces already made: two words when it is even,
    // three when it is odd. "a b c d e f" becomes "a b ", "c d e " and "f".
    if (++words >= 2 + (out.size() % 2)) {
      out << current;
      current.clear();
      words = 0;
    }
  }
  // One or two words may be left over when the text ends before the limit is reached.
  if (!current.isEmpty()) out << current;
  return out;
}

// The path's segments after a prefix, each percent-decoded; empty when the path does not match.
QStringList segmentsAfter(const HttpRequest& r, const QString& prefix) {
  // The path is split while still encoded, so an encoded slash does not count as a separator:
  // "a%2Fb" stays one segment and is decoded to "a/b" afterwards.
  const QString raw = r.url.path(QUrl::FullyEncoded);
  if (!raw.startsWith(prefix)) return {};
  // Empty parts are kept: a path equal to the prefix gives one empty segment, and only a path that
  // does not match gives an empty list.
  QStringList parts = raw.mid(prefix.size()).split(QLatin1Char('/'));
  for (QString& p : parts) p = QUrl::fromPercentEncoding(p.toUtf8());
  return parts;
}

// Works on decoded segments. Upload keys use '/' between levels, so a name that holds one would
// add a level to the key.
bool safeSegment(const QString& s) { return !s.isEmpty() && s != "." && s != ".." && !s.contains(QLatin1Char('/')); }

// Matches exactly, including case. It checks both the environment settings and the name a client
// sends to the credential route.
std::optional<SpeechModule::Provider> providerNamed(const QString& name) {
  if (name == QLatin1String("deepgram")) return SpeechModule::Provider::deepgram;
  if (name == QLatin1String("soniox")) return SpeechModule::Provider::soniox;
  if (name == QLatin1String("assemblyai")) return SpeechModule::Provider::assemblyAi;
  return std::nullopt;
}

// The channel's provider from the environment; an unknown name keeps the default, with a warning.
QString providerSetting(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  // A variable set to nothing counts as unset, so there is no warning.
  if (value.isEmpty()) return fallback;
  if (providerNamed(value)) return value;
  qWarning("devstack: %s=%s is not deepgram, soniox or assemblyai; using %s", variable, qPrintable(value),
           qPrintable(fallback));
  return fallback;
}

// Trims the ends and turns each run of whitespace, line breaks included, into one space.
QString collapse(const QString& text) { return text.simplified(); }

QString summaryOf(const QString& kind, const QString& text) {
  const QString flat = collapse(text);
  // The lookbehind leaves the punctuation on its sentence and consumes only the whitespace after
  // it.
  static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?])\\s+"));
  const QStringList sentences = flat.split(sentenceEnd, Qt::SkipEmptyParts);
  QString body;
  for (const QString& s : sentences) {
    // Takes whole sentences from the start and stops at the first that does not fit; later,
    // shorter ones are not tried. With lengths 200, 150 and 100 the first two are joined into 351
    // characters and the third is dropped.
    if (body.size() + s.size() > 420) break;
    body += (body.isEmpty() ? QString() : QStringLiteral(" ")) + s;
  }
  // Reached when the first sentence alone is over 420 characters, so the text is cut there, even
  // inside a word.
  if (body.isEmpty()) body = flat.left(420);
  if (kind == QLatin1String("resume")) return QStringLiteral("Candidate profile: ") + body;
  if (kind == QLatin1String("job description")) return QStringLiteral("Role overview: ") + body;
  return body;
}

}  // namespace

// Unknown and expired tokens give the same empty result. An expired entry stays in the table,
// since this lookup changes nothing.
std::optional<QString> CoreBackendModule::uidForProxyToken(const QByteArray& token) const {
  auto it = sessions_.constFind(token);
  if (it == sessions_.constEnd() || it->expiresAtMs < QDateTime::currentMSecsSinceEpoch()) return std::nullopt;
  return it->uid;
}

QString CoreBackendModule::issueProxyToken(const QString& uid) {
  // 24 random bytes become 48 hex digits, so a token has 52 characters with its prefix. It is
  // plain ASCII, which lets it pass between QString and QByteArray without loss.
  QByteArray raw(24, Qt::Uninitialized);
  QRandomGenerator::system()->generate(raw.begin(), raw.end());
  const QByteArray token = "vps_" + raw.toHex();
  sessions_.insert(token, ProxySession{uid, QDateTime::currentMSecsSinceEpoch() + kSessionLifetimeMs});
  return QString::fromLatin1(token);
}

std::optional<QByteArray> CoreBackendModule::upload(const QString& key) const {
  auto it = uploads_.constFind(key);
  // An absent key gives no value. The upload routes refuse empty bodies, so a stored value has
  // content.
  if (it == uploads_.constEnd()) return std::nullopt;
  return *it;
}

// The order of the tests decides when several match: screen extraction comes first, then design,
// then the keywords. "Introduce your design" therefore gets the design answer, not the
// introduction.
QString CoreBackendModule::scriptedAnswer(const QJsonObject& request, const QString& model) {
  if (request.value("kind").toString() == QLatin1String("screenExtract") || model == QLatin1String("mistral"))
    return QStringLiteral(
        "Given an array of integers nums and an integer target, return indices of the two numbers such that they add "
        "up to target.\n"
        "def two_sum(nums, target):\n    pass");
  // Lowercased once, so the words searched for below must be written in lower case.
  const QString recent = request.value("recent").toString().toLower();
  // Any one of the three signs is enough. The last is a substring test, so "redesigned" counts
  // too.
  const bool design = request.value("isDesign").toBool() ||
                      request.value("interviewType").toString() == QLatin1String("systemDesign") ||
                      recent.contains(QLatin1String("design"));
  if (design)
    return QStringLiteral(
        "I would start with the read path, since it dominates. Clients hit a load balancer, which spreads requests "
        "over stateless API "
        "servers. Reads go to a cache first and fall back to the primary database; writes go to the database and "
        "publish an event so "
        "that workers can update search and notifications.\n\n"
        "```mermaid\n"
        "flowchart LR\n"
        "  Client[Client] --> LB[Load balancer]\n"
        "  LB --> API[API servers]\n"
        "  API --> Cache[(Cache)]\n"
        "  API --> DB[(Primary database)]\n"
        "  API --> Queue[Event queue]\n"
        "  Queue --> Workers[Workers]\n"
        "```\n\n"
        "To scale, I would shard the database by user id and add read replicas behind the cache.");
  if (recent.contains(QLatin1String("yourself")) || recent.contains(QLatin1String("introduce")))
    return QStringLiteral(
        "I'm a software engineer with six years of experience building backend services. Most recently I led the move "
        "of our payments "
        "platform to an event-driven design, which cut checkout latency by a third. I enjoy turning vague problems "
        "into simple systems.");
  if (recent.contains(QLatin1String("conflict")) || recent.contains(QLatin1String("disagree")))
    return QStringLiteral(
        "In my last team, a colleague and I disagreed about rewriting a legacy service. I suggested we each write down "
        "the risks, and we "
        "agreed on a staged migration behind a feature flag. It shipped on time and we kept the old path as a "
        "fallback.");
  if (recent.contains(QLatin1String("reverse")) || recent.contains(QLatin1String("linked list")))
    return QStringLiteral(
        "Walk the list once, keeping the previous node. For each node, save next, point it back at previous, then "
        "advance.\n\n"
        "```python\n"
        "def reverse(head):\n"
        "    prev = None\n"
        "    while head:\n"
        "        head.next, prev, head = prev, head, head.next\n"
        "    return prev\n"
        "```\n\n"
        "That is O(n) time and O(1) extra space.");
  return QStringLiteral(
      "That's a good question. I would first clarify the goal and the constraints, then walk through a concrete "
      "example before "
      "committing to an approach, and finally check the edge cases out loud.");
}

QJsonObject CoreBackendModule::updateOffer(bool required) {
  return QJsonObject{{"version", required ? "2.0.0" : "1.1.0"},
                     {"notes", required ? "" : "Faster answers and a clearer transcript."},
                     {"url", "https://vantrelle.test/download"},
                     {"sizeBytes", 48000000},
                     {"required", required}};
}

void CoreBackendModule::start(DevStack& stack) {
  // The module and its stream callbacks share this flag, so it can still be read after the
  // destructor has set it to false.
  auto alive = std::make_shared<bool>(true);
  alive_ = alive;
  HttpServer& http = stack.http();
  // By default the session exchange trusts the ID tokens of the account stand-in of the same stack.
  if (!verifier_) {
    // The account module is looked up at each exchange rather than now. Without that module, or
    // with a token it does not accept, the result is empty and the exchange answers 401.
    verifier_ = [&stack](const QByteArray& idToken) -> std::optional<QString> {
      if (auto* auth = stack.module<AuthModule>())
        if (auto claims = auth->verifyIdToken(idToken)) return claims->uid;
      return std::nullopt;
    };
  }

  // Gives the uid, not just yes or no: the upload routes build their keys from it, while the
  // others only test that it is there.
  auto authorise = [this](const HttpRequest& r) -> std::optional<QString> { return uidForProxyToken(r.bearer()); };

  http.route("POST", "/v1/proxy/session", [this](const HttpRequest& r) {
    // A body that is not JSON, or lacks the field, ends up as an empty string and is refused
    // without calling the verifier.
    const QByteArray idToken = r.json().object().value("idToken").toString().toUtf8();
    const std::optional<QString> uid = (verifier_ && !idToken.isEmpty()) ? verifier_(idToken) : std::nullopt;
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QString token = issueProxyToken(*uid);
    // The expiry is read back from the stored session, so the client is told the same moment that
    // uidForProxyToken checks against.
    return HttpResponse::json(
        QJsonObject{{"token", token}, {"expiresAt", sessions_.value(token.toLatin1()).expiresAtMs}});
  });

  http.routeStream("POST", "/v1/llm/stream", [this, authorise, alive](const HttpRequest& r, const auto& startResponse) {
    // A streaming route returns no response object, so a refusal opens its own response with the
    // error status. It must come before the 200 stream is started below.
    auto reject = [&](int status, const QString& message) {
      StreamResponder* out = startResponse(status, "application/json");
      out->write(QJsonDocument(QJsonObject{{"error", message}}).toJson(QJsonDocument::Compact));
      out->finish();
    };
    if (!authorise(r)) return reject(401, kInvalidSession);
    const QJsonObject body = r.json().object();
    if (!body.value("request").isObject())
      return reject(400, QStringLiteral("The request body has no \"request\" object."));
    // Keeps the whole body, including "model", not just its "request" object. Refused requests
    // never get here, so they change neither this nor the counters.
    lastAnswer_ = body;
    ++streamsStarted_;
    ++streamsOpen_;

    // One per stream, shared by the timer and close callbacks, which run after this handler has
    // returned.
    struct State {
      QStringList pieces;
      int next = 0;
      int failAfter = -1;
      QString failMessage;
      bool ended = false;
    };
    auto state = std::make_shared<State>();
    state->pieces = pieces(scriptedAnswer(body.value("request").toObject(), body.value("model").toString()));
    // Copied into this stream and then reset, so a planned failure hits one stream only. A refused
    // request does not use it up.
    state->failAfter = failAfter_;
    state->failMessage = failMessage_;
    failAfter_ = -1;

    StreamResponder* out = startResponse(200, "text/event-stream");
    // The responder owns the timer, so the timer is deleted with it. The interval is taken now; a
    // later setPieceDelayMs affects only new streams.
    auto* timer = new QTimer(out);
    timer->setInterval(pieceDelayMs_);
    // Balances the increment of streamsOpen_. The first call decides whether the stream counts as
    // cancelled and later calls do nothing. The flag is tested before any member is touched,
    // because the module may already be gone.
    auto end = [this, state, timer, alive](bool cancelled) {
      if (state->ended || !*alive) return;
      state->ended = true;
      timer->stop();
      --streamsOpen_;
      if (cancelled) ++streamsCancelled_;
    };
    QObject::connect(out, &StreamResponder::closed, timer, [end] { end(true); });
    QObject::connect(timer, &QTimer::timeout, out, [out, state, end] {
      if (state->ended) return;
      if (!out->isOpen()) return end(true);
      // Tested before sending, so 2 lets two pieces out and fails on the third tick, and 0 fails
      // at once. A value equal to the number of pieces puts the error in place of [DONE]; a larger
      // one has no effect.
      if (state->failAfter >= 0 && state->next >= state->failAfter) {
        // Status 200 has already been sent, so the failure can only be reported as an event inside
        // the stream.
        out->write("data: " +
                   QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", state->failMessage}}}})
                       .toJson(QJsonDocument::Compact) +
                   "\n\n");
        out->finish();
        return end(false);
      }
      // One piece per tick; returning leaves the timer running for the next.
      if (state->next < state->pieces.size()) {
        out->write(chunkEvent(state->pieces[state->next++]));
        return;
      }
      // Sent on the tick after the last piece, so three pieces at 25 ms finish after about 100 ms.
      out->write("data: [DONE]\n\n");
      out->finish();
      end(false);
    });
    // A line starting with a colon is a comment in an event stream, which clients ignore. It gives
    // them bytes before the first tick.
    out->write(": stream open\n\n");
    timer->start();
  });

  http.route("POST", "/v1/llm/summarize", [authorise](const HttpRequest& r) {
    if (!authorise(r)) return HttpResponse::error(401, kInvalidSession);
    const QJsonObject body = r.json().object();
    const QString text = body.value("text").toString();
    if (text.trimmed().isEmpty()) return HttpResponse::error(400, QStringLiteral("Nothing to summarize."));
    if (text.size() > kMaxSummaryChars) return HttpResponse::error(413, QStringLiteral("Text too long to summarize."));
    return HttpResponse::json(QJsonObject{{"summary", summaryOf(body.value("kind").toString(), text)}});
  });

  http.route("POST", "/v1/resume/tailor", [authorise](const HttpRequest& r) {
    if (!authorise(r)) return HttpResponse::error(401, kInvalidSession);
    const QJsonObject body = r.json().object();
    // Collapsing first makes a resume of only whitespace count as empty. The job description may
    // be empty, which just gives no skills.
    const QString resume = collapse(body.value("resumeText").toString());
    const QString job = collapse(body.value("jobDescription").toString());
    if (resume.isEmpty()) return HttpResponse::error(400, QStringLiteral("The resume text is empty."));
    QJsonArray skills;
    // Needs a letter and at least one more character, so "C++" and "C#" match but a lone "C" does
    // not.
    static const QRegularExpression words(QStringLiteral("[A-Za-z][A-Za-z+#]+"));
    auto it = words.globalMatch(job);
    // Takes the first six different capitalised words in order of appearance. "Senior C++ Engineer
    // with Python" gives Senior, C++, Engineer and Python.
    while (it.hasNext() && skills.size() < 6) {
      const QString w = it.next().captured();
      if (w.front().isUpper() && !skills.contains(w)) skills.append(w);
    }
    QJsonObject draft{
        {"summary", summaryOf(QStringLiteral("resume"), resume)}, {"skills", skills}, {"experience", QJsonArray{}}};
    return HttpResponse::json(QJsonObject{{"draft", draft}});
  });

  http.route("POST", "/v1/feedback", [this, authorise](const HttpRequest& r) {
    if (!authorise(r)) return HttpResponse::error(401, kInvalidSession);
    const QString message = r.json().object().value("message").toString();
    if (message.trimmed().isEmpty()) return HttpResponse::error(400, QStringLiteral("The feedback message is empty."));
    feedback_ << message;
    return HttpResponse::json(QJsonObject{{"ok", true}});
  });

  // Shared by both upload routes. {uid} and the numbered places in the pattern are filled from the
  // token and the path: for uid u7, the segments s1, images and 3.png give
  // users/u7/sessions/s1/images/3.png.
  auto store = [this, authorise](const HttpRequest& r, const QString& prefix, int segments, const QString& keyPattern) {
    const auto uid = authorise(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QStringList parts = segmentsAfter(r, prefix);
    if (parts.size() != segments || !std::all_of(parts.begin(), parts.end(), safeSegment))
      return HttpResponse::error(400, QStringLiteral("Malformed upload path."));
    if (r.body.isEmpty()) return HttpResponse::error(400, QStringLiteral("The upload is empty."));
    // The limit is 20,971,520 bytes, and a body of exactly that size is accepted.
    if (r.body.size() > 20 * 1024 * 1024) return HttpResponse::error(413, QStringLiteral("The upload is too large."));
    QString key = keyPattern;
    key.replace(QLatin1String("{uid}"), *uid);
    for (int i = 0; i < parts.size(); ++i) key.replace(QStringLiteral("{%1}").arg(i), parts[i]);
    // A second upload under the same key replaces the first.
    uploads_.insert(key, r.body);
    return HttpResponse::json(QJsonObject{{"key", key}});
  };
  http.route("PUT", "/v1/uploads/resumes/*", [store](const HttpRequest& r) {
    return store(r, QStringLiteral("/v1/uploads/resumes/"), 1, QStringLiteral("users/{uid}/resumes/{0}"));
  });
  http.route("DELETE", "/v1/uploads/resumes/*", [this, authorise](const HttpRequest& r) {
    const auto uid = authorise(r);
    if (!uid) return HttpResponse::error(401, kInvalidSession);
    const QStringList parts = segmentsAfter(r, QStringLiteral("/v1/uploads/resumes/"));
    if (parts.size() != 1 || !safeSegment(parts[0]))
      return HttpResponse::error(400, QStringLiteral("Malformed upload path."));
    // Must build the same key as the PUT route above. Both arguments are filled in one pass, so a
    // "%1" in the file name is left as it is. Removing an absent key does nothing, so the answer
    // is 204 either way.
    uploads_.remove(QStringLiteral("users/%1/resumes/%2").arg(*uid, parts[0]));
    HttpResponse done;
    done.status = 204;
    return done;
  });
  http.route("PUT", "/v1/uploads/sessions/*", [store](const HttpRequest& r) {
    // The wildcard lets other shapes through, so the path is checked here, ahead of the token
    // check in store. The middle segment is a fixed word, which is why the key pattern skips {1}.
    const QStringList parts = segmentsAfter(r, QStringLiteral("/v1/uploads/sessions/"));
    if (parts.size() != 3 || parts[1] != QLatin1String("images"))
      return HttpResponse::error(404, QStringLiteral("No such upload path."));
    return store(r, QStringLiteral("/v1/uploads/sessions/"), 3, QStringLiteral("users/{uid}/sessions/{0}/images/{2}"));
  });

  // The current member value is the fallback, so an unset or unknown name leaves the default from
  // the class in place.
  systemProvider_ = providerSetting("VANTRELLE_DEVSTACK_ASR_SYSTEM_PROVIDER", systemProvider_);
  micProvider_ = providerSetting("VANTRELLE_DEVSTACK_ASR_MIC_PROVIDER", micProvider_);
  // Keys come from the speech stand-in, so only its servers of the named provider accept them.
  auto mintKey = [&stack](const QString& provider) -> std::optional<QString> {
    // Looked up for each request; without a speech module the callers answer 503.
    auto* speech = stack.module<SpeechModule>();
    const auto p = providerNamed(provider);
    if (!speech || !p) return std::nullopt;
    return speech->issueKey(*p);
  };
  auto newSessionId = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
  const QString noSpeech = QStringLiteral("Speech recognition is not available.");

  http.route("POST", "/v1/asr/session", [this, authorise, mintKey, newSessionId, noSpeech](const HttpRequest& r) {
    if (!authorise(r)) return HttpResponse::error(401, kInvalidSession);
    const QJsonObject body = r.json().object();
    // Only the presence of a string is checked; the language does not affect the reply.
    if (!body.value("language").isString())
      return HttpResponse::error(400, QStringLiteral("The request has no \"language\"."));
    const auto micKey = mintKey(micProvider_);
    const auto systemKey = mintKey(systemProvider_);
    // A session needs both channels, so one missing key refuses the whole request.
    if (!micKey || !systemKey) return HttpResponse::error(503, noSpeech);
    return HttpResponse::json(
        QJsonObject{{"sessionId", newSessionId()},
                    {"mic", QJsonObject{{"provider", micProvider_}, {"key", *micKey}, {"extra", "mic"}}},
                    {"system", QJsonObject{{"provider", systemProvider_}, {"key", *systemKey}, {"extra", "system"}}}});
  });

  http.route("POST", "/v1/asr/credential", [authorise, mintKey, newSessionId, noSpeech](const HttpRequest& r) {
    if (!authorise(r)) return HttpResponse::error(401, kInvalidSession);
    const QString provider = r.json().object().value("provider").toString();
    // Checked before minting, so a wrong name gives 400 and a missing speech module gives 503.
    if (!providerNamed(provider)) return HttpResponse::error(400, QStringLiteral("Unknown speech provider."));
    const auto key = mintKey(provider);
    if (!key) return HttpResponse::error(503, noSpeech);
    return HttpResponse::json(QJsonObject{{"provider", provider}, {"key", *key}, {"sessionId", newSessionId()}});
  });

  // "optional" or "required" offers a ready-made newer version; JSON text offers that one.
  if (const QString offer = qEnvironmentVariable("VANTRELLE_DEVSTACK_UPDATE"); !offer.isEmpty()) {
    // Replaces an offer set through setUpdate before start. Text that is neither of the two words
    // nor a JSON object leaves the earlier offer, or none, in place.
    if (offer == QLatin1String("optional") || offer == QLatin1String("required"))
      update_ = updateOffer(offer == QLatin1String("required"));
    else if (const QJsonDocument doc = QJsonDocument::fromJson(offer.toUtf8()); doc.isObject())
      update_ = doc.object();
  }

  http.route("GET", "/v1/update", [this](const HttpRequest& r) {
    // Versions are compared for equality, not order: with 1.1.0 on offer, a client at 1.1.0 gets
    // 204, while 1.0.0 and 2.0.0 both get the offer. No token is needed.
    if (!update_ || update_->value("version").toString() == r.query(QStringLiteral("version"))) {
      HttpResponse current;
      current.status = 204;
      return current;
    }
    return HttpResponse::json(*update_);
  });

  stack.setEnv(QStringLiteral("VANTRELLE_BACKEND_URL"), stack.baseUrl());
  stack.setAddress(QStringLiteral("backend"), stack.baseUrl());
}

DEVSTACK_MODULE(CoreBackendModule);

}  // namespace devstack
