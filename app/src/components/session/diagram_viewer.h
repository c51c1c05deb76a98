// The zoomable, pannable body of the diagram panel: the diagram fitted with 10 of padding, under
// a resettable view transform; a tap reports the node under it in the layout's own coordinates.
// The diagram is drawn into a picture on a worker thread and the picture is what the screen shows:
// while a pan or zoom runs, the picture of the view the gesture started from, moved and scaled;
// once the gesture settles, a new picture at the scale reached.
#pragma once

#include "components/session/diagram_painting.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QPainterPath>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include <cstdint>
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
  // Whether the view shows the diagram as drawn at rest at the current view: false during a
  // gesture and while the picture for the view is being made (true with nothing to draw).
  bool sharp() const;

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
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // One step of a pan or zoom: the view changes and the diagram comes from its cached picture.
  void gestureStep(const QTransform& t);
  void settle();
  // The picture at `scale`, made here unless it is there already. One too large for the budget is
  // made at the largest scale within it when `capped`, else not at all (false).
  bool makePicture(double scale, bool capped);
  // Has the picture for the view at rest made on a worker unless it is there or being made.
  void wantSharp();
  static QCoro::Task<void> makePictureAway(DiagramViewer* self, DiagramLayoutPtr layout, std::optional<int> selected,
                                           QSize size, double scale, qreal dpr, std::uint64_t generation);
  void pictureMade(std::uint64_t generation, double scale, QImage picture);
  // Draws the picture with its top-left at `at`, enlarged or reduced from its own scale to `scale`.
  void drawPicture(QPainter& p, QPointF at, double scale);
  // The picture shows the painter's diagram (current), or at least its layout (a stand-in while
  // the picture of a new selection is made).
  bool pictureCurrent() const { return !picture_.isNull() && pictureGeneration_ == generation_; }
  bool pictureOfLayout() const { return !picture_.isNull() && painter_ && pictureLayout_ == painter_->layout(); }
  double viewScale() const { return fitScale() * view_.m11(); }
  // Whether the view at rest is shown through a picture (else it is painted here, clipped).
  bool restsOnPicture() const;
  // Whether the view only scales uniformly and translates (so a picture can stand for it).
  bool viewIsUniform() const;
  QSize pictureSize(double scale) const;
  bool withinBudget(QSize size) const;
  void logDrawn();

  std::unique_ptr<DiagramPainter> painter_;
  std::uint64_t generation_ = 0;  // counts the painters
  QImage picture_;
  std::uint64_t pictureGeneration_ = 0;
  DiagramLayoutPtr pictureLayout_;
  double pictureScale_ = 0;
  // The painter whose picture is being made on a worker (one at a time for each painter).
  std::optional<std::uint64_t> making_;
  QTransform view_;
  QPainterPath clip_;
  std::function<void(std::optional<int>)> onTap_;
  QPointF pressAt_, lastAt_;
  bool pressed_ = false, panning_ = false;
  bool gesture_ = false;
  QTimer settleTimer_;
  bool drawnLogged_ = false;  // the first frame of each diagram is logged
};
