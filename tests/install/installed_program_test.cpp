// The installed program, started from the install stage as a launcher starts it: no variable names
// the build tree, the working folder is the user's home. Its first frame must come up against the
// dev stack, with every library of ours loaded from the stage's private folder.
#include "test_loop.h"
#include "x_display.h"

#include "components/ui/brand_glyph.h"
#include "dev_stack.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

using testing_support::artifactsDir;
using testing_support::mappedFiles;
using testing_support::waitUntil;

namespace {

const QString kAppId = QStringLiteral("com.tovrin.vantrelle");

QString stage() { return qEnvironmentVariable("VANTRELLE_INSTALL_STAGE"); }

QString desktopKey(const QString& key) {
  QSettings entry(stage() + "/share/applications/" + kAppId + ".desktop", QSettings::IniFormat);
  return entry.value("Desktop Entry/" + key).toString();
}

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(stage().isEmpty());
    ASSERT_TRUE(QFileInfo::exists(stage() + "/bin/vantrelle"));
    ASSERT_TRUE(stack.start());
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(5000);
    }
  }

  QByteArray log() { return log_ += program.readAll(); }

  devstack::DevStack stack;
  QTemporaryDir home;
  testing_support::XDisplay x;
  QProcess program;
  QByteArray log_;
};

TEST_F(InstalledProgram, StartsFromTheStageAndShowsItsFirstFrame) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Whatever a developer's shell or the test runner would otherwise lend the program.
  for (const char* name : {"VANTRELLE_CORE_LIB_DIR", "LD_LIBRARY_PATH", "VANTRELLE_ARTIFACTS", "VANTRELLE_TEST_DATA",
                           "VANTRELLE_INSTALL_STAGE"})
    env.remove(name);
  for (auto [name, value] : stack.environment().asKeyValueRange()) env.insert(name, value);
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(home.path());
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(stage() + "/bin/vantrelle", {});
  ASSERT_TRUE(program.waitForStarted(5000));

  std::optional<xcb_window_t> window;
  ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program.processId())).has_value(); }, 30000))
      << log().constData();
  ASSERT_TRUE(waitUntil([&] { return log().contains("gate shows sign-in"); }, 15000)) << log_.constData();
  // The sign-in page is light by default; a point of its margin, clear of the form, turns light
  // once the frame is on screen.
  const QPoint margin = x.geometry(*window).topLeft() + QPoint(80, 420);
  auto lightness = [&] { return QColor::fromRgb(x.pixel(margin)).lightness(); };
  EXPECT_TRUE(waitUntil([&] { return lightness() > 200; }, 5000)) << "lightness " << lightness();
  QDir().mkpath(artifactsDir());
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", QDir(artifactsDir()).filePath("install_first_frame.png")}),
            0);

  // Every library of ours comes from the stage's private folder, none from the build tree.
  const QString privateDir = QDir(stage() + "/lib/vantrelle").canonicalPath() + "/";
  const QString buildBin = QDir(QCoreApplication::applicationDirPath()).canonicalPath() + "/";
  // The native core is loaded on a worker once the first frame is painted.
  QStringList mapped;
  EXPECT_TRUE(waitUntil(
      [&] {
        mapped = mappedFiles(program.processId());
        return std::any_of(mapped.begin(), mapped.end(), [](const QString& f) { return f.endsWith("/libcore_lib.so"); });
      },
      15000));
  for (const QString lib : {"libApp.so", "libcore_lib.so", "libengine.so"}) {
    const auto it = std::find_if(mapped.begin(), mapped.end(), [&](const QString& f) { return f.endsWith("/" + lib); });
    ASSERT_NE(it, mapped.end()) << lib.toStdString() << " is not loaded";
    EXPECT_TRUE(it->startsWith(privateDir)) << it->toStdString();
  }
  for (const QString& f : mapped) EXPECT_FALSE(f.startsWith(buildBin)) << f.toStdString();

  // The desktop matches the window to the installed entry by its class.
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(*window), "WM_CLASS"});
  ASSERT_TRUE(xprop.waitForFinished(5000));
  const QString wmClass = QString::fromLocal8Bit(xprop.readAll());
  EXPECT_TRUE(wmClass.contains(QStringLiteral(", \"%1\"").arg(desktopKey("StartupWMClass")))) << wmClass.toStdString();

  x.close(*window);
  ASSERT_TRUE(program.waitForFinished(15000)) << log().constData();
  EXPECT_EQ(program.exitCode(), 0) << log_.constData();
}

// Share of pixels whose colour differs by more than a rounding of the edge between two pictures.
double differingShare(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
      if (d > 48) ++differing;
    }
  return double(differing) / (a.width() * a.height());
}

TEST(InstalledIcons, BothSizesShowTheBrandGlyph) {
  QImage glyph(256, 256, QImage::Format_ARGB32);
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    BrandGlyph::paint(p, 256);
  }
  const QString icons = stage() + "/share/icons/hicolor/";
  QSvgRenderer svg(icons + "scalable/apps/" + kAppId + ".svg");
  ASSERT_TRUE(svg.isValid());
  QImage scalable(256, 256, QImage::Format_ARGB32);
  scalable.fill(Qt::transparent);
  {
    QPainter p(&scalable);
    svg.render(&p);
  }
  const QImage fixed = QImage(icons + "256x256/apps/" + kAppId + ".png").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(fixed.size(), QSize(256, 256));
  EXPECT_LT(differingShare(glyph, scalable), 0.01);
  EXPECT_LT(differingShare(glyph, fixed), 0.01);
  // Transparent outside the rounded square, the mark's green at its edge, off-white at its centre.
  EXPECT_EQ(fixed.pixelColor(1, 1).alpha(), 0);
  EXPECT_EQ(fixed.pixelColor(128, 20).rgb(), QColor(0x00, 0x4E, 0x23).rgb());
  EXPECT_EQ(fixed.pixelColor(128, 60).rgb(), QColor(0xF9, 0xF9, 0xF8).rgb());
}

}  // namespace
