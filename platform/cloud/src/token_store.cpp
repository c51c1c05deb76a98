#include "cloud/token_store.h"

#include <QCoro/QCoroSignal>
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

namespace {
// Runs a keychain job to its end and gives its error code.
template <typename Job>
QCoro::Task<QKeychain::Error> run(Job* job, QString* secret = nullptr) {
  job->setAutoDelete(false);
  // Never fall back to a plain-text file when no Secret Service is there.
  job->setInsecureFallback(false);
  std::unique_ptr<Job, void (*)(Job*)> owned(job, [](Job* j) { j->deleteLater(); });
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>)
    if (secret && job->error() == QKeychain::NoError) *secret = job->textData();
  co_return job->error();
}
}  // namespace

QCoro::Task<std::optional<QString>> KeychainTokenStore::load(QString key) {
  if (available_) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    QString secret;
    const QKeychain::Error err = co_await run(job, &secret);
    if (err == QKeychain::NoError) co_return secret;
    if (err == QKeychain::EntryNotFound) co_return co_await memory_.load(key);
    available_ = false;
  }
  co_return co_await memory_.load(key);
}

QCoro::Task<void> KeychainTokenStore::save(QString key, QString secret) {
  if (available_) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(secret);
    const QKeychain::Error err = co_await run(job);
    if (err == QKeychain::NoError) co_return;
    available_ = false;
  }
  co_await memory_.save(key, secret);
}

QCoro::Task<void> KeychainTokenStore::remove(QString key) {
  co_await memory_.remove(key);
  if (!available_) co_return;
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  const QKeychain::Error err = co_await run(job);
  if (err != QKeychain::NoError && err != QKeychain::EntryNotFound) available_ = false;
}

}  // namespace cloud
