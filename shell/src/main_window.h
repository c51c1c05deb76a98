// The process's one main window. It starts transparent, cannot go full screen, has no maximise
// button, stays hidden on its launch ordering and hands every window of the process to the
// capture-exclusion hook whenever one becomes active. When it is first shown, a worker writes its
// first frame's buffer through once while the window manager maps it, so that the first frame
// does not pay for the buffer's fresh pages; a frame asked for meanwhile is painted after.
// Everything else about it is the UI program's, through the window-manager plug-in.
#pragma once

#include "engine/host_view.h"
#include "privacy/privacy_backend.h"
#include "updater/updater.h"

#include <QEvent>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace shell {

struct MainWindowOptions {
  // Null: the updater and the privacy answers of this platform.
  std::unique_ptr<updater::Updater> updater;
  std::shared_ptr<privacy::PrivacyBackend> privacy;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowOptions options = {});
  ~MainWindow() override;

  engine::HostView* hostView() const { return hostView_; }

  updater::UpdaterController& updaterController() { return updaterController_; }
  bool updaterStarted() const { return updaterStarted_; }
  void setUpdaterStarted(bool started) { updaterStarted_ = started; }

  void setVisible(bool visible) override;
  // Tests, before the first show: how the worker writes the first buffer's bytes (it clears them).
  void setFirstBufferWriterForTesting(std::function<void(uchar* bits, qsizetype bytes)> write) {
    writeFirstBuffer_ = std::move(write);
  }

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setUp(std::shared_ptr<privacy::PrivacyBackend> privacy);
  static void excludeEveryWindowFromCapture();
  void writeBufferThrough();
  // True when `event` is held until the first buffer's write ends; waits for the write when the
  // event would touch the buffer.
  bool holdForBufferWrite(QObject* receiver, const QEvent* event);
  void finishBufferWrite();

  std::function<void(uchar*, qsizetype)> writeFirstBuffer_;
  bool bufferWritten_ = false;
  std::atomic<bool> bufferWriteDone_ = false;
  // The frames asked for while the buffer was written, by an expose or an update request of the
  // native window or of this widget.
  bool heldExpose_ = false, heldWindowUpdate_ = false, heldWidgetUpdate_ = false;
  std::thread writing_;

  updater::UpdaterController updaterController_;
  bool updaterStarted_ = false;
  engine::HostView* hostView_ = nullptr;
};

}  // namespace shell
