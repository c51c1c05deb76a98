// The sign-in page's backdrop: the page fill, two soft glows above the top edge and a 64 px grid
// faded out by a radial mask centred on the top edge. Painted once per size and colour set into
// a cached image; a repaint only copies it.
#pragma once

#include "components/auth/auth_site.h"

#include <QImage>
#include <QSize>

class QPainter;

// Paints the backdrop into (0, 0, size) without any cache.
void paintAuthBackdrop(QPainter& p, QSize size, const AuthSite& site);

class AuthBackdropCache {
 public:
  // The backdrop for this size, colour set and pixel ratio; rebuilt only when one of them changed.
  const QImage& image(QSize size, const AuthSite& site, qreal dpr);
  int builds() const { return builds_; }

 private:
  QImage image_;
  QSize size_;
  QColor key_;
  QColor glowKey_;
  qreal dpr_ = 0;
  int builds_ = 0;
};

// The toggle's action: dark when the mode is dark → light, anything else → dark; applied at once
// and stored in the open database in the background (nothing stored when none is open).
void toggleThemeMode();
