#include "components/ui/kit_paint.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QColor mixColor(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t <= 0) return a;
  if (t >= 1) return b;
  auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  // A fully transparent end takes the other end's colour so the blend does not pass through black.
  QColor from = a.alpha() == 0 ? QColor(b.red(), b.green(), b.blue(), 0) : a;
  QColor to = b.alpha() == 0 ? QColor(a.red(), a.green(), a.blue(), 0) : b;
  return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                          float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

void paintBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
              double borderWidth) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(rect, radius, radius);
  if (fill.alpha() > 0) p.fillPath(outer, fill);
  if (borderWidth > 0 && border.alpha() > 0) {
    const double h = borderWidth / 2;
    p.setPen(QPen(border, borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h), std::max(0.0, radius - h));
  }
  p.restore();
}

namespace {

// Three box blurs approximate a gaussian; done at a quarter of the size, the shadow is smooth.
void boxBlurAlpha(QImage& img, int radius) {
  if (radius < 1) return;
  const int w = img.width(), h = img.height();
  std::vector<int> line(std::max(w, h));
  auto pass = [&](bool horizontal) {
    const int n = horizontal ? w : h, m = horizontal ? h : w;
    for (int j = 0; j < m; ++j) {
      auto at = [&](int i) -> uchar& { return horizontal ? img.scanLine(j)[i * 4 + 3] : img.scanLine(i)[j * 4 + 3]; };
      for (int i = 0; i < n; ++i) line[i] = at(i);
      int sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += line[std::clamp(i, 0, n - 1)];
      for (int i = 0; i < n; ++i) {
        at(i) = uchar(sum / (2 * radius + 1));
        sum += line[std::min(i + radius + 1, n - 1)] - line[std::max(i - radius, 0)];
      }
    }
  };
  for (int k = 0; k < 3; ++k) {
    pass(true);
    pass(false);
  }
}

}  // namespace

void paintBoxShadow(QPainter& p, const QRectF& rect, double radius, double dy, double blur, const QColor& color) {
  if (color.alpha() == 0 || rect.isEmpty()) return;
  constexpr double kScale = 0.25;
  const double sigma = blur * 0.57735 + 0.5;  // the blur radius as a gaussian's sigma
  const double spread = std::ceil(sigma * 3);
  const QSize size(int(std::ceil((rect.width() + 2 * spread) * kScale)),
                   int(std::ceil((rect.height() + 2 * spread) * kScale)));
  static auto* cache = new QHash<QString, QImage>();  // kept for the process
  const QString key =
      QStringLiteral("%1x%2/%3/%4/%5").arg(size.width()).arg(size.height()).arg(radius).arg(blur).arg(color.rgba());
  QImage img = cache->value(key);
  if (img.isNull()) {
    img = QImage(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
      QPainter ip(&img);
      ip.setRenderHint(QPainter::Antialiasing);
      ip.scale(kScale, kScale);
      ip.setPen(Qt::NoPen);
      ip.setBrush(QColor(color.red(), color.green(), color.blue(), 255));
      ip.drawRoundedRect(QRectF(spread, spread, rect.width(), rect.height()), radius, radius);
    }
    // Box width for three passes that match the sigma.
    boxBlurAlpha(img, std::max(1, int(std::round(sigma * kScale * 0.9))));
    if (color.alpha() < 255) {
      QImage faded(img.size(), QImage::Format_ARGB32);
      faded.fill(Qt::transparent);
      QPainter fp(&faded);
      fp.setOpacity(color.alphaF());
      fp.drawImage(0, 0, img);
      fp.end();
      img = faded;
    }
    if (cache->size() > 32) cache->clear();
    cache->insert(key, img);
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF target(rect.x() - spread, rect.y() - spread + dy, rect.width() + 2 * spread, rect.height() + 2 * spread);
  p.drawImage(target, img);
  p.restore();
}

void paintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& paint) {
  const QRect rows = p.transform().mapRect(area).toAlignedRect();
  if (rows.height() <= kPaintBandRows) {
    paint(p);
    return;
  }
  // Bands are cut in device rows: the clip is set without the painter's transform.
  const QTransform t = p.transform();
  for (int top = rows.top(); top <= rows.bottom(); top += kPaintBandRows) {
    p.save();
    p.resetTransform();
    p.setClipRect(QRect(rows.left(), top, rows.width(), std::min(kPaintBandRows, rows.bottom() + 1 - top)),
                  p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    p.setTransform(t);
    paint(p);
    p.restore();
  }
}

bool PaintedPictureBase::fits(const QPainter& p, const QRect& area) const {
  const QPaintDevice* device = p.device();
  const qreal dpr = device ? device->devicePixelRatio() : 1.0;
  return !image_.isNull() && area == area_ && image_.devicePixelRatio() == dpr &&
         (!device || image_.logicalDpiY() == device->logicalDpiY());
}

void PaintedPictureBase::redraw(const QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw) {
  const QPaintDevice* device = p.device();
  const qreal dpr = device ? device->devicePixelRatio() : 1.0;
  const QSize size = (QSizeF(area.size()) * dpr).toSize();
  area_ = area;
  if (size.isEmpty()) {
    image_ = QImage();
    return;
  }
  if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(dpr);
  if (device) {
    // Text is shaped for the device's resolution: the picture takes the same.
    image_.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
    image_.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
  }
  image_.fill(Qt::transparent);
  QPainter q(&image_);
  q.setFont(p.font());
  q.setPen(p.pen());
  q.setBrush(p.brush());
  q.translate(-area.topLeft());
  draw(q);
}

void PaintedPictureBase::copy(QPainter& p, const QRegion& exposed) const {
  if (image_.isNull()) return;
  const qreal dpr = image_.devicePixelRatio();
  for (const QRect& r : exposed & area_) {
    const QRectF source(QPointF(r.topLeft() - area_.topLeft()) * dpr, QSizeF(r.size()) * dpr);
    paintInBands(p, QRectF(r), [&](QPainter& q) { q.drawImage(QRectF(r), image_, source); });
  }
}
