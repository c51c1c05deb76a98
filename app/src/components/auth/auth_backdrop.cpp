#include "components/auth/auth_backdrop.h"

#include "isar_store.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <engine/task.h>

#include <QPainter>
#include <QRadialGradient>

namespace {

void glow(QPainter& p, QPointF centre, double radius, QColor colour, double opacity) {
  QRadialGradient g(centre, radius);
  QColor inner = colour;
  inner.setAlphaF(std::clamp(opacity, 0.0, 1.0));
  QColor outer = colour;
  outer.setAlpha(0);
  g.setColorAt(0, inner);
  g.setColorAt(1, outer);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, radius, radius);
}

QCoro::Task<void> storeThemeMode(IsarDatabase db, QString name) {
  auto storing = updateAppSettings(std::move(db), [name](AppSettings& s) { s.themeMode = name; });
  co_await std::move(storing);
}

}  // namespace

void paintAuthBackdrop(QPainter& p, QSize size, const AuthSite& site) {
  const double w = size.width(), h = size.height();
  p.fillRect(QRectF(0, 0, w, h), site.canvas);
  p.setRenderHint(QPainter::Antialiasing);
  glow(p, QPointF(w / 2, -h * 0.12), std::max(w, h) * 0.55, site.accent, 0.16 * site.glowStrength);
  glow(p, QPointF(w * 1.02, -h * 0.08), std::max(w, h) * 0.3, site.accentBright, 0.07 * site.glowStrength);
  p.setRenderHint(QPainter::Antialiasing, false);

  // The grid is drawn into its own layer and masked, so the fade does not dim the glows.
  QImage grid(size * p.device()->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  grid.setDevicePixelRatio(p.device()->devicePixelRatioF());
  grid.fill(Qt::transparent);
  {
    QPainter g(&grid);
    g.setPen(QPen(site.gridLine, 1));
    for (int x = 64; x < w; x += 64) g.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
    for (int y = 64; y < h; y += 64) g.drawLine(QPointF(0, y + 0.5), QPointF(w, y + 0.5));
    g.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QRadialGradient mask(QPointF(w / 2, 0), std::max(w, h) * 0.7);
    mask.setColorAt(0, QColor(0, 0, 0, 255));
    mask.setColorAt(0.55, QColor(0, 0, 0, 110));
    mask.setColorAt(1, QColor(0, 0, 0, 0));
    g.fillRect(QRectF(0, 0, w, h), mask);
  }
  p.drawImage(QPointF(0, 0), grid);
}

const QImage& AuthBackdropCache::image(QSize size, const AuthSite& site, qreal dpr) {
  if (image_.isNull() || size != size_ || site.gridLine != key_ || site.accent != glowKey_ || dpr != dpr_) {
    image_ = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(dpr);
    QPainter p(&image_);
    paintAuthBackdrop(p, size, site);
    size_ = size;
    key_ = site.gridLine;
    glowKey_ = site.accent;
    dpr_ = dpr;
    ++builds_;
  }
  return image_;
}

void toggleThemeMode() {
  const ThemeMode next = appThemeMode().value() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
  appThemeMode().setValue(next);
  // A failure to store is not caught here: the mode stays applied for this run.
  if (IsarDatabase db = currentDatabase()) engine::spawn(storeThemeMode(std::move(db), themeModeName(next)), "theme mode");
}
