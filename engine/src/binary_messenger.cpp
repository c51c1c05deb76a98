/*
 * Carries byte messages to per-channel handlers through the event loop of the messenger's thread.
 * A sent message finds its handler only on delivery, and the reply is queued in turn, so neither
 * runs inside the call that caused it.
 */
#include "engine/binary_messenger.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace engine {

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  const QString key = QString::fromStdString(channel);
  if (handler) {
    // Replaces any earlier handler, so a channel has at most one.
    handlers_.insert(key, std::move(handler));
  } else {
    handlers_.remove(key);
  }
}

bool BinaryMessenger::hasHandler(const std::string& channel) const {
  return handlers_.contains(QString::fromStdString(channel));
}

void BinaryMessenger::send(const std::string& channel, const QByteArray& message, BinaryReply onReply) {
  // Copied into the posted call, so the sender may reuse its buffer at once.
  QMetaObject::invokeMethod(
      this,
      [this, channel, message, onReply = std::move(onReply)]() mutable {
        deliver(channel, message, std::move(onReply));
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::deliver(const std::string& channel, const QByteArray& message, BinaryReply onReply) {
  QPointer<BinaryMessenger> self(this);
  auto answered = std::make_shared<std::atomic_bool>(false);
  BinaryReply reply = [self, answered, onReply](const QByteArray& bytes) {
    // The exchange returns the old flag: the first answer sees false and goes on, a second sees
    // true and is dropped, even from another thread.
    if (answered->exchange(true) || !onReply) return;
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [onReply, bytes]() { onReply(bytes); }, Qt::QueuedConnection);
  };
  const auto it = handlers_.constFind(QString::fromStdString(channel));
  if (it == handlers_.constEnd()) {
    // An empty reply is what the method codec reads as "not implemented".
    reply(QByteArray());
    return;
  }
  // A copy, so a handler that replaces itself keeps running safely.
  BinaryMessageHandler handler = it.value();
  handler(message, std::move(reply));
}

}  // namespace engine
