// Downloads from addresses a third party chose (account photos, company logos): a deadline over
// the whole exchange, a cap on the bytes, and pictures decoded on a worker thread.
#pragma once

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QSize>

#include <optional>

class QNetworkAccessManager;

struct RemoteFetch {
  int status = 0;
  QByteArray body;
  bool ok = false;  // finished within the deadline, within the cap, without a transport error
};

// A picture from outside is never more than this many bytes.
inline constexpr qint64 kMaxRemoteImageBytes = 2 * 1024 * 1024;

// GET within deadlineMs for the whole exchange (Qt's transfer time-out only measures silence).
// An answer longer than maxBytes (when above 0) is cut off and gives ok false.
QCoro::Task<RemoteFetch> fetchRemote(QNetworkAccessManager& network, QNetworkRequest request, int deadlineMs,
                                     qint64 maxBytes);

// Decodes on a worker thread, scaled down while decoding to fit within `box`; none when the
// bytes are not a picture or declare more than 16384 pixels on a side.
QCoro::Task<std::optional<QImage>> decodeRemoteImage(QByteArray bytes, QSize box);
