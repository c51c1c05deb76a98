#include "components/auth/auth_backdrop.h"

#include "components/auth/auth_style.h"
#include "object_store.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <engine/task.h>

#include <QPainter>
#include <QRadialGradient>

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
  if (ObjectDatabase db = currentDatabase())
    engine::spawn(storeThemeMode(std::move(db), themeModeName(next)), "theme mode");
}
