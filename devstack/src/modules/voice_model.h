// Stand-in for the backend's voice-matching model download: GET /v1/voice/model streams the model
// file made at build time in pieces, so that progress shows. Tests can replace the bytes, slow the
// pieces or have the connection dropped halfway.
#pragma once

#include "dev_stack.h"

#include <QByteArray>

#include <optional>

namespace devstack {

class VoiceModelModule : public Module {
 public:
  enum class Fault { none, dropHalfway, missing };

  QString name() const override { return QStringLiteral("voice_model"); }
  void start(DevStack& stack) override;

  // The bytes served (default: the model file of this build).
  QByteArray bytes() const;
  void setBytes(std::optional<QByteArray> bytes) { override_ = std::move(bytes); }
  void setFault(Fault fault) { fault_ = fault; }
  void setPieceDelayMs(int ms) { pieceDelayMs_ = ms; }
  int downloads() const { return downloads_; }

 private:
  std::optional<QByteArray> override_;
  Fault fault_ = Fault::none;
  int pieceDelayMs_ = 5;
  int downloads_ = 0;
};

}  // namespace devstack
