/*
 * Mixes colours and paints boxes, shadows and kept pictures. Shadows are rendered at a quarter of
 * their size, held in a process-wide cache without a lock, so they belong on one thread, and
 * stretched into place. FlatMiddleImage looks for a one-coloured rectangle once in set() so that
 * draw() can fill it instead of blending pixels. PaintedPictureBase keeps a drawing between
 * paints: fits() tells whether it still holds, redraw() renews it, and copy() brings the exposed
 * parts to the screen through paintInBands().
 */
#include "components/ui/kit_paint.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QColor mixColor(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The ends return the given colours untouched, without a trip through floating point.
  if (t <= 0) return a;
  if (t >= 1) return b;
  auto lerp = [t](double x, double y) { return x + (y - x) * t; };
  // A fully transparent end takes the other end's colour so the blend does not pass through black.
  QColor from = a.alpha() == 0 ? QColor(b.red(), b.green(), b.blue(), 0) : a;
  // Opaque red mixed halfway with transparent gives red at half alpha, not a darker red.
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
    // A stroke lies half on each side of its path, so the path moves in by half the width to keep
    // the border inside rect. Width 2 and radius 8 give an inset of 1 and a path radius of 7,
    // whose outer edge is again 8.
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
      // Only the alpha byte is read and written; in this format it is the fourth byte of a pixel
      // on little-endian machines.
      auto at = [&](int i) -> uchar& { return horizontal ? img.scanLine(j)[i * 4 + 3] : img.scanLine(i)[j * 4 + 3]; };
      // The pass overwrites the image in place, while the window still needs the earlier values,
      // hence the copy.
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
  // Three sigmas of margin give the blur room to fade out. For a 100 by 40 box with blur 8, sigma
  // is about 5.1 and spread 16, so the picture is 33 by 18 and the box blur radius 1.
  const double spread = std::ceil(sigma * 3);
  const QSize size(int(std::ceil((rect.width() + 2 * spread) * kScale)),
                   int(std::ceil((rect.height() + 2 * spread) * kScale)));
  static auto* cache = new QHash<QString, QImage>();  // kept for the process
  // dy is left out because it only moves the target. The size is in rounded quarter pixels, so
  // boxes of nearly equal size can share a picture, which is stretched to fit each.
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
      // Drawn opaque so that the blur works on the full alpha range; the colour's own alpha is
      // applied afterwards as opacity.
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
    // The cache is emptied as a whole once it holds 33 pictures. The current one survives, since
    // img has its own reference.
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
  // The callback runs once per band, so it must draw the same thing each time. For 150 rows
  // starting at 10, bands begin at 10, 74 and 138, and the last is 22 rows high.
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

void FlatMiddleImage::set(QImage image) {
  // A fixed 32-bit format lets at() read and compare whole pixels directly.
  image_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  middle_ = QRect();
  const int w = image_.width(), h = image_.height();
  // An empty middle_ tells draw() to paint the picture whole; every early return leaves it so.
  if (w < 3 || h < 3) return;
  const auto at = [this](int x, int y) { return reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x]; };
  const int cx = w / 2, cy = h / 2;
  const QRgb v = at(cx, cy);
  // The run of the middle's colour through the centre of row y, within [l, r].
  const auto run = [&](int y, int l, int r) {
    int a = cx, b = cx;
    while (a > l && at(a - 1, y) == v) --a;
    while (b < r && at(b + 1, y) == v) ++b;
    return std::pair{a, b};
  };
  // Grows a rectangle from the centre pixel: first along its row, then row by row up and down.
  auto [left, right] = run(cy, 0, w - 1);
  // Rows above and below are taken while they keep most of the centre row's run.
  const int least = (right - left + 1) * 4 / 5;
  int top = cy, bottom = cy;
  for (int step : {-1, 1}) {
    for (int y = cy + step; y >= 0 && y < h && at(cx, y) == v; y += step) {
      // Each row is searched only within the current limits, so the rectangle can narrow but not
      // widen again.
      const auto [a, b] = run(y, left, right);
      if (b - a + 1 < least) break;
      left = a;
      right = b;
      (step < 0 ? top : bottom) = y;
    }
  }
  // Rows taken early are checked again against the final, narrower run.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (at(x, y) != v) return;
  // A middle of a few pixels saves nothing: such a picture is drawn whole.
  if (right - left + 1 < 16 || bottom - top + 1 < 16) return;
  middle_ = QRect(QPoint(left, top), QPoint(right, bottom));
  // Unpremultiplied at 16 bits per channel, so less is lost when the fill premultiplies it again.
  colour_ = QColor::fromRgba64(QRgba64::fromArgb32(v).unpremultiplied());
}

