#include "components/auth/auth_site.h"

#include <QHash>

namespace {
QColor tint(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}
}  // namespace

TextStyle AuthSite::label() const { return TextStyle{.size = 12.5, .weight = 500, .color = softInk}; }
TextStyle AuthSite::caption() const { return TextStyle{.size = 13, .weight = 400, .color = faintInk}; }
TextStyle AuthSite::mono() const {
  return TextStyle{.size = 10.5, .weight = 600, .letterSpacing = 1.6, .color = faintInk};
}
TextStyle AuthSite::title() const {
  return TextStyle{.size = 28, .weight = 400, .letterSpacing = -0.4, .lineHeight = 1.15, .color = ink};
}

AuthSite deriveAuthSite(const AppPalette& p) {
  AuthSite s;
  s.dark = relativeLuminance(p.canvas) < 0.5;
  s.canvas = p.canvas;
  s.border = p.border;
  s.textMuted = p.textMuted;
  s.ink = p.textPrimary;
  s.softInk = p.textSecondary;
  s.faintInk = p.textTertiary;
  s.accent = p.accent;
  s.accentBright = p.accentBright;
  s.danger = p.danger;
  s.onAccent = onColor(p.accent, p);
  s.fieldFill = tint(p.textPrimary, s.dark ? 8 : 10);
  s.fieldFillHot = tint(p.textPrimary, s.dark ? 15 : 20);
  s.gridLine = tint(p.textPrimary, s.dark ? 7 : 8);
  s.glowStrength = s.dark ? 1.0 : 0.55;
  return s;
}

const AuthSite& authSiteFor(const AppPalette& palette) {
  static QHash<const AppPalette*, AuthSite> sites;
  auto it = sites.find(&palette);
  if (it == sites.end()) it = sites.insert(&palette, deriveAuthSite(palette));
  return *it;
}

const AuthSite& authSiteOf(const QWidget* widget) { return authSiteFor(PaletteScope::of(widget)); }
