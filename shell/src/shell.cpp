#include "shell.h"

#include "app_delegate.h"
#include "main_window.h"
#include "single_instance.h"

#include "engine/program_files.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include <dlfcn.h>

#include <cstdio>
#include <thread>

namespace shell {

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
  // The system's fonts are listed on a worker while the UI program loads: its first page lays
  // out text, and the list's first read parses the font configuration. Ended before the
  // application is.
  std::jthread fontListing([] { QFontDatabase::families(); });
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
