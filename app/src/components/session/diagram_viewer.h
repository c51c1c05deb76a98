// The zoomable, pannable body of the diagram panel: the diagram fitted with 10 of padding, under
// a resettable view transform; a tap reports the node under it in the layout's own coordinates.
#pragma once

#include "components/session/diagram_painting.h"

#include <QImage>
#include <QPainterPath>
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

  explicit DiagramViewer(QWidget* parent = nullptr);

  // Replaces the painter only when the layout object or the selection changed.
  void setDiagram(DiagramLayoutPtr layout, std::optional<int> selected);
  const DiagramPainter* painter() const { return painter_.get(); }

  const QTransform& viewTransform() const { return view_; }
  void setViewTransform(const QTransform& t);
  void resetView() { setViewTransform(QTransform()); }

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
  // The picture at the current scale, kept while only the pan changes; bounded by the view's area.
  bool paintCached(QPainter& p, double scale, QPointF origin);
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
  bool drawnLogged_ = false;  // the first frame of each diagram is logged
};
