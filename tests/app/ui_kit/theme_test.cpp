/*
 * Checks how palettes are chosen and how colours, themes and text styles follow from them, and
 * that the system colour scheme tracks the desktop portal. The active palette is state of the
 * whole process: the first test needs it untouched, and the test that switches it sets light again
 * at the end. Palettes are compared by address, since the code hands out references to a few fixed
 * objects. The portal test puts a fake service on the session bus and lets the real client talk to
 * it.
 */
#include "theme.h"

#include <gtest/gtest.h>
#include <test_loop.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QWidget>

namespace {

// Runs first: nothing has assigned a palette yet.
TEST(Theme, GettersAnswerFromTheLightPaletteBeforeAnyAssignment) {
  EXPECT_EQ(&AppColors::active(), &AppPalette::light());
  // QColor built from a plain RGB number ignores the alpha bits and is opaque, so no 0xFF prefix
  // is needed.
  EXPECT_EQ(AppColors::accent(), QColor(0x004E23));
  EXPECT_EQ(AppColors::canvas(), QColor(0xFCFBF8));
  EXPECT_EQ(appThemeMode().value(), ThemeMode::light);
}

TEST(Theme, ThemeModeFromName) {
  // Names match exactly, including case. Anything else, such as "Dark", an empty name or none at
  // all, falls back to light.
  const struct {
    std::optional<QString> name;
    ThemeMode mode;
  } cases[] = {
      {QString("dark"), ThemeMode::dark},  {QString("light"), ThemeMode::light}, {QString("system"), ThemeMode::system},
      {QString("Dark"), ThemeMode::light}, {QString("auto"), ThemeMode::light},  {QString(""), ThemeMode::light},
      {std::nullopt, ThemeMode::light},
  };
  for (const auto& c : cases) EXPECT_EQ(themeModeFromName(c.name), c.mode) << c.name.value_or("<none>").toStdString();
}

TEST(Theme, PaletteForModeFollowsThePlatformOnlyInSystemMode) {
  EXPECT_EQ(&paletteForMode(ThemeMode::system, Brightness::dark), &AppPalette::dark());
  EXPECT_EQ(&paletteForMode(ThemeMode::system, Brightness::light), &AppPalette::light());
  EXPECT_EQ(&paletteForMode(ThemeMode::dark, Brightness::light), &AppPalette::dark());
  EXPECT_EQ(&paletteForMode(ThemeMode::light, Brightness::dark), &AppPalette::light());
}

TEST(Theme, OnColourFollowsTheFillLuminance) {
  // The switch is at a luminance of 0.5, which is not the middle of the channel range: grey 0xBA
  // gives about 0.491 and gets white, 0xBD gives about 0.509 and gets the other colour. For the
  // light palette that one is 0xFCFBF8, its canvas.
  const struct {
    const char* what;
    QColor fill;
    const AppPalette& palette;
    QColor expected;
  } cases[] = {
      {"light accent", AppPalette::light().accent, AppPalette::light(), Qt::white},
      {"dark accent", AppPalette::dark().accent, AppPalette::dark(), QColor(0x0A0A0B)},
      {"dark danger", AppPalette::dark().danger, AppPalette::dark(), Qt::white},
      {"hud accent", AppPalette::hud().accent, AppPalette::hud(), Qt::white},
      {"white on light", Qt::white, AppPalette::light(), QColor(0xFCFBF8)},
      {"mid grey just under 0.5", QColor(0xBA, 0xBA, 0xBA), AppPalette::light(), Qt::white},
      {"light grey just over 0.5", QColor(0xBD, 0xBD, 0xBD), AppPalette::light(), QColor(0xFCFBF8)},
  };
  for (const auto& c : cases) EXPECT_EQ(onColor(c.fill, c.palette), c.expected) << c.what;
  EXPECT_NEAR(relativeLuminance(Qt::white), 1.0, 1e-9);
  EXPECT_NEAR(relativeLuminance(Qt::black), 0.0, 1e-9);
}

TEST(Theme, BuiltThemesPutTextOnTheAccentByLuminance) {
  EXPECT_EQ(buildAppTheme(Brightness::dark).textOnAccent, QColor(0x0A0A0B));
  EXPECT_EQ(buildAppTheme(Brightness::light).textOnAccent, QColor(Qt::white));
  const AppTheme hud = buildHudTheme();
  EXPECT_EQ(hud.palette, &AppPalette::hud());
  EXPECT_EQ(hud.brightness, Brightness::dark);
  const AppTheme light = buildAppTheme(Brightness::light);
  EXPECT_EQ(light.qpalette.color(QPalette::Window), AppPalette::light().canvas);
  // QColor stores alpha as an integer, so 0.7 does not come back exactly and needs a tolerance.
  EXPECT_NEAR(light.textOnAccentSecondary.alphaF(), 0.7, 0.01);
  EXPECT_NEAR(light.textOnAccentDisabled.alphaF(), 0.38, 0.01);
  EXPECT_NEAR(light.selection.alphaF(), 0.35, 0.01);
}

TEST(Theme, TextStylesReadTheActivePaletteOnEveryCall) {
  AppColors::setActive(AppPalette::dark());
  // The same getter is asked again after the switch below; a style remembered from the first call
  // would still carry the dark colour.
  EXPECT_EQ(AppText::fieldLabel().color, AppPalette::dark().textSecondary);
  EXPECT_EQ(AppText::eyebrow().color, AppPalette::dark().textTertiary);
  AppColors::setActive(AppPalette::light());
  EXPECT_EQ(AppText::fieldLabel().color, AppPalette::light().textSecondary);
  const TextStyle d = defaultTextStyle();
  EXPECT_EQ(d.size, 13);
  EXPECT_EQ(d.effectiveLineHeight(), 1.4);
  EXPECT_EQ(d.font().families().value(0), QStringLiteral("Geist"));
}

TEST(Theme, PaletteScopeGivesTheNearestScopeAndNotifiesOnChange) {
  // Locals are destroyed in reverse order, so each child goes before its parent and no parent
  // deletes a widget that lives on the stack.
  QWidget root, middle(&root), leaf(&middle), outside;
  // With no scope on the widget or its ancestors, the answer is the active palette.
  EXPECT_EQ(&PaletteScope::of(&leaf), &AppColors::active());
  EXPECT_EQ(&PaletteScope::of(&outside), &AppColors::active());

  PaletteScope* scope = PaletteScope::install(&root, AppPalette::dark());
  PaletteScope::install(&middle, AppPalette::hud());
  // The leaf has no scope of its own and takes the nearest one above it, from middle. The outer
  // scope on root still answers for root.
  EXPECT_EQ(&PaletteScope::of(&leaf), &AppPalette::hud());
  EXPECT_EQ(&PaletteScope::of(&root), &AppPalette::dark());

  int notified = 0;
  engine::ListenerGuard guard(scope->changes(), [&] { ++notified; });
  PaletteScope::install(&root, AppPalette::dark());  // the same palette object: nothing to tell
  EXPECT_EQ(notified, 0);
  // Installing on a widget that already has a scope changes that scope, which is why the listener
  // attached to the first one hears of it.
  PaletteScope::install(&root, AppPalette::light());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(&PaletteScope::of(&root), &AppPalette::light());
}

// A stand-in for the desktop portal's settings interface, on a connection of its own.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  // Starts as 1, which maps to dark, so the later signal with 2 brings a visible change to light.
  uint scheme = 1;
 public slots:
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant());
    // The portal answers a variant holding a variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
  }
 signals:
  // Qt exports slots and signals over D-Bus under their C++ names, so Read and SettingChanged must
  // keep exactly this spelling and these argument types.
  void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};

