// Where the signed-in account's refresh token is kept between runs.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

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

// The Secret Service through the keychain library. When no Secret Service answers, the secret is
// kept in memory for the run only; nothing is ever written elsewhere.
class KeychainTokenStore : public TokenStore {
 public:
  explicit KeychainTokenStore(QString service);
  QCoro::Task<std::optional<QString>> load(QString key) override;
  QCoro::Task<void> save(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;
  // False once the Secret Service failed to answer; from then on only memory is used.
  bool secretServiceAvailable() const { return available_; }

 private:
  QString service_;
  bool available_ = true;
  MemoryTokenStore memory_;
};

}  // namespace cloud
