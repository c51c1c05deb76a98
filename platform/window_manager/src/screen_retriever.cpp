/*
 * Turns Qt's screens into Display values and works out where to centre a window. Each call reads
 * the screens afresh, so a returned Display does not follow later changes.
 */
#include "window_manager/screen_retriever.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace window_manager {

namespace {
Display fromScreen(const QScreen* screen) {
  Display d;
  d.id = screen->name();
  d.name = screen->model().isEmpty() ? screen->name() : screen->model();
  d.size = screen->geometry().size();
  d.visiblePosition = screen->availableGeometry().topLeft();
  d.visibleSize = screen->availableGeometry().size();
  d.scaleFactor = screen->devicePixelRatio();
  return d;
}
}  // namespace

std::vector<Display> ScreenRetriever::allDisplays() const {
  std::vector<Display> out;
  for (const QScreen* s : QGuiApplication::screens()) out.push_back(fromScreen(s));
  return out;
}

Display ScreenRetriever::primaryDisplay() const {
  const QScreen* s = QGuiApplication::primaryScreen();
  // Without any screen the result has an empty size and no work area.
  return s ? fromScreen(s) : Display{};
}

QPoint ScreenRetriever::cursorScreenPoint() const { return QCursor::pos(); }

QPoint centredOnPointerDisplay(QSize window, const std::vector<Display>& displays, const Display& primary,
                               QPoint pointer) {
  const Display* chosen = &primary;
  for (const Display& d : displays) {
    const QPoint o = d.visiblePosition.value_or(QPoint(0, 0));
    // Right and bottom edges are excluded, so with two displays 1920 wide side by side, x = 1920
    // belongs to the second only.
    if (pointer.x() >= o.x() && pointer.y() >= o.y() && pointer.x() < o.x() + d.size.width() &&
        pointer.y() < o.y() + d.size.height()) {
      chosen = &d;
      break;
    }
  }
  const QSize area = chosen->visibleSize.value_or(chosen->size);
  const QPoint origin = chosen->visiblePosition.value_or(QPoint(0, 0));
  // An 800x600 window in a 1920x1040 work area at (0, 40) goes to (560, 260). A window larger than
  // the area starts left of or above its origin.
  return {origin.x() + (area.width() - window.width()) / 2, origin.y() + (area.height() - window.height()) / 2};
}

void ScreenRetrieverPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<ScreenRetrieverPlugin>());
}

}  // namespace window_manager
