// Stand-in for the product backend as the native core reaches it: proxy session exchange,
// streamed answers from a scripted answer bank, summaries, resume tailoring, uploads kept in
// memory, feedback, update information and speech keys minted by the speech stand-in of the same
// stack. Speaks the contract of docs/backend-protocol.md.
//
// The provider of each channel of a minted session: VANTRELLE_DEVSTACK_ASR_SYSTEM_PROVIDER and
// VANTRELLE_DEVSTACK_ASR_MIC_PROVIDER ("deepgram", "soniox" or "assemblyai"; read at start;
// defaults assemblyai for the system audio, deepgram for the microphone).
#pragma once

#include "dev_stack.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace devstack {

class CoreBackendModule : public Module {
 public:
  using IdTokenVerifier = std::function<std::optional<QString>(const QByteArray& idToken)>;

  ~CoreBackendModule() override {
    if (alive_) *alive_ = false;
  }
  QString name() const override { return QStringLiteral("core_backend"); }
  void start(DevStack& stack) override;

  // Checks an account ID token and gives its uid; without a verifier every exchange is refused.
  void setIdTokenVerifier(IdTokenVerifier verifier) { verifier_ = std::move(verifier); }

  bool isValidProxyToken(const QByteArray& token) const { return uidForProxyToken(token).has_value(); }
  std::optional<QString> uidForProxyToken(const QByteArray& token) const;
  // A session token for a uid without the exchange (tests of other services).
  QString issueProxyToken(const QString& uid);
  void revokeProxyTokens() { sessions_.clear(); }

  // Update information returned to versions other than its own; absent: every version is current.
  void setUpdate(std::optional<QJsonObject> info) { update_ = std::move(info); }
  // A ready-made newer version: required (no notes) or optional (with notes). Also offered at
  // start by VANTRELLE_DEVSTACK_UPDATE ("optional", "required" or the JSON of an offer).
  static QJsonObject updateOffer(bool required);
  // Pause between answer pieces (default 25 ms: a realistic pace; tests may use 0).
  void setPieceDelayMs(int ms) { pieceDelayMs_ = ms; }
  // The next answer stream sends this many pieces, then an error event instead of the rest.
  void failNextStream(int afterPieces, const QString& message) { failAfter_ = afterPieces, failMessage_ = message; }

  QString systemAsrProvider() const { return systemProvider_; }
  QString micAsrProvider() const { return micProvider_; }

  // What reached the module, for tests.
  QJsonObject lastAnswerRequest() const { return lastAnswer_; }
  int answerStreamsStarted() const { return streamsStarted_; }
  int answerStreamsCancelled() const { return streamsCancelled_; }
  int answerStreamsOpen() const { return streamsOpen_; }
  QStringList feedback() const { return feedback_; }
  std::optional<QByteArray> upload(const QString& key) const;
  QStringList uploadKeys() const { return uploads_.keys(); }

  // The scripted answer for a request (the same text the stream sends, whole).
  static QString scriptedAnswer(const QJsonObject& request, const QString& model);

 private:
  struct ProxySession {
    QString uid;
    qint64 expiresAtMs = 0;
  };

  std::shared_ptr<bool> alive_;  // read by stream callbacks that may fire while the stack shuts down
  IdTokenVerifier verifier_;
  QHash<QByteArray, ProxySession> sessions_;
  QHash<QString, QByteArray> uploads_;
  QStringList feedback_;
  std::optional<QJsonObject> update_;
  QJsonObject lastAnswer_;
  int pieceDelayMs_ = 25;
  int failAfter_ = -1;
  QString failMessage_;
  int streamsStarted_ = 0;
  int streamsCancelled_ = 0;
  int streamsOpen_ = 0;
  QString systemProvider_ = QStringLiteral("assemblyai");
  QString micProvider_ = QStringLiteral("deepgram");
};

}  // namespace devstack
