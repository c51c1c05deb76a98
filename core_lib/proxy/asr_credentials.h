// Speech-recognition credentials minted by the backend for one live session: a provider key per
// channel and the id of the new session. Each call blocks the calling worker thread and throws
// ServiceError with the backend's message.
#pragma once

#include <string>

namespace core::proxy {

class BackendClient;

struct AsrCredential {
  std::string provider;  // "deepgram", "soniox" or "assemblyai"
  std::string key;
  std::string extra;  // the backend's own data, passed through unread
};

struct AsrSessionCredentials {
  std::string sessionId;
  AsrCredential mic;
  AsrCredential system;
};

struct AsrStreamCredential {
  std::string provider;
  std::string key;
  std::string sessionId;
};

// A minting request gives up after this long: a session start must not wait on a stuck backend.
inline constexpr int kMintTimeoutMs = 15'000;

// Keys for both channels of a session in the given language code (passed on as chosen).
AsrSessionCredentials mintAsrSession(const BackendClient& backend, const std::string& token,
                                     const std::string& language);
// One key for a single-stream session with the named provider.
AsrStreamCredential mintAsrCredential(const BackendClient& backend, const std::string& token,
                                      const std::string& provider);

}  // namespace core::proxy
