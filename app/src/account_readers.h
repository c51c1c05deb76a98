// How a service reads the signed-in account. Each reader is asked at the moment of use, never
// copied into the service at its start: a token exchanged later (or cleared at sign-out) is the
// one a request carries, and an operation that must not follow a sign-in meanwhile reads both
// once and keeps what it read. A service table holds one of these; tests put their own readers in.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace engine {
class OnceEvent;
}

class AuthState;

struct AccountReaders {
  // The signed-in user's uid; none while signed out.
  std::function<std::optional<QString>()> uid;
  // The proxy session token; none while signed out, unverified, exchanging or after a failure.
  std::function<std::optional<QString>()> proxyToken;
  // The signed-in account's first token exchange while it is under way (set once it has ended and
  // its token, if any, is readable); null otherwise. Unset in a table: never waited for.
  std::function<std::shared_ptr<engine::OnceEvent>()> exchange;

  // Readers of AuthState::instance() as it is at each call (none while there is no instance).
  static AccountReaders signedIn();
  // Readers of `auth`, which outlives them (null: none).
  static AccountReaders of(const AuthState* auth);
};
