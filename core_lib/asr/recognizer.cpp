/*
 * Keeps one WebSocket to a speech provider going: audio leaves as binary frames, and the
 * provider's text messages come back as events. Calls from other threads are posted to the
 * object's own thread, so the socket and buffer need no lock. connectNow opens a socket and
 * onConnected sends the opening messages, then the waiting audio. Socket errors, closes, stalls
 * and provider errors end in onDropped, which schedules a retry or declares the channel lost.
 * Nothing clears stopped_ or lost_ once set.
 */
#include "asr/recognizer.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>

namespace core::asr {

// The timers take this as parent so that they follow the object when it is moved to another
// thread. protocol_ reads config_, not the moved-from argument, so config_ must stay declared
// before it.
Recognizer::Recognizer(StreamConfig config, QUrl base, RecognizerOptions options, OnEvent onEvent, OnLost onLost)
    : config_(std::move(config)),
      base_(std::move(base)),
      options_(std::move(options)),
      protocol_(makeProtocol(config_.provider)),
      onEvent_(std::move(onEvent)),
      onLost_(std::move(onLost)),
      keepAlive_(this),
      ping_(this),
      retry_(this) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &Recognizer::connectNow);
  connect(&keepAlive_, &QTimer::timeout, this, [this] {
    const QByteArray msg = protocol_->keepAlive();
    if (open_ && socket_ && !msg.isEmpty()) socket_->sendTextMessage(QString::fromUtf8(msg));
  });
  connect(&ping_, &QTimer::timeout, this, [this] {
    if (!open_ || !socket_) return;
    // With the defaults, a connection that hears nothing after opening passes the checks at 5 s
    // and 10 s and is dropped at 15 s, the first check past 12 s.
    if (QDateTime::currentMSecsSinceEpoch() - lastPong_ > options_.stallMs) {
      onDropped("The speech service stopped answering.");
      return;
    }
    socket_->ping();
  });
}

Recognizer::~Recognizer() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    delete socket_;
  }
}

void Recognizer::startAsync() {
  QMetaObject::invokeMethod(
      this, [this] { connectNow(); }, Qt::QueuedConnection);
}

void Recognizer::pushAudio(QByteArray pcm) {
  QMetaObject::invokeMethod(
      this, [this, pcm = std::move(pcm)] { sendOrBuffer(pcm); }, Qt::QueuedConnection);
}

void Recognizer::setKeyAsync(std::string key) {
  // The key is read when a connection is made, so a new one serves the next reconnect and leaves
  // an open socket alone.
  QMetaObject::invokeMethod(
      this, [this, key = std::move(key)] { config_.key = key; }, Qt::QueuedConnection);
}

void Recognizer::stopBlocking() {
  auto work = [this] {
    stopped_ = true;
    retry_.stop();
    keepAlive_.stop();
    ping_.stop();
    if (socket_ && open_) {
      if (protocol_->endWithEmptyBinary()) socket_->sendBinaryMessage(QByteArray());
      const QByteArray end = protocol_->endOfAudioText();
      if (!end.isEmpty()) socket_->sendTextMessage(QString::fromUtf8(end));
      socket_->flush();
    }
    if (socket_) {
      socket_->disconnect(this);
      // A handshake still under way has nothing to close politely: drop the connection.
      if (open_)
        socket_->close();
      else
        socket_->abort();
      socket_->deleteLater();
      socket_ = nullptr;
    }
    open_ = false;
  };
  // A blocking queued call to the current thread would deadlock, so there the work runs directly.
  // From another thread it queues behind the audio that thread pushed earlier, which is handled
  // before the end is announced.
  if (thread() == QThread::currentThread())
    work();
  else
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void Recognizer::connectNow() {
  if (stopped_ || lost_) return;
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  connect(socket_, &QWebSocket::connected, this, &Recognizer::onConnected);
  connect(socket_, &QWebSocket::disconnected, this, [this] {
    onDropped(socket_ ? socket_->closeReason().isEmpty() ? socket_->errorString() : socket_->closeReason() : QString());
  });
  connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this](QAbstractSocket::SocketError) { onDropped(socket_ ? socket_->errorString() : QString()); });
  connect(socket_, &QWebSocket::pong, this, [this] { lastPong_ = QDateTime::currentMSecsSinceEpoch(); });
  connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    if (stopped_) return;
    lastPong_ = QDateTime::currentMSecsSinceEpoch();
    for (const Event& e : protocol_->parse(text.toUtf8())) {
      if (e.type == Event::Type::error) {
        onDropped(QString::fromStdString(e.text));
        return;
      }
      attempt_ = 0;  // a well-formed answer: the service is really there
      if (onEvent_) onEvent_(e);
    }
  });
  socket_->open(protocol_->request(base_, config_));
}

void Recognizer::onConnected() {
  if (stopped_) return;
  open_ = true;
  ++connections_;
  // The attempt count starts again only once the connection proved itself (see below).
  connectedAt_ = QDateTime::currentMSecsSinceEpoch();
  lastPong_ = QDateTime::currentMSecsSinceEpoch();
  for (const QByteArray& m : protocol_->openingMessages(config_)) socket_->sendTextMessage(QString::fromUtf8(m));
  while (!buffer_.empty()) {
    socket_->sendBinaryMessage(buffer_.front());
    buffer_.pop_front();
  }
  bufferedBytes_ = 0;
  if (!protocol_->keepAlive().isEmpty()) keepAlive_.start(options_.keepAliveMs);
  ping_.start(options_.pingMs);
}

void Recognizer::onDropped(const QString& why) {
  if (stopped_ || lost_) return;
  // A connection that stayed up a while counts as working even if it never sent a result.
  if (open_ && QDateTime::currentMSecsSinceEpoch() - connectedAt_ > options_.stableMs) attempt_ = 0;
  // Cleared only after the test above: a refused handshake must not reset the attempts, and
  // connectedAt_ may still hold the time of an earlier connection.
  open_ = false;
  keepAlive_.stop();
  ping_.stop();
  if (socket_) {
    // Disconnecting first keeps one failure from costing two attempts, since a socket can report
    // both an error and a disconnect. The deletion is deferred because this may be running inside
    // one of the socket's own signals.
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  // With the default delays, failures in a row wait 250, 500, 1000, 2000 and 4000 ms; the sixth
  // finds attempt_ at 5 and reports the loss.
  if (attempt_ >= options_.backoffMs.size()) {
    lost_ = true;
    if (onLost_) onLost_(why.isEmpty() ? "The speech service connection was lost." : why.toStdString());
    return;
  }
  retry_.start(options_.backoffMs[attempt_++]);
}

void Recognizer::sendOrBuffer(const QByteArray& pcm) {
  if (stopped_ || lost_) return;
  if (open_ && socket_) {
    socket_->sendBinaryMessage(pcm);
    // Written now, in the wake-up that brought the audio, rather than in one more for the socket.
    socket_->flush();
    return;
  }
  buffer_.push_back(pcm);
  bufferedBytes_ += pcm.size();
  // The oldest audio goes first. With the default limit of 320000 bytes, 100 blocks of 3200 bytes
  // fit, and the 101st pushes out the first.
  while (bufferedBytes_ > options_.maxBufferedBytes && !buffer_.empty()) {
    bufferedBytes_ -= buffer_.front().size();
    buffer_.pop_front();
  }
}

}  // namespace core::asr
