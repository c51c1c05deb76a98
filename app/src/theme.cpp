/*
 * Supplies the colours, text styles and Qt palettes the widgets draw with. Three constant palettes
 * are passed around by address: one is active for the application, and a PaletteScope on a widget
 * overrides it for that widget and those below it. The desktop's light or dark preference arrives
 * over D-Bus, and paletteForMode combines such a preference with the chosen mode. The theme
 * builders turn a palette into an AppTheme, which applyTo puts on one widget or on the whole
 * application.
 */
#include "theme.h"

#include "fonts_icons.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

// The gradient runs straight down, with stops as fractions of the height: with a bottom stop of
// 0.92, a rectangle 100 high reaches its bottom colour at 92 and keeps it from there on.
QLinearGradient HeroGradient::over(const QRectF& rect) const {
  QLinearGradient g(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
  g.setColorAt(topStop, top);
  g.setColorAt(bottomStop, bottom);
  return g;
}

namespace {

// fromRgb ignores the alpha byte, so the six-digit literals below come out opaque.
QColor rgb(QRgb v) { return QColor::fromRgb(v); }
QColor rgba(QRgb v, int alpha) {
  QColor c = QColor::fromRgb(v);
  c.setAlpha(alpha);
  return c;
}

// The palettes are told apart by address, not by content, and scopes and themes keep pointers to
// them, so they must stay single objects that live as long as the process.
const AppPalette kLight{
    .accent = rgb(0x004E23),
    .accentBright = rgb(0x013718),
    .accentDeep = rgb(0x002912),
    .canvas = rgb(0xFCFBF8),
    .surface = rgb(0xF5F3ED),
    .surfaceHigh = rgb(0xFEFDFB),
    .border = rgb(0xE5E0D8),
    .hairline = rgb(0xEBE7DF),
    .textPrimary = rgb(0x1E1C1A),
    .textSecondary = rgb(0x5A5550),
    .textTertiary = rgb(0x7D7770),
    .textMuted = rgb(0xAAA39B),
    .success = rgb(0x004E23),
    .danger = rgb(0xC64545),
    .gold = rgb(0xE8A55A),
    .goldBright = rgb(0xF0BC82),
    .goldDeep = rgb(0xC17D34),
    .overlay = rgb(0x18181B),
    .heroGradient = {rgb(0xF6F4EB), 0.0, rgb(0xFDFCF8), 0.92},
};

const AppPalette kDark{
    .accent = rgb(0xEDEDED),
    .accentBright = rgb(0xFFFFFF),
    .accentDeep = rgb(0xC7C7C7),
    .canvas = rgb(0x0A0A0B),
    .surface = rgb(0x121214),
    .surfaceHigh = rgb(0x18181B),
    .border = rgb(0x26262A),
    .hairline = rgb(0x1D1D20),
    .textPrimary = rgb(0xF4F4F5),
    .textSecondary = rgb(0xA1A1AA),
    .textTertiary = rgb(0x71717A),
    .textMuted = rgb(0x52525B),
    .success = rgb(0x22C55E),
    .danger = rgb(0xEF4444),
    .gold = rgb(0xD4AF37),
    .goldBright = rgb(0xE5C768),
    .goldDeep = rgb(0xA6841C),
    .overlay = rgb(0xF4F4F5),
    .heroGradient = {rgb(0x161618), 0.0, rgb(0x0A0A0B), 1.0},
};

// The hairline here is translucent white (0x14 is 20 of 255, about 8%), so it takes on the colour
// of whatever it is drawn over.
const AppPalette kHud{
    .accent = rgb(0x6366F1),
    .accentBright = rgb(0x818CF8),
    .accentDeep = rgb(0x4F46E5),
    .canvas = rgb(0x0A0A0C),
    .surface = rgb(0x121214),
    .surfaceHigh = rgb(0x18181B),
    .border = rgb(0x27272A),
    .hairline = rgba(0xFFFFFF, 0x14),
    .textPrimary = rgb(0xF4F4F5),
    .textSecondary = rgb(0xA1A1AA),
    .textTertiary = rgb(0x71717A),
    .textMuted = rgb(0x52525B),
    .success = rgb(0x10B981),
    .danger = rgb(0xF43F5E),
    .gold = rgb(0xE8B84B),
    .goldBright = rgb(0xF6D68A),
    .goldDeep = rgb(0xC2932E),
    .overlay = rgb(0xFFFFFF),
    .heroGradient = {rgb(0x151522), 0.0, rgb(0x0C0C11), 0.92},
};

// Not owned: setActive stores the address it is given, so that palette must outlive its time as
// the active one. Changing it tells nobody; whoever switches must also refresh what is already
// drawn.
const AppPalette* gActive = &kLight;

// Undoes the sRGB transfer curve for a channel from 0 to 1, since luminance adds up only in linear
// light: 0.5 becomes about 0.21.
double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

const AppPalette& AppPalette::light() { return kLight; }
const AppPalette& AppPalette::dark() { return kDark; }
const AppPalette& AppPalette::hud() { return kHud; }

// The weights add up to 1, so black gives 0 and white 1; alpha plays no part.
double relativeLuminance(const QColor& c) {
  const QColor s = c.toRgb();
  return 0.2126 * linearChannel(s.redF()) + 0.7152 * linearChannel(s.greenF()) + 0.0722 * linearChannel(s.blueF());
}

// The dark palette's accent 0xEDEDED has a luminance near 0.85 and gets the near-black canvas as
// its text colour; the light palette's 0x004E23 is near 0.06 and gets white.
QColor onColor(const QColor& fill, const AppPalette& palette) {
  return relativeLuminance(fill) > 0.5 ? palette.canvas : QColor(Qt::white);
}

// Replaces the alpha rather than scaling it: a colour already at 0.5 given 0.7 ends at 0.7, not
// 0.35.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

const AppPalette& AppColors::active() { return *gActive; }
void AppColors::setActive(const AppPalette& palette) { gActive = &palette; }

// Carries over size, weight and letter spacing only; a QFont has no place for the style's line
// height and colour, so the caller must apply those itself.
QFont TextStyle::font() const {
  static const bool fontsRegistered = registerAppFonts();  // the first text style makes Geist known
  Q_UNUSED(fontsRegistered);
  QFont f(QStringList{QStringLiteral("Geist"), QStringLiteral("Inter")});
  // Stands in when there is no screen to ask. At 96 dpi a size of 28 becomes 21 points, which Qt
  // renders as 28 pixels again.
  double dpi = 96;
  if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  // QFont takes fractional sizes only in points; convert so that `size` is logical pixels.
  f.setPointSizeF(size * 72.0 / dpi);
  f.setWeight(static_cast<QFont::Weight>(weight));
  // Absolute spacing is added to each letter's advance; left unset, the font's own spacing stays.
  if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

TextStyle defaultTextStyle() {
  return {.size = TextStyle::kDefaultSize,
          .weight = 400,
          .lineHeight = TextStyle::kDefaultLineHeight,
          .color = AppColors::textPrimary()};
}

TextStyle AppText::displayLg() {
  return {.size = 40, .weight = 400, .letterSpacing = -0.8, .lineHeight = 1.1, .color = AppColors::textPrimary()};
}
TextStyle AppText::displayMd() {
  return {.size = 28, .weight = 400, .letterSpacing = -0.4, .lineHeight = 1.15, .color = AppColors::textPrimary()};
}
TextStyle AppText::displaySm() {
  return {.size = 21, .weight = 400, .letterSpacing = -0.3, .lineHeight = 1.2, .color = AppColors::textPrimary()};
}
// The small styles from here to caption leave out the line height, so TextStyle's own default
// applies.
TextStyle AppText::eyebrow() {
  return {.size = 10.5, .weight = 700, .letterSpacing = 1.0, .color = AppColors::textTertiary()};
}
TextStyle AppText::fieldLabel() { return {.size = 12.5, .weight = 500, .color = AppColors::textSecondary()}; }
TextStyle AppText::caption() { return {.size = 11.5, .weight = 400, .color = AppColors::textSecondary()}; }
TextStyle AppText::code() { return {.size = 12, .weight = 400, .lineHeight = 1.5, .color = AppColors::textPrimary()}; }

// --- PaletteScope -------------------------------------------------------------------------------

PaletteScope::PaletteScope(QWidget* host, const AppPalette& palette) : QObject(host), palette_(&palette) {
  setObjectName(QStringLiteral("PaletteScope"));
}

// Keeps one scope per host: a second call changes the palette of the existing scope, so pointers
// to it and its listeners stay good. The host owns the scope as its QObject parent.
PaletteScope* PaletteScope::install(QWidget* host, const AppPalette& palette) {
  for (QObject* child : host->children()) {
    if (auto* scope = qobject_cast<PaletteScope*>(child)) {
      scope->setPalette(palette);
      return scope;
    }
  }
  return new PaletteScope(host, palette);
}

// Starts at the widget itself, so the nearest scope wins over those further up. The walk follows
// parentWidget across window borders, so a dialog finds the scope of the widget it was opened on.
PaletteScope* PaletteScope::find(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    for (QObject* child : w->children())
      if (auto* scope = qobject_cast<PaletteScope*>(child)) return scope;
  }
  return nullptr;
}

const AppPalette& PaletteScope::of(const QWidget* widget) {
  if (auto* scope = find(widget)) return scope->palette();
  return AppColors::active();
}

void PaletteScope::setPalette(const AppPalette& palette) {
  // Installing the same palette again must not wake the listeners. The new pointer is stored
  // before they are told, so they read the new colours.
  if (&palette == palette_) return;
  palette_ = &palette;
  changes_.notifyListeners();
}

// --- Theme mode ---------------------------------------------------------------------------------

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::system:
      return QStringLiteral("system");
    case ThemeMode::dark:
      return QStringLiteral("dark");
    case ThemeMode::light:
      break;
  }
  // Serves light and also a value outside the enum.
  return QStringLiteral("light");
}

