#include "shell.h"

#include "app_delegate.h"
#include "main_window.h"
#include "single_instance.h"

#include "engine/program_files.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <dlfcn.h>

#include <cstdio>
#include <thread>

namespace shell {

namespace {

// What the first frame would otherwise wait for on the UI thread, readied while the UI program
// loads: the session bus, which the accessibility bridge connects to as the loop starts; the
// system's font list, whose first read parses the font configuration for the first page's text;
// and the threads that share large translucent fills, which the first frame's paint would start.
void readyForFirstFrame() {
  QDBusConnection::sessionBus();
  QFontDatabase::families();
  // Taller than one thread's share of rows, so that the fill is split across the painting threads.
  QImage scratch(8, 1024, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&scratch);
  painter.fillRect(scratch.rect(), QColor(0, 0, 0, 128));
}

}  // namespace

engine::AppEntryFn loadApp(const QString& dir, QString* error) {
  const QByteArray path = QDir(dir).filePath(QString::fromLatin1(engine::kAppLibraryName)).toLocal8Bit();
  // Kept loaded for the life of the process.
  void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = QString::fromLocal8Bit(dlerror());
    return nullptr;
  }
  auto entry = reinterpret_cast<engine::AppEntryFn>(dlsym(handle, engine::kAppEntrySymbol));
  if (!entry && error)
    *error = QStringLiteral("%1 has no entry point %2")
                 .arg(QString::fromLocal8Bit(path), QString::fromLatin1(engine::kAppEntrySymbol));
  return entry;
}

int run(int argc, char** argv) {
  // The window tricks need X11; on a Wayland desktop the program runs through XWayland.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
      (qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrelle"));
  // The installed desktop entry's name, so that the desktop matches the window to its launcher.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tovrin.vantrelle"));
  // A second start of the same user brings the running copy's window forward and ends.
  SingleInstance instance;
  if (!instance.claim()) return 0;
  // Ended before the application is.
  std::jthread readying(readyForFirstFrame);
  AppDelegate delegate(app);

  MainWindow window;
  instance.onActivate([&window] {
    if (!window.isVisible()) return;  // still starting: it shows itself when ready
    if (window.isMinimized()) window.showNormal();
    window.raise();
    window.activateWindow();
  });
  // The launch ordering; the window stays hidden until the UI program shows it.
  window.show();

  QString error;
  engine::AppEntryFn entry = loadApp(
      QFileInfo(engine::programLibraryPath(QString::fromLatin1(engine::kAppLibraryName))).absolutePath(), &error);
  if (!entry) {
    std::fprintf(stderr, "vantrelle: cannot load the UI program: %s\n", qPrintable(error));
    return 1;
  }
  if (const int rc = entry(window.hostView()); rc != 0) return rc;
  return app.exec();
}

}  // namespace shell
