// One item the keychain library stored, read straight from the Secret Service. Kept apart from
// Qt's headers: the Secret Service's headers use names Qt defines as macros.
#pragma once

#include <string>

namespace cloud::detail {

struct SecretServiceRead {
  enum class Outcome { found, notFound, failed };
  Outcome outcome = Outcome::failed;
  std::string secret;  // when found
};

// The text secret the keychain library keeps for `key` of `service`. Blocks until the Secret
// Service answers (an unlock prompt included), so it belongs on a worker thread; it uses a
// connection of its own, never the shared one the keychain library's jobs use.
SecretServiceRead readKeychainText(const std::string& service, const std::string& key);

}  // namespace cloud::detail
