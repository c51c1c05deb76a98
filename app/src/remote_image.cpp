/*
 * Downloads bytes under a time and a size limit, and separately turns bytes into a picture under
 * limits on its dimensions. The two halves do not call each other: one fills a RemoteFetch, the
 * other takes plain bytes. The download runs on the caller's event loop, the decoding on a worker.
 */
#include "remote_image.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

constexpr int kMaxSide = 16384;

std::optional<QImage> decode(const QByteArray& bytes, QSize box) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Read from the header without decoding, so a huge picture is refused before memory is taken for
  // its pixels. A format that reports no size skips both tests and is read unscaled.
  const QSize size = reader.size();
  if (size.isValid()) {
    if (size.width() > kMaxSide || size.height() > kMaxSide) return std::nullopt;
    // Keeping the aspect ratio can round a side to zero: 4000×10 in a 100×100 box gives 100×0,
    // which expandedTo lifts to 100×1.
    if (size.width() > box.width() || size.height() > box.height())
      reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

QCoro::Task<RemoteFetch> fetchRemote(QNetworkAccessManager& network, QNetworkRequest request, int deadlineMs,
                                     qint64 maxBytes) {
  QNetworkReply* reply = network.get(request);
  // Releases the reply on each way out, exceptions included. It is deferred because the reply may
  // still be delivering signals.
  struct LaterDelete {
    QNetworkReply* reply;
    ~LaterDelete() { reply->deleteLater(); }
  } laterDelete{reply};
  // Shared with the handler, since the reply outlives this frame until its deferred deletion.
  auto tooLong = std::make_shared<bool>(false);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [reply] { reply->abort(); });
  if (maxBytes > 0) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, tooLong](qint64 received, qint64 total) {
                       // An unknown total is -1 and passes, leaving the received count to stop the
                       // download; a declared length over the cap stops it at the first progress
                       // report.
                       if (received <= maxBytes && total <= maxBytes) return;
                       *tooLong = true;
                       reply->abort();
                     });
  }
  deadline.start(deadlineMs);
  if (!reply->isFinished()) {
    auto awaitable = qCoro(reply);
    co_await awaitable.waitForFinished();
  }
  deadline.stop();
  RemoteFetch out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // An HTTP error is a completed exchange: a 404 gives ok true with status 404, so callers must
  // look at status too. A refused connection has status 0 and gives false.
  out.ok = !*tooLong && (reply->error() == QNetworkReply::NoError || out.status >= 400);
  if (reply->isOpen() && !*tooLong) out.body = reply->readAll();
  // The progress handler is just an early stop; this measures the body actually read.
  if (maxBytes > 0 && out.body.size() > maxBytes) {
    out.ok = false;
    out.body.clear();
  }
  co_return out;
}

QCoro::Task<std::optional<QImage>> decodeRemoteImage(QByteArray bytes, QSize box) {
  if (bytes.isEmpty()) co_return std::nullopt;
  QFuture<std::optional<QImage>> decoding = QtConcurrent::run([bytes = std::move(bytes), box] { return decode(bytes, box); });
  co_return co_await decoding;
}
