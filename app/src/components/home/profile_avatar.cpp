/*
 * Draws the account's round picture and fetches its photo. refresh() takes the initial and the
 * photo address from the account, then uses a cached image or spawns load(), which fills the cache
 * and repaints when it finishes. paintEvent() draws the photo when there is one, so the initial
 * stands in while a load runs or after it fails. The cache and the loader are shared by all
 * avatars in the process, with no lock around them.
 */
#include "components/home/profile_avatar.h"

#include "components/home/home_style.h"
#include "remote_image.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHash>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPhotoDeadlineMs = 15000;
// The avatar is drawn at 40 logical pixels at most.
const QSize kPhotoBox(256, 256);

// A function-local static, built on first use; setAvatarImageLoader() assigns through the returned
// reference.
AvatarImageLoader& loader() {
  static AvatarImageLoader l = fetchAvatarPhoto;
  return l;
}

// Photos already loaded in this run, by address.
QHash<QString, QImage>& photoCache() {
  static QHash<QString, QImage> cache;
  return cache;
}

}  // namespace

QCoro::Task<QImage> fetchAvatarPhoto(QUrl url) {
  static QNetworkAccessManager* nam = new QNetworkAccessManager();
  QNetworkRequest req(url);
  // A redirect must stay on https.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  auto fetching = fetchRemote(*nam, req, kPhotoDeadlineMs, kMaxRemoteImageBytes);
  const RemoteFetch f = co_await std::move(fetching);
  // Any other outcome, such as a 404 with a body, gives a null image before the decoder sees it.
  if (!f.ok || f.status != 200) co_return QImage();
  auto decoding = decodeRemoteImage(f.body, kPhotoBox);
  const std::optional<QImage> image = co_await std::move(decoding);
  co_return image.value_or(QImage());
}

// An empty function restores the default. The cache is cleared so that images from the previous
// loader are not served for the same addresses.
void setAvatarImageLoader(AvatarImageLoader l) {
  loader() = l ? std::move(l) : AvatarImageLoader(fetchAvatarPhoto);
  photoCache().clear();
}

QString avatarInitial(const std::optional<AccountUser>& user) {
  const QString email = user ? user->email : QString();
  const QString name = user && user->displayName ? user->displayName->trimmed() : QString();
  const QString source = name.isEmpty() ? email : name;
  if (source.isEmpty()) return QStringLiteral("?");
  // A character outside the basic plane is two UTF-16 units.
  const qsizetype n = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
  return source.left(n).toUpper();
}

bool isLoadablePhotoUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  return u.isValid() && !u.isRelative() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

ProfileAvatar::ProfileAvatar(AuthAccount& account, double size, bool highlighted, QWidget* parent)
    : QWidget(parent), account_(account), size_(size), highlighted_(highlighted) {
  setFixedSize(int(size), int(size));
  // Hover and presses go to the button underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  refresh();
}

void ProfileAvatar::setHighlighted(bool on) {
  if (on == highlighted_) return;
  highlighted_ = on;
  update();
}

void ProfileAvatar::refresh() {
  const std::optional<AccountUser> user = account_.user();
  initial_ = avatarInitial(user);
  const QString url = user && user->photoUrl ? *user->photoUrl : QString();
  // An unchanged address keeps its photo and starts no second load. A changed one drops the old
  // photo at once, so one account's picture never stays up for the next.
  if (url != photoUrl_) {
    photoUrl_ = url;
    photo_ = QImage();
    if (isLoadablePhotoUrl(url)) {
      if (auto it = photoCache().constFind(url); it != photoCache().constEnd())
        photo_ = *it;
      else
        engine::spawn(load(url), "avatar photo");
    }
  }
  update();
}

QCoro::Task<void> ProfileAvatar::load(QString url) {
  // Taken before the first wait, because the avatar can be destroyed while the photo is loading.
  auto alive = engine::watch(this);
  QImage image;
  try {
    auto fetching = loader()(QUrl(url));
    image = co_await std::move(fetching);
  } catch (...) {
    // A photo that cannot be loaded shows the initial.
  }
  // Cached before the checks below, so a photo that arrives too late for this avatar still serves
  // the next one. If the address went from A to B while A was loading, A is stored but not shown.
  if (!image.isNull()) photoCache().insert(url, image);
  if (!alive || url != photoUrl_) co_return;
  photo_ = image;
  update();
}

int ProfileAvatar::ringAlpha() const {
  return highlighted_ ? withOpacity(AppColors::overlay(), home_style::kRingOpacity).alpha() : 0;
}

void ProfileAvatar::paintEvent(QPaintEvent*) {
  const AppPalette& pal = PaletteScope::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF r(0, 0, size_, size_);
  QPainterPath circle;
  circle.addEllipse(r);
  p.save();
  p.setClipPath(circle);
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, pal.accentBright);
  g.setColorAt(1, pal.accentDeep);
  p.fillRect(r, g);
  if (!photo_.isNull()) {
    // Scales the photo to cover the circle in device pixels, then draws its middle square. For
    // size 40 at a ratio of 2 the target is 80x80: a 256x128 photo becomes 160x80, and the source
    // starts 40 pixels in from the left.
    const QImage scaled = photo_.scaled(QSize(int(size_ * devicePixelRatioF()), int(size_ * devicePixelRatioF())),
                                        Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(r, scaled,
                QRectF(QPointF((scaled.width() - size_ * devicePixelRatioF()) / 2,
                               (scaled.height() - size_ * devicePixelRatioF()) / 2),
                       QSizeF(size_ * devicePixelRatioF(), size_ * devicePixelRatioF())));
  } else {
    // The letter grows with the circle: 0.42 of 40 is 16.8.
    QFont f = TextStyle{.size = size_ * home_style::kInitialScale, .weight = home_style::kInitialWeight}.font();
    p.setFont(f);
    p.setPen(pal.canvas);
    p.drawText(r, Qt::AlignCenter, initial_);
  }
  p.restore();
  if (highlighted_) {
    p.setPen(QPen(withOpacity(pal.overlay, home_style::kRingOpacity), home_style::kRingWidth));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the ellipse in by half the width (0.75) keeps the
    // whole ring inside the widget.
    const double inset = home_style::kRingWidth / 2;
    p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
  }
}
