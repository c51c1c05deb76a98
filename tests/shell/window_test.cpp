/*
 * Checks how the main window behaves when it is shown, made full screen, painted and activated,
 * using real Qt windows with scripted updater and privacy back ends. Most tests need two shows:
 * the first QWidget show() is swallowed as the launch ordering, and the WindowManager found
 * through the host view's plug-in registry then makes the window visible. Focus and window-state
 * changes may arrive later through the event loop, so they are polled with waitUntil. The paint
 * test holds the first buffer's write on a promise to see what waits for it.
 */
#include "main_window.h"
#include "register_plugins.h"

#include "paint_probes.h"
#include "scripted_os.h"
#include "test_loop.h"

#include "engine/method_channel.h"
#include "window_manager/capture_exclusion.h"
#include "window_manager/package_info.h"
#include "window_manager/screen_retriever.h"
#include "window_manager/window_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// No pointer to either back end is kept, since no test here scripts them or reads their counters.
std::unique_ptr<shell::MainWindow> makeWindow() {
  return std::make_unique<shell::MainWindow>(shell::MainWindowOptions{std::make_unique<shell_test::ScriptedUpdater>(),
                                                                      std::make_shared<shell_test::ScriptedPrivacy>()});
}

// Finds the manager through the window's own plug-in registry. The reference is into that plug-in,
// so do not keep it longer than the window.
window_manager::WindowManager& windowManager(shell::MainWindow& w) {
  auto* plugin = w.hostView()->registry().find<window_manager::WindowManagerPlugin>(window_manager::kPluginName);
  EXPECT_NE(plugin, nullptr);
  return plugin->manager();
}

}  // namespace

TEST(MainWindow, LaunchOrderingIsSuppressedAndLaterShowsAreNot) {
  auto w = makeWindow();
  w->show();  // the launch ordering
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(window_manager::WindowManager::isConfigured(w.get()));
  EXPECT_NE(w->windowHandle(), nullptr) << "the native window exists, unmapped";

  auto& wm = windowManager(*w);
  wm.show();
  EXPECT_TRUE(w->isVisible());
  wm.hide();
  EXPECT_FALSE(w->isVisible());
  // The very call that was swallowed at launch now works, so the suppression is used up by the
  // first ordering and does not depend on who asks.
  w->show();
  EXPECT_TRUE(w->isVisible()) << "only the first ordering is suppressed";
}

TEST(MainWindow, IsTranslucentWithoutMaximiseAndKeepsItsFrame) {
  auto w = makeWindow();
  EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
  // Removing the maximise button must not take the close and minimise buttons with it.
  EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(w->size(), QSize(1240, 820)) << "installing the host view must not resize the window";
  EXPECT_EQ(w->hostView()->window(), w.get());
}

TEST(MainWindow, FullScreenIsAlwaysReverted) {
  auto w = makeWindow();
  w->show();
  // The show before this one was only the launch ordering; without this call the window would
  // enter full screen while still hidden.
  windowManager(*w).show();
  w->showFullScreen();
  EXPECT_TRUE(waitUntil([&] { return !(w->windowState() & Qt::WindowFullScreen); }, 2000));
  EXPECT_TRUE(w->isVisible());

  // A second way into full screen, with another state bit set beside it. The revert has to clear
  // the full-screen bit alone; resetting the whole state would lose WindowActive.
  w->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
  EXPECT_TRUE(waitUntil([&] { return !(w->windowState() & Qt::WindowFullScreen); }, 2000));
  EXPECT_TRUE(w->windowState() & Qt::WindowActive) << "other state bits are kept";
}

namespace {

// A window whose first buffer's write holds until `released` is set; `written` tells it ended.
std::unique_ptr<shell::MainWindow> windowWithHeldWrite(std::shared_future<void> released, std::atomic<bool>& written) {
  auto w = makeWindow();
  // Installed before the first show, so the write cannot begin without it. The lambda keeps its
  // own copy of the future but only a reference to `written`, so the caller's flag must outlive
  // the window. It is set after the wait, so true means the release has already happened.
  w->setFirstBufferWriterForTesting([released, &written](uchar*, qsizetype) {
    released.wait();
    written = true;
  });
  w->show();
  windowManager(*w).show();
  return w;
}

}  // namespace

