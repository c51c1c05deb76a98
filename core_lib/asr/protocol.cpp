/*
 * Hides three speech services' wire formats behind one interface, so the rest of the program sees
 * only Events. For a provider, makeProtocol gives the translator and providerBaseUrl the address;
 * request turns that address and the StreamConfig into a connection request, and parse turns each
 * incoming message into zero or more Events. Bad JSON and service errors come out as error events
 * in that same list. The Soniox translator carries the turn's text from one message to the next,
 * so an object belongs to a single stream and must see its messages in order.
 */
#include "asr/protocol.h"

#include <build_config.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace core::asr {
namespace {

// On bad input the error is already in out and the caller goes on with an empty object. Its
// lookups then give empty strings, false and empty arrays, so no caller needs a check of its own.
QJsonObject parseObject(const QByteArray& message, std::vector<Event>& out) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(message, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    out.push_back({Event::Type::error, "The speech service sent an unreadable message.", false});
    return {};
  }
  return doc.object();
}

bool isAuthFailure(int code) { return code == 401 || code == 403; }

// The first readable text of these, else the general message: an error is never shown blank.
std::string errorText(std::initializer_list<QJsonValue> candidates) {
  // toString gives an empty string for a missing or non-string value, so such candidates are
  // passed over. The order of the list is the order of preference.
  for (const QJsonValue& v : candidates)
    if (const QString t = v.toString().trimmed(); !t.isEmpty()) return t.toStdString();
  return "Speech service error";
}

// Settings travel in the query string, and each message yields at most one event, with nothing
// kept between messages.
class Deepgram final : public Protocol {
 public:
  QNetworkRequest request(const QUrl& base, const StreamConfig& cfg) const override {
    QUrl url = base;
    QUrlQuery q;
    q.addQueryItem("encoding", "linear16");
    q.addQueryItem("sample_rate", QString::number(cfg.sampleRate));
    q.addQueryItem("channels", "1");
    q.addQueryItem("interim_results", "true");
    q.addQueryItem("punctuate", "true");
    if (cfg.language)
      q.addQueryItem("language", QString::fromStdString(*cfg.language));
    else
      q.addQueryItem("detect_language", "true");
    // setQuery replaces the whole query, so parameters already present in the base address are
    // lost.
    url.setQuery(q);
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", "Token " + QByteArray::fromStdString(cfg.key));
    return req;
  }
  QByteArray keepAlive() const override { return R"({"type":"KeepAlive"})"; }
  QByteArray endOfAudioText() const override { return R"({"type":"CloseStream"})"; }
  std::vector<Event> parse(const QByteArray& message) override {
    std::vector<Event> out;
    const QJsonObject o = parseObject(message, out);
    const QString type = o.value("type").toString();
    if (type == "Results") {
      // A missing step gives an undefined value, and QJsonArray::at does the same past the end, so
      // a message without alternatives ends as empty text and makes no event.
      const QString text = o.value("channel")
                               .toObject()
                               .value("alternatives")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("transcript")
                               .toString()
                               .trimmed();
      if (!text.isEmpty())
        out.push_back(
            {o.value("is_final").toBool() ? Event::Type::final_ : Event::Type::interim, text.toStdString(), false});
    } else if (type == "Error" || o.contains("err_code")) {
      out.push_back({Event::Type::error, errorText({o.value("description"), o.value("err_msg")}), false});
    }
    return out;
  }
};

