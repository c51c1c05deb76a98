// The phone's part of the companion, for tests and for a person driving the desktop by hand: it
// signs in to the cloud stand-in, finds the live presence, writes an offer into a new call,
// trades candidates through the call document, then talks the data-channel protocol and sends
// speech as its microphone over a second webrtcbin. Host candidates on one address only.
#pragma once

#include "companion/protocol.h"

#include <cloud/auth.h>
#include <cloud/cloud_app.h>
#include <cloud/firestore.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devstack {

class PhoneStandIn : public QObject {
 public:
  struct Options {
    QString email;
    QString password;
    QString iceAddress = QStringLiteral("127.0.0.1");
    int pollMs = 100;  // how often the phone looks for the desktop's answer and candidates
  };
  struct Timings {  // milliseconds since call() began
    qint64 offerWritten = -1, answerSeen = -1, channelOpen = -1;
  };

  explicit PhoneStandIn(Options options, QObject* parent = nullptr);
  ~PhoneStandIn() override;

  QCoro::Task<void> signIn();
  // Finds the live presence of the account and calls it; completes when the data channel is
  // open. Throws std::runtime_error (no live desktop, an error in the call document, time-out).
  QCoro::Task<void> call(int timeoutMs = 15000);
  bool connected() const { return open_; }
  Timings timings() const { return timings_; }
  QString callId() const { return callId_; }

  bool sendText(const std::string& text);
  bool sendAction(const std::string& name);
  bool sendPhoto(const std::string& id, const std::vector<std::uint8_t>& jpeg);
  // Queues 16 kHz mono samples for the microphone; silence is sent between them.
  void speak(std::vector<std::int16_t> samples);
  // A 16 kHz mono copy of a PCM WAV file (empty when unreadable).
  static std::vector<std::int16_t> readWav(const QString& path);

  // What the desktop sent, in order.
  std::vector<core::companion::DesktopMessage> received();
  // Drops off without a word: no pings, no goodbye, the peer torn down.
  void vanish();

  struct Media;  // the GStreamer side
  // Shared with it: set from GStreamer's threads, read on the Qt loop.
  std::atomic<bool> open_{false};
  QStringList pendingIce_;  // local candidates not yet written (Qt loop only)

 private:
  QCoro::Task<void> trickle(cloud::DocumentRef call);

  Options options_;
  cloud::CloudApp app_;
  cloud::Auth auth_;
  cloud::Firestore db_;
  std::unique_ptr<Media> media_;
  QString callId_;
  Timings timings_;
  QElapsedTimer clock_;
};

}  // namespace devstack
