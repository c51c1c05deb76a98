// Probes of what a picture of a view must show at known places.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstdlib>

namespace testing_support {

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

// The lightness of the brightest pixel in `area`.
inline int brightest(const QImage& picture, QRect area) {
  int most = 0;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) most = std::max(most, picture.pixelColor(x, y).lightness());
  return most;
}

}  // namespace testing_support
