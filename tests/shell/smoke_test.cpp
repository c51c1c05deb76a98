// Starts the real program on the private X display and watches it from outside, as a user would.
#include <gtest/gtest.h>

#include "test_loop.h"
#include "x_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using testing_support::waitUntil;

namespace {

// The test's display, watching the program's windows being mapped and unmapped.
class Display : public testing_support::XDisplay {
 public:
  void watchRootChildren() {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection(), root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection());
  }

  // Counts the map and unmap notifications of root's children that arrived so far.
  int drainMaps() {
    xcb_flush(connection());
    int got = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection())) {
      const int type = e->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) ++maps, ++got;
      if (type == XCB_UNMAP_NOTIFY) ++unmaps;
      free(e);
    }
    return got;
  }
  int maps = 0;
  int unmaps = 0;
};

struct Program {
  QProcess process;
  QByteArray log;

  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "vantrelle.*.info=true");
    process.setProcessEnvironment(env);
    process.start(QDir(QCoreApplication::applicationDirPath()).filePath("vantrelle"), {});
  }
  // Reads everything the program has written so far.
  const QByteArray& readLog() {
    while (process.waitForReadyRead(10)) {
    }
    log += process.readAllStandardError();
    return log;
  }
};

constexpr const char* kShowLine = "vantrelle.window: show";

}  // namespace

TEST(ShellSmoke, HiddenUntilShownNeverFullScreenAndEndsWhenClosed) {
  Display x;
  ASSERT_TRUE(x.ok());
  x.watchRootChildren();

  Program app;
  app.start();
  ASSERT_TRUE(app.process.waitForStarted(5000));

  // The show request is logged before the map request is sent, so when a frame is mapped the
  // line is already in the pipe; a frame mapped without it was visible before the UI asked.
  bool mappedBeforeShow = false;
  bool sawMap = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (x.drainMaps() > 0 && !sawMap) {
          sawMap = true;
          mappedBeforeShow = !app.readLog().contains(kShowLine);
        }
        return sawMap && app.readLog().contains(kShowLine);
      },
      30000))
      << app.log.constData();
  EXPECT_FALSE(mappedBeforeShow) << "a frame was visible before the UI program showed the window";
  const QByteArray log = app.readLog();
  ASSERT_TRUE(log.contains("vantrelle.window: launch ordering hidden")) << log.constData();
  EXPECT_LT(log.indexOf("launch ordering hidden"), log.indexOf(kShowLine));

  // Find the program's window by its process id.
  xcb_window_t window = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (uint32_t w : x.property32(x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
          const auto pid = x.property32(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
          if (!pid.empty() && pid[0] == static_cast<uint32_t>(app.process.processId()) && x.viewable(w)) window = w;
        }
        return window != 0;
      },
      10000));

  // A frame shown and hidden again at launch would have left a map and an unmap behind; the
  // window manager maps exactly one frame, when the UI program shows the window.
  testing_support::spin(300);
  x.drainMaps();
  EXPECT_EQ(x.maps, 1);
  EXPECT_EQ(x.unmaps, 0);

  // The second ordering (the UI program's show) was not suppressed: its content is on screen.
  const QRect frame = x.geometry(window);
  // The program's page, blended by the compositor, not the desktop that was there before.
  const uint32_t desktop = x.pixel(QPoint(2, x.screenSize().height() - 3));
  ASSERT_TRUE(waitUntil([&] { return x.pixel(frame.center()) != desktop; }, 15000))
      << std::hex << x.pixel(frame.center());
  const QString shot = QDir(testing_support::artifactsDir()).filePath("shell_smoke_shown.png");
  EXPECT_EQ(QProcess::execute("import", {"-window", "root", shot}), 0);

  ASSERT_TRUE(waitUntil([&] { return app.readLog().contains("capture exclusion asked"); }, 15000))
      << "activating the window passes it to the capture-exclusion hook";

  // No maximise button: the window asks for neither the maximise decoration nor the function.
  const auto motif = x.property32(window, "_MOTIF_WM_HINTS", x.atom("_MOTIF_WM_HINTS"));
  ASSERT_GE(motif.size(), 3u);
  // A frameless window gives decorations only; functions, when given, must keep closing.
  if (motif[0] & 0x1u) {
    EXPECT_EQ(motif[1] & 0x11u, 0u) << "functions: all or maximize";
    EXPECT_NE(motif[1] & 0x20u, 0u) << "closing stays possible";
  }
  ASSERT_NE(motif[0] & 0x2u, 0u) << "decorations given";
  EXPECT_EQ(motif[2] & 0x41u, 0u) << "decorations: all or maximize";
  const auto hints = x.property32(window, "WM_NORMAL_HINTS", x.atom("WM_SIZE_HINTS"));
  ASSERT_GE(hints.size(), 9u);
  EXPECT_TRUE(hints[5] == hints[7] && hints[6] == hints[8]) << "a fixed size leaves nothing to maximise";

  // The window manager's full-screen request (what its shortcut sends) is undone.
  const xcb_atom_t fullscreen = x.atom("_NET_WM_STATE_FULLSCREEN");
  x.clientMessage(window, "_NET_WM_STATE", {1, fullscreen, 0, 1, 0});
  testing_support::spin(800);
  auto isFullScreen = [&] {
    for (uint32_t a : x.property32(window, "_NET_WM_STATE", XCB_ATOM_ATOM))
      if (a == fullscreen) return true;
    return x.geometry(window).size() == x.screenSize();
  };
  EXPECT_TRUE(waitUntil([&] { return !isFullScreen(); }, 10000)) << app.readLog().constData();
  EXPECT_TRUE(x.viewable(window));
  EXPECT_EQ(x.geometry(window).size(), frame.size());

  // A second start of the same user ends at once and leaves the running copy's window in place.
  Program second;
  second.start();
  ASSERT_TRUE(second.process.waitForFinished(15000)) << second.readLog().constData();
  EXPECT_EQ(second.process.exitCode(), 0);
  EXPECT_EQ(app.process.state(), QProcess::Running);
  EXPECT_TRUE(x.viewable(window));

  // Closing the window ends the process cleanly.
  x.clientMessage(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2, 0, 0, 0});
  ASSERT_TRUE(app.process.waitForFinished(15000)) << app.readLog().constData();
  EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.process.exitCode(), 0) << app.readLog().constData();
  std::printf("program log:\n%s\n", app.readLog().constData());
}
