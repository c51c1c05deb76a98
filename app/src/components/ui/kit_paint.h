// Small painting helpers shared by the kit's controls.
#pragma once

#include "theme.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRegion>

#include <functional>
#include <optional>

class QPainter;

// The palette a control was given, else the active one.
inline const AppPalette& paletteOr(const AppPalette* given) { return given ? *given : AppColors::active(); }

// Linear blend from `a` (t = 0) to `b` (t = 1), alpha included.
QColor mixColor(const QColor& a, const QColor& b, double t);

// A rounded box with a fill and an inner border of `borderWidth`.
void paintBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& border,
              double borderWidth);

// A soft shadow of a rounded rectangle, as a box shadow of `blur` offset by `dy`.
void paintBoxShadow(QPainter& p, const QRectF& rect, double radius, double dy, double blur, const QColor& color);

// Runs `paint` once per band of at most kPaintBandRows device rows across `area`, each clipped to
// its band (within the painter's clip). Qt's raster engine hands a blend of more rows to its thread
// pool and waits for it; on a busy machine that wait costs more than the blend.
inline constexpr int kPaintBandRows = 64;
void paintInBands(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& paint);

// A picture whose middle is all one colour, such as a panel's glass over its shadow. It is drawn
// as the picture's edges and a fill of the middle, which the raster engine blends several times
// faster than as many pixels of an image; pixel for pixel it is the same as drawing the picture.
class FlatMiddleImage {
 public:
  void set(QImage image);
  const QImage& image() const { return image_; }
  bool isNull() const { return image_.isNull(); }
  QRect middle() const { return middle_; }
  void draw(QPainter& p, QPoint at) const;

 private:
  QImage image_;
  QRect middle_;
  QColor colour_;
};

// A control's drawing of one area kept as a picture from one paint to the next: drawn again only
// when the key it was drawn for, the area or the device's pixel ratio changed, and copied in bands.
// A paint of shapes hands Qt's raster thread pool a blend of every few dozen edge pixels; the copy
// of a picture stays on the painting thread.
class PaintedPictureBase {
 public:
  void clear() { image_ = QImage(); }
  bool held() const { return !image_.isNull(); }

 protected:
  bool fits(const QPainter& p, const QRect& area) const;
  // Draws the picture anew: `draw` paints in the painter's own coordinates, from its pen, brush and
  // font, on a transparent picture of `area`.
  void redraw(const QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw);
  // The part of the picture under `exposed` (within the area), at the area's place.
  void copy(QPainter& p, const QRegion& exposed) const;

 private:
  QImage image_;
  QRect area_;
};

template <class Key>
class PaintedPicture : public PaintedPictureBase {
 public:
  void paint(QPainter& p, const QRect& area, const QRegion& exposed, const Key& key,
             const std::function<void(QPainter&)>& draw) {
    if (!key_ || !(*key_ == key) || !fits(p, area)) {
      redraw(p, area, draw);
      key_ = key;
    }
    copy(p, exposed);
  }
  void clear() {
    PaintedPictureBase::clear();
    key_.reset();
  }

 private:
  std::optional<Key> key_;
};
