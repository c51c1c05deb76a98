#include "cloud/token_store.h"

#include "secret_service_read.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>
#include <qt6keychain/keychain.h>

namespace cloud {

QCoro::Task<std::optional<QString>> MemoryTokenStore::load(QString key) {
  auto it = secrets_.find(key);
  if (it == secrets_.end()) co_return std::nullopt;
  co_return QString(*it);  // a copy: the stored secret must not be moved out
}
QCoro::Task<void> MemoryTokenStore::save(QString key, QString secret) {
  secrets_.insert(key, secret);
  co_return;
}
QCoro::Task<void> MemoryTokenStore::remove(QString key) {
  secrets_.remove(key);
  co_return;
}

KeychainTokenStore::KeychainTokenStore(QString service) : service_(std::move(service)) {}

// Runs a keychain job to its end and gives its error code.
template <typename Job>
QCoro::Task<int> KeychainTokenStore::run(Job* job, QString* secret) {
  job->setAutoDelete(false);
  // Never fall back to a plain-text file when no Secret Service is there.
  job->setInsecureFallback(false);
  std::unique_ptr<Job, void (*)(Job*)> owned(job, [](Job* j) { j->deleteLater(); });
  if (failNext_ > 0) {
    --failNext_;
    available_ = false;
    co_return QKeychain::OtherError;
  }
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  const QKeychain::Error err = job->error();
  if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>)
    if (secret && err == QKeychain::NoError) *secret = job->textData();
  const bool answered = err == QKeychain::NoError || err == QKeychain::EntryNotFound;
  available_ = answered;
  if (answered) answered_ = true;
  co_return err;
}

// Read on a worker first, straight from the Secret Service, rather than through a keychain job,
// whose calls each wait for a turn of the UI thread's loop: the remembered sign-in is read at
// start-up, while that loop shows the window and opens the database. Without a Secret Service
// there, the keychain library's own job reads it, as it knows the other keyrings.
QCoro::Task<std::optional<QString>> KeychainTokenStore::load(QString key) {
  if (failNext_ == 0) {
    QFuture<detail::SecretServiceRead> reading =
        QtConcurrent::run(detail::readKeychainText, service_.toStdString(), key.toStdString());
    const detail::SecretServiceRead read = co_await reading;
    if (read.outcome != detail::SecretServiceRead::Outcome::failed) {
      available_ = true;
      answered_ = true;
      if (read.outcome == detail::SecretServiceRead::Outcome::found) co_return QString::fromStdString(read.secret);
      co_return co_await memory_.load(key);
    }
  }
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  QString secret;
  const int err = co_await run(job, &secret);
  if (err == QKeychain::NoError) co_return secret;
  co_return co_await memory_.load(key);
}

QCoro::Task<void> KeychainTokenStore::save(QString key, QString secret) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setTextData(secret);
  // Kept for the run as well, so that a keyring that fails to answer later does not lose it.
  co_await memory_.save(key, secret);
  co_await run(job);
}

QCoro::Task<void> KeychainTokenStore::remove(QString key) {
  co_await memory_.remove(key);
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  const int err = co_await run(job);
  if (err == QKeychain::NoError || err == QKeychain::EntryNotFound) co_return;
  // A Secret Service that never answered in this run holds nothing this run could have stored.
  if (answered_) throw TokenStoreException("The stored sign-in could not be removed from the keyring.");
}

}  // namespace cloud
