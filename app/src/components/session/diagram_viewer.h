// The zoomable, pannable body of the diagram panel: the diagram fitted with 10 of padding, under
// a resettable view transform; a tap reports the node under it in the layout's own coordinates.
// While a pan or zoom runs, the diagram is drawn from a cached picture; once the gesture settles it
// is drawn sharp at the scale reached.
#pragma once

#include "components/session/diagram_painting.h"

#include <QImage>
#include <QPainterPath>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DiagramViewer : public QWidget {
 public:
  static constexpr double kPadding = 10;
  static constexpr double kMinZoom = 0.5;
  static constexpr double kMaxZoom = 4;
  // A gesture has settled when this long passed after its last wheel step (a pan ends on release).
  static constexpr int kSettleMs = 150;

  explicit DiagramViewer(QWidget* parent = nullptr);

  // Replaces the painter only when the layout object or the selection changed.
  void setDiagram(DiagramLayoutPtr layout, std::optional<int> selected);
  const DiagramPainter* painter() const { return painter_.get(); }

  const QTransform& viewTransform() const { return view_; }
  // Sets the view outside a gesture: drawn sharp at once.
  void setViewTransform(const QTransform& t);
  void resetView();
  bool gestureRunning() const { return gesture_; }

  // Where the diagram sits before the view transform: scale and top-left in this widget.
  double fitScale() const;
  QPointF fitOrigin() const;
  // A point of this widget in the layout's coordinates (view transform and fit undone).
  QPointF toDiagram(QPointF widgetPoint) const;
  // The topmost node whose box holds the point (layout coordinates), or none.
  static std::optional<int> nodeAt(const native::DiagramLayout& layout, QPointF point);

  // Taps land here with the node hit, or none.
  void setOnTap(std::function<void(std::optional<int>)> onTap) { onTap_ = std::move(onTap); }
  // The area painted in (the panel's rounded box, in this widget's coordinates).
  void setClip(QPainterPath clip) {
    clip_ = std::move(clip);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // One step of a pan or zoom: the view changes and the diagram comes from its cached picture.
  void gestureStep(const QTransform& t);
  void settle();
  // The picture at `scale`, made unless it is there already. One too large for the budget is made
  // at the largest scale within it when `capped`, else not at all (false).
  bool makePicture(double scale, bool capped);
  // Draws the picture with its top-left at `at`, enlarged or reduced from its own scale to `scale`.
  void drawPicture(QPainter& p, QPointF at, double scale);
  bool pictureCurrent() const { return !picture_.isNull() && picturePainter_ == painter_.get(); }
  // Whether the view only scales uniformly and translates (so a picture can stand for it).
  bool viewIsUniform() const;
  QSize pictureSize(double scale) const;
  bool withinBudget(QSize size) const;
  void logDrawn();

  std::unique_ptr<DiagramPainter> painter_;
  QImage picture_;
  const DiagramPainter* picturePainter_ = nullptr;
  double pictureScale_ = 0;
  QTransform view_;
  QPainterPath clip_;
  std::function<void(std::optional<int>)> onTap_;
  QPointF pressAt_, lastAt_;
  bool pressed_ = false, panning_ = false;
  bool gesture_ = false;
  QTimer settleTimer_;
  bool drawnLogged_ = false;  // the first frame of each diagram is logged
};
