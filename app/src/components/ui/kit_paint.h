// Small painting helpers shared by the kit's controls.
#pragma once

#include "theme.h"

#include <QColor>
#include <QRectF>

#include <functional>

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
