// The visual identity: three constant palettes, the accessors every view reads, the text styles,
// the theme mode and the Qt theme built from a palette.
#pragma once

#include "model/enums.h"

#include <engine/change_notifier.h>

#include <QColor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFont>
#include <QLinearGradient>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// A vertical gradient from top centre to bottom centre.
struct HeroGradient {
  QColor top;
  double topStop;
  QColor bottom;
  double bottomStop;
  QLinearGradient over(const QRectF& rect) const;
};

// One palette: 18 colours and one gradient. The three instances are process-wide constants and
// are compared by identity.
struct AppPalette {
  QColor accent, accentBright, accentDeep;
  QColor canvas, surface, surfaceHigh;
  QColor border, hairline;
  QColor textPrimary, textSecondary, textTertiary, textMuted;
  QColor success, danger;
  QColor gold, goldBright, goldDeep;
  QColor overlay;
  HeroGradient heroGradient;

  static const AppPalette& light();
  static const AppPalette& dark();
  static const AppPalette& hud();
};

// Relative luminance of an sRGB colour as WCAG defines it (alpha ignored).
double relativeLuminance(const QColor& c);

// Colour of text and icons on a coloured fill: the palette's canvas on light fills, else white.
QColor onColor(const QColor& fill, const AppPalette& palette);

// `color` with its opacity set to `opacity` (0..1).
QColor withOpacity(QColor color, double opacity);

// The colours of the palette in force. Each getter reads `active()` at the moment of the call.
class AppColors {
 public:
  static const AppPalette& active();
  static void setActive(const AppPalette& palette);

  static QColor accent() { return active().accent; }
  static QColor accentBright() { return active().accentBright; }
  static QColor accentDeep() { return active().accentDeep; }
  static QColor canvas() { return active().canvas; }
  static QColor surface() { return active().surface; }
  static QColor surfaceHigh() { return active().surfaceHigh; }
  static QColor border() { return active().border; }
  static QColor hairline() { return active().hairline; }
  static QColor textPrimary() { return active().textPrimary; }
  static QColor textSecondary() { return active().textSecondary; }
  static QColor textTertiary() { return active().textTertiary; }
  static QColor textMuted() { return active().textMuted; }
  static QColor success() { return active().success; }
  static QColor danger() { return active().danger; }
  static QColor gold() { return active().gold; }
  static QColor goldBright() { return active().goldBright; }
  static QColor goldDeep() { return active().goldDeep; }
  static QColor overlay() { return active().overlay; }
  static HeroGradient heroGradient() { return active().heroGradient; }
};

// A text style; fields left empty inherit from the default style (Geist 13 px, line height 1.4).
struct TextStyle {
  double size = 13;
  int weight = 400;
  std::optional<double> letterSpacing{};
  std::optional<double> lineHeight{};  // a factor of the font size
  QColor color{};

  static constexpr double kDefaultSize = 13;
  static constexpr double kDefaultLineHeight = 1.4;

  TextStyle withSize(double s) const {
    auto t = *this;
    t.size = s;
    return t;
  }
  TextStyle withWeight(int w) const {
    auto t = *this;
    t.weight = w;
    return t;
  }
  TextStyle withColor(QColor c) const {
    auto t = *this;
    t.color = c;
    return t;
  }
  TextStyle withLineHeight(double h) const {
    auto t = *this;
    t.lineHeight = h;
    return t;
  }
  double effectiveLineHeight() const { return lineHeight.value_or(kDefaultLineHeight); }
  // The font for this style in logical pixels, family "Geist" with Inter as fallback.
  QFont font() const;
};

// The default text style of the application.
TextStyle defaultTextStyle();

// Text styles coloured from the active palette; each call builds a new style.
class AppText {
 public:
  static TextStyle displayLg();
  static TextStyle displayMd();
  static TextStyle displaySm();
  static TextStyle eyebrow();
  static TextStyle fieldLabel();
  static TextStyle caption();
  static TextStyle code();
};

// A palette that holds for a widget and everything below it. `of` answers the nearest scope
// above a widget, else `AppColors::active()`; listeners hear when the scope's palette changes.
class PaletteScope : public QObject {
  Q_OBJECT
 public:
  // Installs (or updates) the scope on `host`.
  static PaletteScope* install(QWidget* host, const AppPalette& palette);
  static const AppPalette& of(const QWidget* widget);
  // The nearest scope at or above `widget`, or none.
  static PaletteScope* find(const QWidget* widget);

  const AppPalette& palette() const { return *palette_; }
  // Notifies dependants only when the palette is a different object from the current one.
  void setPalette(const AppPalette& palette);
  engine::ChangeNotifier& changes() { return changes_; }

 private:
  explicit PaletteScope(QWidget* host, const AppPalette& palette);
  const AppPalette* palette_;
  engine::ChangeNotifier changes_;
};

// ThemeMode and themeModeFromName live with the other stored enumerations.
enum class Brightness { light, dark };

QString themeModeName(ThemeMode mode);

// The process-wide theme mode, initially light.
engine::ValueNotifier<ThemeMode>& appThemeMode();

// The desktop's colour scheme, read from the desktop portal when there is one (light otherwise)
// and followed live.
class SystemColorScheme : public QObject {
  Q_OBJECT
 public:
  static SystemColorScheme& instance();
  engine::ValueNotifier<Brightness>& brightness() { return brightness_; }
  // Starts reading the portal (asynchronously) and listening for changes; idempotent.
  void start();

  // Maps the portal's color-scheme value (0 none, 1 prefer dark, 2 prefer light).
  static Brightness fromPortalValue(uint value);

 public slots:
  // The portal's SettingChanged signal (namespace, key, value).
  void onSettingChanged(const QDBusMessage& message);

 private:
  SystemColorScheme() = default;
  engine::ValueNotifier<Brightness> brightness_{Brightness::light};
  bool started_ = false;
};

// The palette for a theme mode: dark for dark, or for system when the platform is not light.
const AppPalette& paletteForMode(ThemeMode mode, Brightness platform);

// The Qt side of a theme: the palette it was built from and the QPalette for stock widgets.
struct AppTheme {
  const AppPalette* palette;
  Brightness brightness;
  QColor textOnAccent;  // selected and primary text on accent fills
  QColor textOnAccentSecondary;
  QColor textOnAccentDisabled;
  QColor selection;
  QPalette qpalette;
  // Sets the QPalette and the default font on `widget` (or on the application when null).
  void applyTo(QWidget* widget) const;
};

AppTheme buildAppTheme(Brightness brightness);
AppTheme buildHudTheme();
