/*
 * Streams the model from a timer that belongs to the request, in about sixteen pieces. Body, piece
 * delay and stopping point are fixed when the request arrives, so later calls to the setters
 * affect only later downloads.
 */
#include "voice_model.h"

#include <QFile>
#include <QTimer>

#include <memory>

namespace devstack {

// A file that cannot be opened gives empty bytes, which start() answers with a 404, as it does an
// empty override.
QByteArray VoiceModelModule::bytes() const {
  if (override_) return *override_;
  QFile f(QStringLiteral(VANTRELLE_VOICE_MODEL_FILE));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void VoiceModelModule::start(DevStack& stack) {
  stack.http().routeStream("GET", "/v1/voice/model", [this](const HttpRequest&, const auto& startResponse) {
    ++downloads_;
    const QByteArray body = bytes();
    if (fault_ == Fault::missing || body.isEmpty()) {
      StreamResponder* out = startResponse(404, "application/json");
      out->write(R"({"error":"No voice-matching model here."})");
      out->finish();
      return;
    }
    StreamResponder* out = startResponse(200, "application/octet-stream");
    // 1600 bytes go out in pieces of 100. Below 16 bytes the division gives 0, and the minimum of
    // 1 keeps the download moving.
    const qsizetype piece = std::max<qsizetype>(1, body.size() / 16);
    const qsizetype stopAt = fault_ == Fault::dropHalfway ? body.size() / 2 : body.size();
    auto at = std::make_shared<qsizetype>(0);
    // A child of the responder, so it cannot fire after the responder is destroyed.
    auto* timer = new QTimer(out);
    timer->setInterval(pieceDelayMs_);
    QObject::connect(timer, &QTimer::timeout, out, [out, timer, body, piece, stopAt, at] {
      if (!out->isOpen()) return timer->stop();
      // The end is handled one tick after the last piece. A stopping point short of the body means
      // the halfway fault, so the connection is aborted instead of finished.
      if (*at >= stopAt) {
        timer->stop();
        if (stopAt < body.size())
          out->abort();
        else
          out->finish();
        return;
      }
      const qsizetype n = std::min(piece, stopAt - *at);
      out->write(body.mid(*at, n));
      *at += n;
    });
    timer->start();
  });
}

DEVSTACK_MODULE(VoiceModelModule);

}  // namespace devstack
