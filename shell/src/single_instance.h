// One running copy per user, whatever the display (each copy would open the same per-user
// databases): the first start holds a lock and listens on a local
// socket in the user's private runtime folder; a later start finds it, asks it to bring its
// window forward, and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace shell {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `folder`: where the lock and the socket live (empty: the user's runtime folder, 0700).
  explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the running copy now (it listens from here on); false when another
  // copy runs, which has been asked to come forward.
  bool claim();
  // Called in the running copy each time a later start asks for it.
  void onActivate(std::function<void()> handler) { onActivate_ = std::move(handler); }

  QString socketPath() const { return socketPath_; }

 private:
  bool askRunningCopy();

  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::function<void()> onActivate_;
};

// The folder used when none is given: the user's runtime folder.
QString defaultInstanceFolder();
QString instanceName();

}  // namespace shell
