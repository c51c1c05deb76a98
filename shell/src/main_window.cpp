#include "main_window.h"

#include "permissions_channel.h"
#include "register_plugins.h"
#include "updater_channel.h"

#include "privacy/linux_privacy.h"
#include "window_manager/capture_exclusion.h"
#include "window_manager/window_manager.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstring>
#include <utility>

namespace shell {

Q_LOGGING_CATEGORY(lcShell, "vantrelle.shell", QtWarningMsg)

MainWindow::MainWindow(MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      updaterController_(std::move(options.updater)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Vantrelle"));
  // Any size works: the UI program sizes the window itself.
  resize(1240, 820);
  setUp(options.privacy ? std::move(options.privacy) : std::make_shared<privacy::LinuxPrivacy>());
}

MainWindow::~MainWindow() {
  if (writing_.joinable()) writing_.join();
}

void MainWindow::setUp(std::shared_ptr<privacy::PrivacyBackend> privacy) {
  auto* view = new engine::HostView;
  // Only what the UI program paints is visible.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);

  const QRect frame = geometry();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  hostView_ = view;
  // Installing the view would otherwise size the window to it.
  setGeometry(frame);

  RegisterGeneratedPlugins(view->registry());
  registerPermissionsChannel(view->messenger(), this, std::move(privacy));
  registerUpdaterChannel(view->messenger(), this);
  excludeEveryWindowFromCapture();
}

void MainWindow::excludeEveryWindowFromCapture() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Every window of the process, on every activation: one whose protection was undone is
  // covered again the next time it becomes active.
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* window) {
    if (window) window_manager::CaptureExclusion::exclude(window);
  });
}

void MainWindow::setVisible(bool visible) {
  if (visible && window_manager::WindowManager::hideAtLaunch(this)) {
    // On X11 a map followed by an unmap can still put a frame on screen, so the launch
    // ordering only creates the native window and never maps it.
    winId();
    return;
  }
  QWidget::setVisible(visible);
  if (visible && !bufferWritten_) writeBufferThrough();
}

void MainWindow::writeBufferThrough() {
  QBackingStore* store = backingStore();
  if (!store) return;
  bufferWritten_ = true;
  // The first frame's buffer is made and its fresh pages written once while the window manager
  // maps the window, so that the first frame, which clears it, does not pay for them after.
  store->resize(size());
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  windowHandle()->installEventFilter(this);
  auto write = writeFirstBuffer_ ? writeFirstBuffer_ : [](uchar* bits, qsizetype bytes) { std::memset(bits, 0, bytes); };
  writing_ = std::thread([this, write, bits = image->bits(), bytes = image->sizeInBytes()] {
    write(bits, bytes);
    bufferWriteDone_ = true;
    // The destructor joins this thread, so the window is there to take the call.
    QMetaObject::invokeMethod(this, &MainWindow::finishBufferWrite, Qt::QueuedConnection);
  });
}

bool MainWindow::holdForBufferWrite(QObject* receiver, const QEvent* event) {
  // Nothing paints into the buffer, or resizes it, while the worker writes it. The window
  // manager's first configure repeats the size the buffer was made at, which leaves the buffer as
  // it is. A frame asked for meanwhile (an expose, an update request) is painted once the write
  // is done, so that the UI thread goes on instead of waiting for it.
  if (!writing_.joinable()) return false;
  switch (event->type()) {
    case QEvent::Resize:
      if (static_cast<const QResizeEvent*>(event)->size() == backingStore()->size()) return false;
      break;
    case QEvent::Expose:
    case QEvent::UpdateRequest:
      if (!bufferWriteDone_) {
        // Given again once the write is done: the repaint manager waits for its own request.
        (event->type() == QEvent::Expose ? heldExpose_ : receiver == this ? heldWidgetUpdate_ : heldWindowUpdate_) =
            true;
        return true;
      }
      break;
    case QEvent::Paint:
    case QEvent::Hide:
      break;
    default:
      return false;
  }
  finishBufferWrite();
  return false;
}

void MainWindow::finishBufferWrite() {
  if (!writing_.joinable()) return;
  writing_.join();
  QWindow* window = windowHandle();
  if (window) window->removeEventFilter(this);
  if (std::exchange(heldExpose_, false) && window) {
    QExposeEvent expose(QRegion(QRect(QPoint(), window->size())));
    QCoreApplication::sendEvent(window, &expose);
  }
  if (std::exchange(heldWindowUpdate_, false) && window) {
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &update);
  }
  if (std::exchange(heldWidgetUpdate_, false)) {
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &update);
  }
}

bool MainWindow::event(QEvent* e) {
  if (holdForBufferWrite(this, e)) return true;
  return QWidget::event(e);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == windowHandle() && holdForBufferWrite(watched, e)) return true;
  return QWidget::eventFilter(watched, e);
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowFullScreen)) return;
  // Whoever asked (the program, the window menu, the window manager's shortcut), full screen is undone.
  qCInfo(lcShell) << "full screen reverted";
  QTimer::singleShot(0, this, [this] {
    if (windowState() & Qt::WindowFullScreen) setWindowState(windowState() & ~Qt::WindowFullScreen);
  });
}

}  // namespace shell
