#include "components/auth/auth_backdrop.h"

#include "components/auth/auth_style.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <engine/task.h>

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// A soft round glow: full strength at its centre, nothing at its rim; only its part inside the
// page is filled.
void glow(QPainter& p, const QRectF& page, QPointF centre, double radius, QColor colour, double opacity) {
  QRadialGradient g(centre, radius);
  QColor inner = colour;
  inner.setAlphaF(std::clamp(opacity, 0.0, 1.0));
  QColor outer = colour;
  outer.setAlpha(0);
  g.setColorAt(0, inner);
  g.setColorAt(1, outer);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  p.fillRect(box.intersected(page), g);
}

QCoro::Task<void> storeThemeMode(ObjectDatabase db, QString name) {
  auto storing = updateAppSettings(std::move(db), [name](AppSettings& s) { s.themeMode = name; });
  co_await std::move(storing);
}

}  // namespace

void paintAuthBackdrop(QPainter& p, QSize size, const AuthSite& site) {
  using namespace auth_style;
  const double w = size.width(), h = size.height();
  const QRectF page(0, 0, w, h);
  p.fillRect(page, site.canvas);
  glow(p, page, QPointF(w / 2, h * kGlowTop), std::max(w, h) * kGlowReach, site.accent,
       kGlowOpacity * site.glowStrength);
  glow(p, page, QPointF(w * kSideGlowX, h * kSideGlowTop), std::max(w, h) * kSideGlowReach, site.accentBright,
       kSideGlowOpacity * site.glowStrength);

  // The grid fades by a radial mask centred on the top edge. Each line is drawn in short pieces,
  // each in the mask's strength at its middle: a gradient pen costs ten times as much.
  const QPointF centre(w / 2, 0);
  const double reach = std::max(w, h) * kGridReach;
  const auto strength = [&](QPointF at) {
    const double d = std::hypot(at.x() - centre.x(), at.y() - centre.y()) / reach;
    if (d >= 1) return 0.0;
    return d < 0.55 ? 1 - (1 - 110 / 255.0) * d / 0.55 : (110 / 255.0) * (1 - d) / 0.45;
  };
  const auto piece = [&](QPointF a, QPointF b) {
    QColor c = site.gridLine;
    c.setAlphaF(site.gridLine.alphaF() * strength((a + b) / 2));
    if (c.alpha() == 0) return;
    p.setPen(QPen(c, 1));
    p.drawLine(a, b);
  };
  p.setRenderHint(QPainter::Antialiasing, false);
  constexpr int kPieces = kGridPieces;
  for (int x = kGridStep; x < w; x += kGridStep)
    for (int i = 0; i < kPieces; ++i) piece(QPointF(x + 0.5, h * i / kPieces), QPointF(x + 0.5, h * (i + 1) / kPieces));
  for (int y = kGridStep; y < h; y += kGridStep)
    for (int i = 0; i < kPieces; ++i) piece(QPointF(w * i / kPieces, y + 0.5), QPointF(w * (i + 1) / kPieces, y + 0.5));
}

namespace {

QImage buildBackdrop(QSize size, AuthSite site, qreal dpr) {
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  QPainter p(&image);
  paintAuthBackdrop(p, size, site);
  return image;
}

}  // namespace

void AuthBackdropCache::adopt() {
  if (!building_.isValid() || !building_.isFinished()) return;
  image_ = building_.result();
  imageKey_ = buildingKey_;
  building_ = {};
  ++builds_;
}

void AuthBackdropCache::prepare(QSize size, const AuthSite& site, qreal dpr) {
  adopt();
  const Key key = keyOf(size, site, dpr);
  if (size.isEmpty() || holds(key) || (building_.isValid() && buildingKey_ == key)) return;
  // A build for an older size or colour set runs out unseen.
  buildingKey_ = key;
  building_ = QtConcurrent::run(buildBackdrop, size, site, dpr);
}

void AuthBackdropCache::paint(QPainter& p, QSize size, const AuthSite& site, qreal dpr, const QPainterPath& clip,
                              int corner) {
  adopt();
  const Key key = keyOf(size, site, dpr);
  // A pixel ratio off the whole numbers puts the corner copies between device pixels.
  if (!holds(key) && dpr != std::round(dpr)) image(size, site, dpr);
  p.save();
  p.setClipPath(clip, Qt::IntersectClip);
  if (holds(key)) {
    p.drawImage(QPointF(0, 0), image_);
    p.restore();
    return;
  }
  image_ = QImage();
  // Drawn straight onto the page where the clip covers it whole, as the copy would leave it
  // there; the corner squares, where the clip's edge blends, get small copies of their own.
  const QRect page(QPoint(0, 0), size);
  const QRect squares[] = {{0, 0, corner, corner},
                           {size.width() - corner, 0, corner, corner},
                           {0, size.height() - corner, corner, corner},
                           {size.width() - corner, size.height() - corner, corner, corner}};
  QRegion inside(page);
  for (const QRect& square : squares) inside -= square;
  p.save();
  p.setClipRegion(inside, Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing, false);  // as on the build's fresh painter
  paintAuthBackdrop(p, size, site);
  p.restore();
  for (const QRect& square : squares) {
    QImage piece(square.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    piece.setDevicePixelRatio(dpr);
    QPainter q(&piece);
    q.translate(-square.topLeft());
    paintAuthBackdrop(q, size, site);
    q.end();
    p.drawImage(square.topLeft(), piece);
  }
  p.restore();
  // Begun once this frame's drawing is done, so that its fills do not compete with the frame's.
  prepare(size, site, dpr);
}

const QImage& AuthBackdropCache::image(QSize size, const AuthSite& site, qreal dpr) {
  prepare(size, site, dpr);
  if (building_.isValid()) building_.waitForFinished();
  adopt();
  return image_;
}

void toggleThemeMode() {
  const ThemeMode next = appThemeMode().value() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
  appThemeMode().setValue(next);
  // A failure to store is not caught here: the mode stays applied for this run.
  if (ObjectDatabase db = currentDatabase())
    engine::spawn(storeThemeMode(std::move(db), themeModeName(next)), "theme mode");
}
