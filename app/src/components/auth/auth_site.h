// The sign-in page's colour set for one palette: every piece of the page paints with it. Derived
// once per palette object; a theme switch swaps the palette and so the set.
#pragma once

#include "theme.h"

#include <QColor>

class QWidget;

struct AuthSite {
  bool dark = false;
  QColor canvas, border, textMuted, ink, softInk, faintInk, accent, accentBright, danger;
  QColor onAccent;
  QColor fieldFill, fieldFillHot, gridLine;
  double glowStrength = 1.0;

  TextStyle label() const;    // field labels, soft ink
  TextStyle caption() const;  // subtitles, faint ink
  TextStyle mono() const;     // small spaced capitals, faint ink
  TextStyle title() const;    // form and verification titles, ink
};

// Derives the set (a light palette: canvas luminance at least 0.5).
AuthSite deriveAuthSite(const AppPalette& palette);
// The set of a palette object, cached for as long as the process runs (palettes are constants).
const AuthSite& authSiteFor(const AppPalette& palette);
// The set of the palette in force for `widget` (nearest PaletteScope, else the active palette).
const AuthSite& authSiteOf(const QWidget* widget);
