// A popup over a transparent barrier: a box anchored to a control, placed on one side of it (the
// other when it only fits there), closed by a click outside it or Esc. The navigator gives the
// focus back to where it was when the popup leaves.
#pragma once

#include "components/ui/navigator.h"
#include "theme.h"

#include <QPointer>

// Where a popup's box stands against its anchor.
struct PopupPlacement {
  enum class Side { below, above };
  enum class Edge { left, right };
  Side side = Side::below;  // where it opens when the box fits there
  Edge edge = Edge::left;   // the anchor's edge the box lines up with
  int gap = 6;              // between the anchor and the box
  int margin = 8;           // the box keeps this far from the area's edges
};

// The box's rectangle in `area` for an anchor at `anchor` (same coordinates): on the preferred
// side, on the other one when it fits only there; across, lined up with the anchor's edge and kept
// within the margins.
QRect placePopup(const QRect& area, const QRect& anchor, const QSize& box, const PopupPlacement& placement);

struct PopupLook {
  double radius = 12;
  double shadowDy = 4;
  double shadowBlur = 8;
  double shadowOpacity = 0.28;
};

class PopupRoute : public Route {
  Q_OBJECT
 public:
  PopupRoute(QWidget* anchor, PopupPlacement placement, PopupLook look = {});
  // The popup's content goes here; the route paints the box under it.
  QWidget* box() const { return box_; }

 protected:
  // The box's size now: its size hint unless the popup says otherwise.
  virtual QSize boxSize() const;
  virtual const AppPalette& boxPalette() const { return AppColors::active(); }
  QWidget* anchor() const { return anchor_; }
  // The anchor in the route's coordinates (empty once it is gone).
  QRect anchorRect() const;

  void layoutContent() override;
  void didPush() override { layoutContent(); }
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QPointer<QWidget> anchor_;
  PopupPlacement placement_;
  PopupLook look_;
  QWidget* box_;
};

// Pushes `popup` on the navigator that holds `anchor`, which owns it from then on.
void openPopup(QWidget* anchor, PopupRoute* popup, const char* what);
