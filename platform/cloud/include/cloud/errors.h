// Failures of the cloud clients, each with a short code that callers match on and one message.
#pragma once

#include <QString>

#include <stdexcept>

namespace cloud {

class CloudException : public std::runtime_error {
 public:
  CloudException(QString code, QString message)
      : std::runtime_error((code + ": " + message).toStdString()),
        code_(std::move(code)),
        message_(std::move(message)) {}
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }

 private:
  QString code_;
  QString message_;
};

// An error of the account service. Codes: "email-already-in-use", "user-not-found",
// "wrong-password", "invalid-credential", "weak-password", "too-many-requests",
// "network-request-failed", "internal-error", ...
class AuthException : public CloudException {
 public:
  using CloudException::CloudException;
};

// An error of the document database. Codes: "not-found", "permission-denied", "unauthenticated",
// "invalid-argument", "failed-precondition", "already-exists", "unavailable", "deadline-exceeded",
// "internal", ...
class FirestoreException : public CloudException {
 public:
  using CloudException::CloudException;
};

}  // namespace cloud
