/*
 * Keeps the voice-matching model under the user's data directory and accepts it only when its
 * length and SHA-256 equal the pin. A download hashes and writes each piece as it streams in, then
 * tests status, length and digest before the commit puts the file in place. The installed check
 * repeats the length and digest comparison on the file itself, so a file changed later stops
 * counting as installed.
 */
#include "voice/model_store.h"

#include "bridge/operations.h"
#include "net/http_client.h"
#include "net/service_error.h"
#include "proxy/backend_client.h"

#include <voice_model_pin.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace core::voice {

ModelPin pinnedModel() { return ModelPin{kPinnedModelBytes, kPinnedModelSha256}; }

std::string installedModelPath() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString dir = base + QStringLiteral("/com.tovrin.vantrelle/voice");
  QDir().mkpath(dir);
  return (dir + QStringLiteral("/speaker-model.bin")).toStdString();
}

std::string modelUrl() { return proxy::backendBaseUrl() + "/v1/voice/model"; }

bool isInstalled(const std::string& path, const ModelPin& pin) {
  QFile f(QString::fromStdString(path));
  // The cheap size test comes first and spares hashing a file of the wrong length. A missing file
  // has size 0 and fails here too.
  if (f.size() != qint64(pin.bytes) || !f.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&f)) return false;
  // toHex gives lower-case digits, so a pin written in upper case would never match.
  return hash.result().toHex().toStdString() == pin.sha256;
}

// progress must hold a callable, as it is invoked unchecked; cancelled may be empty.
void downloadModel(const std::string& url, const std::string& path, const ModelPin& pin,
                   const std::function<void(double)>& progress, const std::function<bool()>& cancelled) {
  const QString target = QString::fromStdString(path);
  // QSaveFile writes beside the target and renames only on commit: a failed or interrupted
  // download never leaves a file at the installed path.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly))
    throw CoreError("The voice-matching model cannot be saved: " + out.errorString().toStdString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::uint64_t received = 0;
  bool tooLong = false;
  int lastPercent = -1;
  net::HttpRequest request;
  request.url = url;
  request.totalTimeoutMs = 0;
  request.maxBodyBytes = 64 * 1024;
  net::HttpResponse response;
  try {
    response = net::HttpClient::stream(
        request,
        [&](std::string_view piece) {
          received += piece.size();
          // Nothing past the pinned size is written or hashed. The flag makes the cancel poll
          // below end the transfer.
          if (received > pin.bytes) {
            tooLong = true;
            return;
          }
          hash.addData(QByteArrayView(piece.data(), qsizetype(piece.size())));
          out.write(piece.data(), qint64(piece.size()));
          // The last per cent waits for the check below.
          const int percent = int(double(received) * 99.0 / double(pin.bytes));
          if (percent != lastPercent) {
            lastPercent = percent;
            progress(percent / 100.0);
          }
        },
        [&] { return tooLong || (cancelled && cancelled()); });
  } catch (const net::ServiceError& e) {
    out.cancelWriting();
    throw CoreError(std::string("The voice-matching model download was interrupted: ") + e.what());
  }
  // An overlong body stops the transfer through the same poll, so it is left to the checks below.
  if (response.cancelled && !tooLong) {
    out.cancelWriting();
    throw CoreError("The voice-matching model download was cancelled.");
  }
  // Tested before the checksum, so that an error page is reported by its HTTP status and not as a
  // damaged model.
  if (response.status < 200 || response.status >= 300) {
    out.cancelWriting();
    throw CoreError("The voice-matching model could not be downloaded (HTTP " + std::to_string(response.status) + ").");
  }
  if (tooLong || received != pin.bytes || hash.result().toHex().toStdString() != pin.sha256) {
    out.cancelWriting();
    throw CoreError("The downloaded voice-matching model did not match its checksum and was deleted.");
  }
  // QSaveFile remembers a failed write and then refuses to commit, which is why the writes above
  // are not checked one by one.
  if (!out.commit()) throw CoreError("The voice-matching model cannot be saved: " + out.errorString().toStdString());
  progress(1.0);
}

}  // namespace core::voice