void FlatMiddleImage::draw(QPainter& p, QPoint at) const {
  if (middle_.isEmpty()) {
    p.drawImage(at, image_);
    return;
  }
  const int w = image_.width(), h = image_.height();
  const QRect m = middle_;
  // The strips above and below take the full width and the side strips only the middle's height.
  // Nothing overlaps, as translucent pixels would otherwise blend twice. A 100 by 60 picture with
  // a 60 by 30 middle at (20, 15) gives two strips of 100 by 15 and two of 20 by 30.
  for (const QRect& part :
       {QRect(0, 0, w, m.top()), QRect(0, m.bottom() + 1, w, h - m.bottom() - 1),
        QRect(0, m.top(), m.left(), m.height()), QRect(m.right() + 1, m.top(), w - m.right() - 1, m.height())})
    if (!part.isEmpty()) p.drawImage(at + part.topLeft(), image_, part);
  p.fillRect(m.translated(at), colour_);
}

bool PaintedPictureBase::fits(const QPainter& p, const QRect& area) const {
  const QPaintDevice* device = p.device();
  const qreal dpr = device ? device->devicePixelRatio() : 1.0;
  // The position counts as well as the size, because copy() places the picture at the stored area.
  return !image_.isNull() && area == area_ && image_.devicePixelRatio() == dpr &&
         (!device || image_.logicalDpiY() == device->logicalDpiY());
}

void PaintedPictureBase::redraw(const QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw) {
  const QPaintDevice* device = p.device();
  const qreal dpr = device ? device->devicePixelRatio() : 1.0;
  const QSize size = (QSizeF(area.size()) * dpr).toSize();
  area_ = area;
  // A null picture makes fits() fail and copy() do nothing, so an empty area needs no other
  // handling.
  if (size.isEmpty()) {
    image_ = QImage();
    return;
  }
  // The buffer is reused while the size stays the same; the fill below clears what it held.
  if (image_.size() != size) image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(dpr);
  if (device) {
    // Text is shaped for the device's resolution: the picture takes the same.
    image_.setDotsPerMeterX(qRound(device->logicalDpiX() / 0.0254));
    // There are 0.0254 metres in an inch: 96 dpi becomes 3780 dots per metre, which reads back as
    // 96 in fits().
    image_.setDotsPerMeterY(qRound(device->logicalDpiY() / 0.0254));
  }
  image_.fill(Qt::transparent);
  QPainter q(&image_);
  q.setFont(p.font());
  q.setPen(p.pen());
  q.setBrush(p.brush());
  // Moves the area's corner to the picture's origin, so draw can keep using the control's
  // coordinates.
  q.translate(-area.topLeft());
  draw(q);
}

void PaintedPictureBase::copy(QPainter& p, const QRegion& exposed) const {
  if (image_.isNull()) return;
  const qreal dpr = image_.devicePixelRatio();
  for (const QRect& r : exposed& area_) {
    // The source is in picture pixels, relative to the area. With the area at (10, 10) and a ratio
    // of 2, an exposed 20 by 8 rectangle at (15, 10) reads 40 by 16 pixels from (10, 0).
    const QRectF source(QPointF(r.topLeft() - area_.topLeft()) * dpr, QSizeF(r.size()) * dpr);
    paintInBands(p, QRectF(r), [&](QPainter& q) { q.drawImage(QRectF(r), image_, source); });
  }
}
