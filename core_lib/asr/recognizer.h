// One streaming connection to a speech-recognition provider. Lives on the pipeline's network
// thread; audio may be handed in from any thread. Reconnects with back-off when the connection
// drops, stalls or is refused, and reports the channel lost once the attempts are used up.
#pragma once

#include "asr/protocol.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include <deque>
#include <functional>
#include <memory>

namespace core::asr {

struct RecognizerOptions {
  std::vector<int> backoffMs{250, 500, 1000, 2000, 4000};  // one entry per reconnect attempt
  int keepAliveMs = 4000;
  int pingMs = 5000;
  int stallMs = 12000;                    // no pong for this long: the connection is treated as dropped
  int maxBufferedBytes = 16000 * 2 * 10;  // audio kept while disconnected (10 s)
  int stableMs = 5000;                    // a connection up this long resets the attempt count
};

class Recognizer : public QObject {
  Q_OBJECT
 public:
  using OnEvent = std::function<void(const Event&)>;
  using OnLost = std::function<void(const std::string& why)>;

  Recognizer(StreamConfig config, QUrl base, RecognizerOptions options, OnEvent onEvent, OnLost onLost);
  ~Recognizer() override;

  // Thread-safe entry points; the work happens on the recognizer's thread.
  void startAsync();
  void pushAudio(QByteArray pcm);
  void setKeyAsync(std::string key);
  // Announces the end of audio and closes; no callback runs after the returned call completes.
  void stopBlocking();

  int connectionsMade() const { return connections_; }

 private:
  void connectNow();
  void onConnected();
  void onDropped(const QString& why);
  void sendOrBuffer(const QByteArray& pcm);

  StreamConfig config_;
  QUrl base_;
  RecognizerOptions options_;
  std::unique_ptr<Protocol> protocol_;
  OnEvent onEvent_;
  OnLost onLost_;
  QWebSocket* socket_ = nullptr;
  QTimer keepAlive_, ping_, retry_;
  qint64 lastPong_ = 0;
  qint64 connectedAt_ = 0;
  std::deque<QByteArray> buffer_;
  int bufferedBytes_ = 0;
  std::size_t attempt_ = 0;
  bool open_ = false;
  bool stopped_ = false;
  bool lost_ = false;
  int connections_ = 0;
};

}  // namespace core::asr
