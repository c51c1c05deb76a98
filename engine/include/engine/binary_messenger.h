// Byte messages between the UI program and the shell, addressed by channel name. Handlers run
// and replies arrive on the messenger's thread, each in a later turn of its event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace engine {

// Called once with the reply bytes; an empty reply means nobody answered the message.
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

class BinaryMessenger : public QObject {
  Q_OBJECT
 public:
  explicit BinaryMessenger(QObject* parent = nullptr);

  // Replaces the handler of a channel; an empty handler removes it.
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);
  bool hasHandler(const std::string& channel) const;

  // Delivers the message to the channel's handler in a later turn of the loop. The reply callback
  // handed to the handler may be called from any thread; onReply always runs on this thread.
  // A channel without a handler gets an empty reply.
  void send(const std::string& channel, const QByteArray& message, BinaryReply onReply = {});

 private:
  void deliver(const std::string& channel, const QByteArray& message, BinaryReply onReply);

  QHash<QString, BinaryMessageHandler> handlers_;
};

}  // namespace engine