TEST(Theme, SystemColourSchemeFollowsTheDesktopPortalLive) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus";
  // A second connection has its own identity on the bus, so the client's calls really travel over
  // it to the fake.
  QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
  FakePortal portal;
  // The object is exported before the service name is claimed, so nobody can find the name while
  // there is nothing behind it.
  ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
  // Fails if another process already owns this name, as on a desktop with its portal running; the
  // test needs a session bus without one.
  ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));

  auto& scheme = SystemColorScheme::instance();
  // Started once the fake is in place, so that its first reading can come from there.
  scheme.start();
  EXPECT_TRUE(testing_support::waitUntil([&] { return scheme.brightness().value() == Brightness::dark; }));

  int changes = 0;
  engine::ListenerGuard guard(scheme.brightness(), [&] { ++changes; });
  // The signal wraps its value once, unlike the reply of Read, which wraps it twice. The u suffix
  // matters, as the value travels as an unsigned integer.
  emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(QVariant::fromValue(2u)));
  EXPECT_TRUE(testing_support::waitUntil([&] { return scheme.brightness().value() == Brightness::light; }));
  // Other settings do not count.
  emit portal.SettingChanged("org.freedesktop.appearance", "accent-color", QDBusVariant(QVariant::fromValue(1u)));
  // Waits out the time in which a wrong reaction would arrive. The count of one is the change to
  // light; the first reading came before the listener was attached.
  testing_support::spin(100);
  EXPECT_EQ(scheme.brightness().value(), Brightness::light);
  EXPECT_EQ(changes, 1);
  portalBus.unregisterService("org.freedesktop.portal.Desktop");
  QDBusConnection::disconnectFromBus("fake-portal");
}

TEST(Theme, PortalValuesMapToBrightness) {
  // Of these three values just 1 gives dark; 0 ends up light like 2.
  EXPECT_EQ(SystemColorScheme::fromPortalValue(0), Brightness::light);
  EXPECT_EQ(SystemColorScheme::fromPortalValue(1), Brightness::dark);
  EXPECT_EQ(SystemColorScheme::fromPortalValue(2), Brightness::light);
}

}  // namespace

#include "theme_test.moc"
