// The round picture of the signed-in account: its photo when it has an https: one that loads,
// else its initial on an accent disc. It reads the account when built or refreshed and holds no
// listener of its own.
#pragma once

#include "components/auth/auth_account.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>

// The initial: the first character, upper-cased, of the trimmed display name, else of the
// e-mail address; "?" when both are empty.
QString avatarInitial(const std::optional<AccountUser>& user);

// Whether a photo address may be loaded: an absolute https: address with a host.
bool isLoadablePhotoUrl(const QString& url);

// How a photo is fetched: a GET within 15 s of at most 2 MiB, decoded on a worker thread to at
// most 256 pixels on a side; a null image when any of that fails.
QCoro::Task<QImage> fetchAvatarPhoto(QUrl url);

// Test seam: how a photo is fetched (default: fetchAvatarPhoto). A null image or an exception
// counts as a failed load.
using AvatarImageLoader = std::function<QCoro::Task<QImage>(QUrl url)>;
void setAvatarImageLoader(AvatarImageLoader loader);

class ProfileAvatar : public QWidget {
  Q_OBJECT
 public:
  ProfileAvatar(AuthAccount& account, double size, bool highlighted = false, QWidget* parent = nullptr);

  void setHighlighted(bool on);
  bool highlighted() const { return highlighted_; }
  // Reads the account again (its parent calls this when it rebuilds).
  void refresh();
  QString initial() const { return initial_; }
  bool showsPhoto() const { return !photo_.isNull(); }
  // Alpha of the ring drawn now (0 when not highlighted).
  int ringAlpha() const;

  QSize sizeHint() const override { return {int(size_), int(size_)}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QCoro::Task<void> load(QString url);

  AuthAccount& account_;
  double size_;
  bool highlighted_;
  QString initial_;
  QString photoUrl_;
  QImage photo_;
};
