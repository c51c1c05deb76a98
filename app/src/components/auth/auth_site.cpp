/*
 * Turns a palette into the colours and text styles that the sign-in page paints with. A widget
 * leads to the palette in force for it, and that palette's address to a stored set, derived on the
 * first request.
 */
#include "components/auth/auth_site.h"

#include "components/auth/auth_style.h"

#include <QHash>

namespace {
QColor tint(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}
}  // namespace

using namespace auth_style;

TextStyle AuthSite::label() const { return kSiteLabel.withColor(softInk); }
TextStyle AuthSite::caption() const { return kSiteCaption.withColor(faintInk); }
TextStyle AuthSite::mono() const { return kSiteMono.withColor(faintInk); }
TextStyle AuthSite::title() const { return kSiteTitle.withColor(ink); }

AuthSite deriveAuthSite(const AppPalette& p) {
  AuthSite s;
  s.dark = relativeLuminance(p.canvas) < kDarkBelow;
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
  // The tints are the primary text colour at a low alpha: 8 of 255, about 3%, for a dark site's
  // field.
  s.fieldFill = tint(p.textPrimary, s.dark ? kFieldTintDark : kFieldTintLight);
  s.fieldFillHot = tint(p.textPrimary, s.dark ? kFieldHotTintDark : kFieldHotTintLight);
  s.gridLine = tint(p.textPrimary, s.dark ? kGridTintDark : kGridTintLight);
  s.glowStrength = s.dark ? kGlowStrengthDark : kGlowStrengthLight;
  return s;
}

const AuthSite& authSiteFor(const AppPalette& palette) {
  // Keyed by address, not by content: a palette altered in place would keep its old set.
  static QHash<const AppPalette*, AuthSite> sites;
  auto it = sites.find(&palette);
  if (it == sites.end()) it = sites.insert(&palette, deriveAuthSite(palette));
  return *it;
}

const AuthSite& authSiteOf(const QWidget* widget) { return authSiteFor(PaletteScope::of(widget)); }
