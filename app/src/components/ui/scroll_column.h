// A vertical scroll area holding one column of widgets, as pages, rails and menus use it: no
// frame, nothing scrolls across, the kit's scroll bar (or none), and whatever lies under the area
// shows through it.
#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

struct ScrollColumnLook {
  QMargins margins{};  // around the column, inside the scrolled content
  int spacing = 0;
  int maxWidth = 0;  // above 0: the column is at most this wide and centred in the area
  bool bar = true;   // false: no bar, scrolled by the wheel and by code only
};

class ScrollColumn : public QScrollArea {
 public:
  explicit ScrollColumn(ScrollColumnLook look = {}, QWidget* parent = nullptr);
  // Where the owner puts its widgets, top to bottom.
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};
