// Where the signed-in account's refresh token is kept between runs.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace cloud {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual QCoro::Task<std::optional<QString>> load(QString key) = 0;
  virtual QCoro::Task<void> save(QString key, QString secret) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// Kept in memory for the life of the object.
class MemoryTokenStore : public TokenStore {
 public:
  QCoro::Task<std::optional<QString>> load(QString key) override;
  QCoro::Task<void> save(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QHash<QString, QString> secrets_;
};

// The Secret Service through the keychain library; a load reads the library's item straight from
// the Secret Service on a worker first. When no Secret Service answers, the secret is kept in
// memory for the run only; nothing is ever written elsewhere. Every call asks the Secret Service
// again, so one failed answer (a slow or locked keyring) changes nothing for later calls.
class KeychainTokenStore : public TokenStore {
 public:
  explicit KeychainTokenStore(QString service);
  QCoro::Task<std::optional<QString>> load(QString key) override;
  QCoro::Task<void> save(QString key, QString secret) override;
  // Throws TokenStoreException when a Secret Service that answered in this run could not delete
  // the secret: it would sign the account in again at the next start.
  QCoro::Task<void> remove(QString key) override;
  // False while the Secret Service's last answer was a failure.
  bool secretServiceAvailable() const { return available_; }
  // Tests: the next `count` keychain calls fail as a keyring that does not answer would.
  void failNextCallsForTesting(int count) { failNext_ = count; }

 private:
  template <typename Job>
  QCoro::Task<int> run(Job* job, QString* secret = nullptr);

  QString service_;
  bool available_ = true;
  bool answered_ = false;  // the Secret Service answered at least once in this run
  int failNext_ = 0;
  MemoryTokenStore memory_;
};

class TokenStoreException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace cloud
