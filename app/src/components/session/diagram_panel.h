// The floating diagram box of the heads-up display: placed over the whole work area, it shows a
// movable, resizable rounded box with a header (title or selection counts, fit, redraw, close)
// and a body that follows the controller: spinner, failure, nothing yet, or the diagram.
#pragma once

#include "components/session/diagram_controller.h"
#include "components/ui/kit_paint.h"

#include <engine/change_notifier.h>

#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <optional>

class DiagramViewer;
class SpinnerPhase;
class QTextEdit;
class TextView;

class DiagramPanel : public QWidget {
 public:
  static constexpr QSizeF kDefaultSize{880, 560};
  static constexpr QSizeF kMinSize{360, 280};
  static constexpr double kWidthShare = 0.72;
  static constexpr double kHeightShare = 0.9;
  static constexpr double kChromeWidth = 20;   // 10 of padding on each side
  static constexpr double kChromeHeight = 59;  // header 38, divider 1, padding 10 + 10
  static constexpr double kMaxFitScale = 1.6;
  static constexpr double kLeftStart = 0.06;
  static constexpr double kHeaderHeight = 38;
  static constexpr double kRadius = 16;
  static constexpr double kGripSize = 18;

  struct Options {
    DiagramController* controller = nullptr;  // outlives the panel (the panel listens to it)
    std::function<void()> onRedraw;           // system-design rounds only
    QSizeF areaSize;
    double opacity = 0.9;
    // The display's shell within the area: the box opens beside it where the area has room.
    QRectF shell = {};
    QString windowKey = QStringLiteral("diagramWindow");  // object name of the box, for hot rectangles
    std::function<void()> onGeometryChanged;
  };
  static constexpr double kShellGap = 12;

  explicit DiagramPanel(Options options, QWidget* parent = nullptr);
  ~DiagramPanel() override;

  // The box in this widget's coordinates (its top-left is the position within the work area).
  QRectF boxRect() const { return {position_, size_}; }
  QWidget* box() const { return box_; }
  bool userResized() const { return userResized_; }
  std::optional<int> selectedNode() const { return selected_; }
  const DiagramLayoutPtr& fittedLayout() const { return fitted_; }
  DiagramViewer* viewer() const { return viewer_; }
  // The header's title as shown: the kind's name, or the selected node with its counts.
  QString titleText() const;

  // A pan on the header or on the resize grip, by a delta in logical pixels.
  void moveBy(QPointF delta);
  void resizeBy(QPointF delta);
  bool userMoved() const { return userMoved_; }
  // While the box is drawn above the shell, the shell's own area takes no paint and no click of
  // the box's shadow; empty when the box lies under it.
  void setKeepClear(const QRectF& area);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  friend class DiagramPanelBox;
  void onControllerChanged();
  void fitTo(const native::DiagramLayout& layout);
  void pullInside();
  void placeBesideShell();
  void tapped(std::optional<int> node);
  void rebuild();
  void placeChildren();
  void paintBox(QPainter& p, const QRegion& exposed);
  void paintChrome(QPainter& p);
  // The box's translucent glass and its border in `r`.
  void paintGlass(QPainter& p, const QRectF& r) const;
  void paintHeader(QPainter& p, const QRectF& header);
  void paintBody(QPainter& p, const QRectF& body);
  void geometryChanged();

  Options options_;
  engine::ListenerGuard listening_;
  QSizeF size_;
  QPointF position_;
  DiagramLayoutPtr fitted_;
  bool userResized_ = false;
  bool userMoved_ = false;
  QRectF keepClear_;
  std::optional<int> selected_;

  QWidget* box_ = nullptr;
  DiagramViewer* viewer_ = nullptr;
  QWidget* failure_ = nullptr;
  TextView* failureText_ = nullptr;
  QTextEdit* failureSource_ = nullptr;
  QWidget* fitButton_ = nullptr;
  QWidget* redrawButton_ = nullptr;
  QWidget* closeButton_ = nullptr;
  QWidget* grip_ = nullptr;
  SpinnerPhase* spin_ = nullptr;  // turns the body's ring, on the box
  // The box's shadow at its size, drawn once: scaling it up on every paint cost a frame's budget.
  FlatMiddleImage shadow_;
  QRectF shadowFor_;
  // The header and the body's line as last painted (the spinner turns on every paint).
  struct Chrome {
    DiagramLayoutPtr layout;
    std::optional<int> selected;
    DiagramStatus status;
    int buttonsLeft;
    bool operator==(const Chrome&) const = default;
  };
  PaintedPicture<Chrome> chrome_;
};
