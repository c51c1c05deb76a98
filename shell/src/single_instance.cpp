#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

namespace shell {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}

QString defaultInstanceFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

QString instanceName() { return QStringLiteral("vantrelle"); }

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent) {
  if (folder.isEmpty()) folder = defaultInstanceFolder();
  socketPath_ = QDir(folder).filePath(instanceName() + QStringLiteral(".socket"));
  lock_ = std::make_unique<QLockFile>(QDir(folder).filePath(instanceName() + QStringLiteral(".lock")));
  // Only the user may connect, whatever the folder's own rights.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        if (peer->readAll().startsWith(kActivate) && onActivate_) onActivate_();
        peer->disconnectFromServer();
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

bool SingleInstance::claim() {
  // The lock decides who runs; a lock left by a copy that died is taken over.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    // Held by a live copy; one still starting may not answer yet, and remains the one that runs.
    askRunningCopy();
    return false;
  }
  QLocalServer::removeServer(socketPath_);
  if (!server_.listen(socketPath_)) return true;  // running without the socket: later starts cannot reach it
  QFile::setPermissions(socketPath_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

bool SingleInstance::askRunningCopy() {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kActivate);
  const bool sent = socket.waitForBytesWritten(1000);
  socket.disconnectFromServer();
  return sent;
}

}  // namespace shell
