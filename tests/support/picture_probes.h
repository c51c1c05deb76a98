// Probes of what a picture of a view must show at known places.
#pragma once

#include "theme.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace testing_support {

// The two palettes of the app, by name, for tests that look at a screen in both.
struct NamedPalette {
  const char* name;
  const AppPalette& palette;
};
inline std::vector<NamedPalette> bothPalettes() { return {{"light", AppPalette::light()}, {"dark", AppPalette::dark()}}; }

// A PNG of `size` in one colour, as a screenshot arrives.
inline QByteArray pngOf(QSize size, QColor color) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(color);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return out;
}

// Whether the picture's pixel at `at` is `expected`, each channel within `tolerance`.
inline ::testing::AssertionResult pixelIs(const QImage& picture, QPoint at, QColor expected, int tolerance = 8) {
  const QColor got = picture.pixelColor(at);
  if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
      std::abs(got.blue() - expected.blue()) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel at (" << at.x() << ", " << at.y() << ") is "
                                       << got.name().toStdString() << ", expected " << expected.name().toStdString();
}

// The share of the pixels in `area` that differ between two pictures of the same size.
inline double changedShare(const QImage& before, const QImage& after, QRect area) {
  area &= before.rect() & after.rect();
  if (area.isEmpty()) return 0;
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
  return double(changed) / (area.width() * area.height());
}

// The largest difference of any channel, alpha included, between two pictures of the same size
// (255 for pictures of different sizes).
inline int largestDifference(const QImage& before, const QImage& after) {
  if (before.size() != after.size()) return 255;
  const QImage a = before.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage b = after.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int most = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                       std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
  }
  return most;
}

// The lightness of the brightest pixel in `area`.
inline int brightest(const QImage& picture, QRect area) {
  int most = 0;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) most = std::max(most, picture.pixelColor(x, y).lightness());
  return most;
}

// The contrast ratio of two colours, 1 (the same) to 21 (black on white), from the program's own
// relative luminance.
inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = ::relativeLuminance(a), lb = ::relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `area` have: the background of a text drawn there.
inline QColor commonColor(const QImage& picture, QRect area) {
  std::map<QRgb, int> counts;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y) | 0xff000000u];
  QRgb best = 0;
  int most = -1;
  for (const auto& [rgb, n] : counts)
    if (n > most) best = rgb, most = n;
  return QColor::fromRgb(best);
}

// How far the ink of a text in `area` stands out from the area's background: the contrast of the
// pixel that differs most from the most common colour there (1 when nothing is drawn).
inline double inkContrast(const QImage& picture, QRect area) {
  const QColor ground = commonColor(picture, area);
  double most = 1;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      most = std::max(most, contrastRatio(ground, QColor::fromRgb(picture.pixel(x, y) | 0xff000000u)));
  return most;
}

// Whether the text in `area` reads against its background with a contrast of at least `least`.
inline ::testing::AssertionResult readable(const QImage& picture, QRect area, double least = 3.0) {
  const double got = inkContrast(picture, area);
  if (got >= least) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "text in (" << area.x() << ", " << area.y() << ", " << area.width() << " x "
                                       << area.height() << ") has a contrast of " << got << " on "
                                       << commonColor(picture, area).name().toStdString() << ", needs " << least;
}

}  // namespace testing_support
