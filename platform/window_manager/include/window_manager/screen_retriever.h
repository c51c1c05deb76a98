// The screen-retriever plug-in: the displays with their work areas, and the pointer's position.
#pragma once

#include "engine/plugin_registry.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace window_manager {

inline constexpr const char* kScreenRetrieverPluginName = "screen_retriever";

struct Display {
  QString id;
  QString name;
  QSize size;                             // full size, logical pixels
  std::optional<QPoint> visiblePosition;  // top-left of the work area in screen coordinates
  std::optional<QSize> visibleSize;       // size of the work area
  double scaleFactor = 1.0;
};

class ScreenRetriever {
 public:
  virtual ~ScreenRetriever() = default;
  virtual std::vector<Display> allDisplays() const;
  virtual Display primaryDisplay() const;
  virtual QPoint cursorScreenPoint() const;
};

// Top-left that centres a window of `window` size on the first display whose rectangle (work-area
// origin, full size; left and top edges in, right and bottom out) holds `pointer`, else on
// `primary`. The area is the work area (the full size when none is known), its origin the work
// area's ((0, 0) when none is known).
QPoint centredOnPointerDisplay(QSize window, const std::vector<Display>& displays, const Display& primary,
                               QPoint pointer);

class ScreenRetrieverPlugin : public engine::Plugin {
 public:
  ScreenRetriever& retriever() { return retriever_; }
  static void registerWith(engine::PluginRegistrar& registrar);

 private:
  ScreenRetriever retriever_;
};

}  // namespace window_manager