engine::ValueNotifier<ThemeMode>& appThemeMode() {
  static engine::ValueNotifier<ThemeMode> mode{ThemeMode::light};
  return mode;
}

const AppPalette& paletteForMode(ThemeMode mode, Brightness platform) {
  // The platform's brightness counts in system mode alone; an explicit light or dark overrides it.
  if (mode == ThemeMode::dark || (mode == ThemeMode::system && platform != Brightness::light))
    return AppPalette::dark();
  return AppPalette::light();
}

// --- Desktop colour scheme ----------------------------------------------------------------------

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read answers a variant that may itself hold a variant (older portals nest one level deeper).
uint unwrapUint(QVariant v) {
  // Peels at most three layers: a 1 wrapped twice comes out after two turns. Something that is no
  // number becomes 0, which fromPortalValue reads as light.
  for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
    v = qvariant_cast<QDBusVariant>(v).variant();
  return v.toUInt();
}
}  // namespace

SystemColorScheme& SystemColorScheme::instance() {
  static SystemColorScheme* scheme = new SystemColorScheme();  // lives for the process
  return *scheme;
}

// The portal sends 0 for no preference, 1 for dark and 2 for light, so no preference counts as
// light.
Brightness SystemColorScheme::fromPortalValue(uint value) { return value == 1 ? Brightness::dark : Brightness::light; }