// The UI thread goes on while the first buffer is written (the window manager's first configure,
// which repeats the window's size, and the first frames asked for come meanwhile); only what
// would paint into the buffer waits for the write.
TEST(MainWindow, TheFirstBufferWriteHoldsItsPaintsButNotTheUiThread) {
  {
    std::promise<void> release;
    std::atomic<bool> written = false;
    auto w = windowWithHeldWrite(release.get_future().share(), written);
    ASSERT_NE(w->windowHandle(), nullptr);
    testing_support::PaintLog count(w.get());
    w->hostView()->installEventFilter(&count);
    // Declared last, so it is joined first when the block ends: the promise is fulfilled before
    // the window is torn down, and no write is left waiting. The hold of 400 ms is twice the 200
    // ms limit below, so a UI thread that waited for the write would clearly exceed it.
    std::jthread releasing([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      release.set_value();
    });
    QElapsedTimer clock;
    clock.start();
    QResizeEvent sameSize(w->size(), w->size());
    QCoreApplication::sendEvent(w->windowHandle(), &sameSize);
    // Sent to the widget and to its native window, the two places where a frame can be asked for.
    // sendEvent runs the handlers before it returns, so the clock below covers all their work.
    QEvent update(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(w.get(), &update);
    QCoreApplication::sendEvent(w->windowHandle(), &update);
    EXPECT_LT(clock.elapsed(), 200) << "the UI thread waited for the buffer's write";
    EXPECT_FALSE(written);
    EXPECT_EQ(count.paints, 0) << "painted while the worker was still writing the buffer";
    // No new request is made here: the frame put off earlier has to come by itself after the
    // release, and by then the write must have ended.
    EXPECT_TRUE(waitUntil([&] { return count.paints > 0; }, 3000)) << "the frame asked for meanwhile never came";
    EXPECT_TRUE(written);
  }
  {
    std::promise<void> release;
    std::atomic<bool> written = false;
    auto w = windowWithHeldWrite(release.get_future().share(), written);
    std::jthread releasing([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      release.set_value();
    });
    // Unlike an update request, a paint event delivered directly cannot be put off. sendEvent may
    // return only after the write has ended, here about 200 ms later.
    QPaintEvent paint(w->rect());
    QCoreApplication::sendEvent(w.get(), &paint);
    EXPECT_TRUE(written) << "a paint went into the buffer while the worker was still writing it";
  }
}

TEST(MainWindow, EveryWindowIsExcludedFromCaptureEachTimeItBecomesActive) {
  auto w = makeWindow();
  w->show();
  windowManager(*w).show();
  windowManager(*w).focus();
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
  // The baseline for the last check. Launch may activate the window more than once, so only a
  // lower bound is certain; coming back from the dialog must then add exactly one.
  const int first = window_manager::CaptureExclusion::requestCount(w->windowHandle());
  EXPECT_GE(first, 1);

  // A second window of the process (a plug-in's dialog) is covered too.
  QDialog dialog;
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }));
  // The dialog is new and has been activated once, so its count is exact.
  EXPECT_EQ(window_manager::CaptureExclusion::requestCount(dialog.windowHandle()), 1);

  w->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
  EXPECT_EQ(window_manager::CaptureExclusion::requestCount(w->windowHandle()), first + 1);
}

TEST(RegisterGeneratedPlugins, ChannelPluginsInOrderAndNoStandInsForTheInProcessLibraries) {
  auto w = makeWindow();
  engine::PluginRegistry& registry = w->hostView()->registry();
  // The vectors are compared element by element, so an extra, missing or reordered plug-in fails.
  EXPECT_EQ(registry.names(), (std::vector<std::string>{"package_info", "screen_retriever", "window_manager"}));
  ASSERT_NE(registry.find<window_manager::WindowManagerPlugin>("window_manager"), nullptr);
  EXPECT_EQ(registry.find<window_manager::WindowManagerPlugin>("window_manager")->manager().window(), w.get());
  EXPECT_NE(registry.find<window_manager::ScreenRetrieverPlugin>("screen_retriever"), nullptr);
  EXPECT_NE(registry.find<window_manager::PackageInfoPlugin>("package_info"), nullptr);

  // The UI program links these libraries: no channel answers for them, not even with an error.
  for (const char* name :
       {"cloud_documents", "file_dialogs", "cloud_auth", "cloud_core", "hotkeys", "objectdb", "crash_reports"}) {
    const engine::MethodResponse r = runTask(engine::MethodChannel(w->hostView()->messenger(), name).call("anything"));
    EXPECT_EQ(r.kind, engine::MethodResponse::Kind::NotImplemented) << name;
  }
}