// Settings go in the opening message instead of the address, and the end of audio is an empty
// binary message instead of text.
class Soniox final : public Protocol {
 public:
  QNetworkRequest request(const QUrl& base, const StreamConfig& cfg) const override {
    QNetworkRequest req(base);
    req.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(cfg.key));
    return req;
  }
  std::vector<QByteArray> openingMessages(const StreamConfig& cfg) const override {
    QJsonObject config{{"model", "stt-rt-v4"},
                       {"audio_format", "pcm_s16le"},
                       {"sample_rate", cfg.sampleRate},
                       {"num_channels", 1},
                       {"enable_endpoint_detection", true}};
    if (cfg.language) config["language_hints"] = QJsonArray{QString::fromStdString(*cfg.language)};
    return {QJsonDocument(config).toJson(QJsonDocument::Compact)};
  }
  QByteArray keepAlive() const override { return R"({"type":"keepalive"})"; }
  QByteArray endOfAudioText() const override { return {}; }
  bool endWithEmptyBinary() const override { return true; }
  std::vector<Event> parse(const QByteArray& message) override {
    std::vector<Event> out;
    const QJsonObject o = parseObject(message, out);
    // An error ends the parse before any token is read, and the text gathered so far stays in
    // final_.
    if (o.contains("error_code")) {
      const int code = o.value("error_code").toInt();
      out.push_back({Event::Type::error, errorText({o.value("error_message")}), isAuthFailure(code)});
      return out;
    }
    // Final tokens arrive once; non-final ones are a guess that the next message replaces.
    std::string pending;
    // The "<end>" token marks the end of a turn. It is kept out of the text, and only its final
    // form counts.
    bool endpoint = false;
    for (const QJsonValue& v : o.value("tokens").toArray()) {
      const QJsonObject t = v.toObject();
      const std::string text = t.value("text").toString().toStdString();
      if (text == "<end>") {
        if (t.value("is_final").toBool()) endpoint = true;
        continue;
      }
      if (t.value("is_final").toBool())
        final_ += text;
      else
        pending += text;
    }
    auto trimmed = [](std::string s) {
      const auto b = s.find_first_not_of(" \t\n");
      if (b == std::string::npos) return std::string();
      return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
    };
    // With "Hello " held in final_, a message of final "there", final "<end>" and non-final " and"
    // gives the final "Hello there", then the interim "and" for the next turn.
    if (endpoint) {
      const std::string text = trimmed(final_);
      final_.clear();
      if (!text.empty()) out.push_back({Event::Type::final_, text, false});
      if (!trimmed(pending).empty()) out.push_back({Event::Type::interim, trimmed(pending), false});
    } else {
      const std::string guess = trimmed(final_ + pending);
      if (!guess.empty()) out.push_back({Event::Type::interim, guess, false});
    }
    // Text still held is sent as a final before the finished event, or the last words of a stream
    // cut off without an endpoint would stay an interim.
    if (o.value("finished").toBool()) {
      const std::string rest = trimmed(final_);
      final_.clear();
      if (!rest.empty()) out.push_back({Event::Type::final_, rest, false});
      out.push_back({Event::Type::finished, {}, false});
    }
    return out;
  }

 private:
  std::string final_;  // final tokens of the turn in progress
};

class AssemblyAi final : public Protocol {
 public:
  QNetworkRequest request(const QUrl& base, const StreamConfig& cfg) const override {
    QUrl url = base;
    QUrlQuery q;
    q.addQueryItem("sample_rate", QString::number(cfg.sampleRate));
    q.addQueryItem("encoding", "pcm_s16le");
    q.addQueryItem("format_turns", "true");
    url.setQuery(q);
    QNetworkRequest req(url);
    // The minted key is a temporary streaming token, sent in the header rather than the address.
    req.setRawHeader("Authorization", QByteArray::fromStdString(cfg.key));
    return req;
  }
  QByteArray keepAlive() const override { return {}; }
  QByteArray endOfAudioText() const override { return R"({"type":"Terminate"})"; }
  std::vector<Event> parse(const QByteArray& message) override {
    std::vector<Event> out;
    const QJsonObject o = parseObject(message, out);
    const QString type = o.value("type").toString();
    if (type == "Turn") {
      const QString text = o.value("transcript").toString().trimmed();
      // A missing turn_is_formatted counts as true, so an end of turn without that field still
      // comes out as final.
      const bool done = o.value("end_of_turn").toBool();
      // With formatting on, the unformatted end-of-turn message is followed by a formatted one.
      if (done && !o.value("turn_is_formatted").toBool(true)) return out;
      if (!text.isEmpty())
        out.push_back({done ? Event::Type::final_ : Event::Type::interim, text.toStdString(), false});
    } else if (type == "Termination") {
      out.push_back({Event::Type::finished, {}, false});
    } else if (o.contains("error")) {
      out.push_back({Event::Type::error, errorText({o.value("error")}), false});
    }
    return out;
  }
};

}  // namespace

// A provider without its own case ends up as Deepgram, and providerBaseUrl falls back the same
// way; a new provider has to be added to both.
std::unique_ptr<Protocol> makeProtocol(Provider provider) {
  switch (provider) {
    case Provider::soniox:
      return std::make_unique<Soniox>();
    case Provider::assemblyAi:
      return std::make_unique<AssemblyAi>();
    case Provider::deepgram:
      break;
  }
  return std::make_unique<Deepgram>();
}

QUrl providerBaseUrl(Provider provider) {
  const char* var = "VANTRELLE_DEEPGRAM_URL";
  const char* fallback = "wss://api.deepgram.com/v1/listen";
  if (provider == Provider::soniox) {
    var = "VANTRELLE_SONIOX_URL";
    fallback = "wss://stt-rt.soniox.com/transcribe-websocket";
  } else if (provider == Provider::assemblyAi) {
    var = "VANTRELLE_ASSEMBLYAI_URL";
    fallback = "wss://streaming.assemblyai.com/v3/ws";
  }
  // The override replaces the whole address, path included; an empty one means the built-in
  // address is used.
  const std::string env = build_config::serviceOverride(var);
  return QUrl(QString::fromStdString(env.empty() ? std::string(fallback) : env));
}

}  // namespace core::asr