void SystemColorScheme::start() {
  if (started_) return;
  // Set before the bus is checked, so without a session bus later calls do nothing either.
  started_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Listening begins before the value is read, so a change made between the two is not missed.
  // SLOT finds the handler by its text at run time: renaming onSettingChanged or changing its
  // parameter breaks this without a compile error.
  if (!bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                   SLOT(onSettingChanged(QDBusMessage))))
    qWarning("desktop colour scheme: cannot listen for changes: %s", qPrintable(bus.lastError().message()));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
  call << kAppearance << kColorScheme;
  // The call does not block; until the reply comes, brightness_ keeps its value. After two seconds
  // without one, the watcher finishes with an error.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QVariant> reply = *w;
    // No portal, or one without the key: the desktop counts as light.
    if (reply.isError()) return;
    brightness_.setValue(fromPortalValue(unwrapUint(reply.value())));
  });
}

void SystemColorScheme::onSettingChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  // The signal is sent for any desktop setting, with namespace, key and value in that order; the
  // size is checked first because the indexing below relies on it.
  if (args.size() < 3 || args[0].toString() != kAppearance || args[1].toString() != kColorScheme) return;
  brightness_.setValue(fromPortalValue(unwrapUint(args[2])));
}

// --- Qt theme -----------------------------------------------------------------------------------

