// Stand-in speech-recognition services, one loopback WebSocket server per provider protocol.
// They check the key and the audio framing and answer with transcripts: recognised from the audio
// with pocketsphinx when it is installed, otherwise scripted lines paced by the speech received.
#pragma once

#include "dev_stack.h"

#include <QHash>
#include <QSet>
#include <QStringList>

class QWebSocketServer;
class QWebSocket;

namespace devstack {

class SpeechModule : public QObject, public Module {
  Q_OBJECT
 public:
  enum class Provider { deepgram, soniox, assemblyAi };
  // How the servers misbehave, for tests of the client's fault handling.
  enum class Fault { none, rejectKeys, garbage, stall, closeAfterFirstAudio };

  SpeechModule();
  ~SpeechModule() override;
  QString name() const override { return "speech"; }
  void start(DevStack& stack) override;

  QString issueKey(Provider provider);  // a key the server of that provider accepts
  QString url(Provider provider) const;
  void setFault(Fault fault) { fault_ = fault; }
  // Phrases the recogniser listens for (it picks the closest one); empty: the general English model.
  void setPhrases(const QStringList& phrases) {
    phrases_ = phrases;
    grammarPath_.clear();
  }
  void setScriptedLines(const QStringList& lines) { scripted_ = lines; }
  int connectionCount(Provider provider) const { return connections_.value(int(provider)); }
  // Accepted connections not yet closed, over all providers.
  int openConnections() const { return open_; }
  // Seconds of audio received over all connections, and in how many messages.
  double audioSeconds() const { return audioBytes_ / 32000.0; }
  qint64 audioMessages() const { return audioMessages_; }
  // Of it, the seconds loud enough to count as speech.
  double speechSeconds() const { return speechFrames_ * 0.02; }

 private:
  struct Session;
  void onConnection(Provider provider);
  void onAudio(Session* s, const QByteArray& pcm);
  void endOfUtterance(Session* s, bool interim);
  void send(Session* s, const QString& text, bool isFinal);
  void finish(Session* s);

  QHash<int, QWebSocketServer*> servers_;
  QHash<int, QSet<QString>> keys_;
  QHash<int, int> connections_;
  Fault fault_ = Fault::none;
  QStringList phrases_;
  QStringList scripted_;
  int scriptIndex_ = 0;
  qint64 audioBytes_ = 0;
  qint64 audioMessages_ = 0;
  qint64 speechFrames_ = 0;
  int open_ = 0;
  QString grammarPath_;
};

}  // namespace devstack
