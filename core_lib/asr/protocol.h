// The three speech-recognition streaming protocols, as pure message builders and parsers, so the
// connection code is the same for every provider and each protocol can be tested on its own.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core::asr {

// Wire order of the provider enumeration: deepgram 0, soniox 1, assemblyAi 2.
enum class Provider : std::int32_t { deepgram = 0, soniox = 1, assemblyAi = 2 };

struct StreamConfig {
  Provider provider = Provider::deepgram;
  std::string key;                      // the minted provider key
  std::optional<std::string> language;  // absent: detect
  int sampleRate = 16000;
};

// One thing a provider told us.
struct Event {
  enum class Type { interim, final_, error, finished } type = Type::interim;
  std::string text;    // transcript for interim/final, message for error
  bool fatal = false;  // an error after which reconnecting cannot help (bad key)
};

class Protocol {
 public:
  virtual ~Protocol() = default;
  // The address to connect to (the base comes from the provider's setting).
  virtual QNetworkRequest request(const QUrl& base, const StreamConfig& cfg) const = 0;
  // Text messages sent once the socket is open, before any audio.
  virtual std::vector<QByteArray> openingMessages(const StreamConfig& cfg) const {
    (void)cfg;
    return {};
  }
  virtual QByteArray keepAlive() const = 0;  // a text message; empty: none
  // How the end of audio is announced: a text message, or an empty binary frame.
  virtual QByteArray endOfAudioText() const = 0;
  virtual bool endWithEmptyBinary() const { return false; }
  // Parses one text message from the provider; keeps whatever state the protocol needs.
  virtual std::vector<Event> parse(const QByteArray& message) = 0;
};

std::unique_ptr<Protocol> makeProtocol(Provider provider);

// The provider's streaming address: VANTRELLE_DEEPGRAM_URL, VANTRELLE_SONIOX_URL or
// VANTRELLE_ASSEMBLYAI_URL when set, else the provider's public address.
QUrl providerBaseUrl(Provider provider);

}  // namespace core::asr