namespace {

// The theme keeps a pointer to `p`, so the palette must outlive it.
AppTheme themeFromPalette(const AppPalette& p, Brightness brightness, QColor textOnAccent) {
  AppTheme t{};
  t.palette = &p;
  t.brightness = brightness;
  t.textOnAccent = textOnAccent;
  t.textOnAccentSecondary = withOpacity(textOnAccent, 0.7);
  t.textOnAccentDisabled = withOpacity(textOnAccent, 0.38);
  t.selection = withOpacity(p.textMuted, 0.35);

  QPalette q;
  // Each group is filled explicitly; disabled differs only in its three text roles, which turn
  // muted.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    q.setColor(group, QPalette::Window, p.canvas);
    q.setColor(group, QPalette::WindowText, disabled ? p.textMuted : p.textPrimary);
    q.setColor(group, QPalette::Base, p.surface);
    q.setColor(group, QPalette::AlternateBase, p.surfaceHigh);
    q.setColor(group, QPalette::ToolTipBase, p.surfaceHigh);
    q.setColor(group, QPalette::ToolTipText, p.textPrimary);
    q.setColor(group, QPalette::PlaceholderText, p.textMuted);
    q.setColor(group, QPalette::Text, disabled ? p.textMuted : p.textPrimary);
    q.setColor(group, QPalette::Button, p.surfaceHigh);
    q.setColor(group, QPalette::ButtonText, disabled ? p.textMuted : p.textPrimary);
    q.setColor(group, QPalette::BrightText, textOnAccent);
    q.setColor(group, QPalette::Light, p.surfaceHigh);
    q.setColor(group, QPalette::Midlight, p.hairline);
    q.setColor(group, QPalette::Mid, p.border);
    q.setColor(group, QPalette::Dark, p.textMuted);
    q.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    q.setColor(group, QPalette::Highlight, t.selection);
    // The selection is only 35% opaque, so selected text keeps its normal colour and stays
    // readable.
    q.setColor(group, QPalette::HighlightedText, p.textPrimary);
    q.setColor(group, QPalette::Link, p.accentBright);
    q.setColor(group, QPalette::LinkVisited, p.accentDeep);
  }
  t.qpalette = q;
  return t;
}

}  // namespace

AppTheme buildAppTheme(Brightness brightness) {
  const AppPalette& p = brightness == Brightness::light ? AppPalette::light() : AppPalette::dark();
  return themeFromPalette(p, brightness, onColor(p.accent, p));
}

AppTheme buildHudTheme() {
  const AppPalette& p = AppPalette::hud();
  // The standard dark resources: text on the accent stays white.
  return themeFromPalette(p, Brightness::dark, QColor(Qt::white));
}

// Null means the whole application. The text colour comes from the palette, since the font cannot
// carry it; the font's size is worked out from the primary screen's dpi at this moment.
void AppTheme::applyTo(QWidget* widget) const {
  QFont font = defaultTextStyle().font();
  if (widget) {
    widget->setPalette(qpalette);
    widget->setFont(font);
  } else {
    QApplication::setPalette(qpalette);
    QApplication::setFont(font);
  }
}
