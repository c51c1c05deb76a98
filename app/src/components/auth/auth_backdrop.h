// The sign-in page's backdrop: the page fill, two soft glows above the top edge and a 64 px grid
// faded out by a radial mask centred on the top edge. Painted once per size and colour set into
// a cached image, built on a worker; a repaint only copies it.
#pragma once

#include "components/auth/auth_site.h"

#include <QFuture>
#include <QImage>
#include <QSize>

class QPainter;
class QPainterPath;

// Paints the backdrop into (0, 0, size) without any cache.
void paintAuthBackdrop(QPainter& p, QSize size, const AuthSite& site);

class AuthBackdropCache {
 public:
  // Paints the backdrop into (0, 0, size) within `clip`, which covers the page whole outside the
  // four `corner`-sized squares at its corners: a copy of the built image once it is there, until
  // then drawn directly (and its build begun), so that no frame waits for the build.
  void paint(QPainter& p, QSize size, const AuthSite& site, qreal dpr, const QPainterPath& clip, int corner);
  // The built backdrop for this size, colour set and pixel ratio, waiting for its build.
  const QImage& image(QSize size, const AuthSite& site, qreal dpr);
  // Begins building the backdrop on a worker, unless it is built or being built already.
  void prepare(QSize size, const AuthSite& site, qreal dpr);
  int builds() const { return builds_; }

 private:
  struct Key {
    QSize size;
    QColor grid, glow;
    qreal dpr = 0;
    bool operator==(const Key&) const = default;
  };
  static Key keyOf(QSize size, const AuthSite& site, qreal dpr) { return {size, site.gridLine, site.accent, dpr}; }
  // Takes over a finished build.
  void adopt();
  bool holds(const Key& key) const { return !image_.isNull() && imageKey_ == key; }

  QImage image_;
  Key imageKey_;
  QFuture<QImage> building_;
  Key buildingKey_;
  int builds_ = 0;
};

// The toggle's action: dark when the mode is dark → light, anything else → dark; applied at once
// and stored in the open database in the background (nothing stored when none is open).
void toggleThemeMode();
