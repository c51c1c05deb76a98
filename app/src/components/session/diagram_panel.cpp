/*
 * Shows a diagram, a failure or a short status text in a box that the user can move and resize
 * within a fixed area. Controller changes, drags, resizes and taps settle position_, size_ or
 * selected_ first and then call rebuild(), which reads the controller afresh and brings the child
 * widgets in line. Painting is layered: the panel draws shadow, glass and border, the box above it
 * draws header and status text, and the viewer draws the diagram. Both the panel and the box keep
 * pictures of their parts, so what those pictures depend on has to be in their keys.
 */
#include "components/session/diagram_panel.h"

#include "components/session/diagram_header_button.h"
#include "components/session/diagram_viewer.h"
#include "components/session/hud_style.h"
#include "components/session/hud_view_kit.h"
#include "components/ui/kit_paint.h"
#include "components/ui/spinner.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcDiagram)

namespace {

namespace look = hud_style::diagram_panel;

QFont panelFont(const hud_style::Font& f) {
  TextStyle s{.size = f.size, .weight = f.weight};
  if (f.letterSpacing != 0) s.letterSpacing = f.letterSpacing;
  return s.font();
}

// With no layout the name is the flowchart's, so the header has a title before the first diagram
// arrives.
QString kindName(const DiagramLayoutPtr& layout) {
  if (layout && layout->kind == native::DiagramKind::sequence) return QStringLiteral("Sequence");
  if (layout && layout->kind == native::DiagramKind::class_) return QStringLiteral("Data model");
  return QStringLiteral("Architecture");
}

// The first word goes with the upstream count and the second with the downstream count; both
// callers unpack them in that order.
std::pair<QString, QString> chipWords(native::DiagramKind kind) {
  switch (kind) {
    case native::DiagramKind::sequence:
      return {QStringLiteral("received"), QStringLiteral("sent")};
    case native::DiagramKind::class_:
      return {QStringLiteral("referenced by"), QStringLiteral("references")};
    case native::DiagramKind::flowchart:
      break;
  }
  return {QStringLiteral("in"), QStringLiteral("out")};
}

}  // namespace

// The rounded box itself: paints the chrome and takes pans on the header.
class DiagramPanelBox : public QWidget {
 public:
  DiagramPanelBox(DiagramPanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    panel_->paintBox(p, e->region());
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Other buttons and presses below the header go to QWidget, which ignores them, so Qt offers
    // them to the parent widget.
    if (e->button() != Qt::LeftButton || e->position().y() >= DiagramPanel::kHeaderHeight)
      return QWidget::mousePressEvent(e);
    dragging_ = true;
    // Global coordinates, because the box moves under the pointer during the drag and local ones
    // would shift with it.
    last_ = e->globalPosition();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    // Steps are relative to the last event, so overshoot is not stored: after pulling 50 px past
    // the area's edge, moving back 10 px moves the panel 10 px at once.
    const QPointF d = e->globalPosition() - last_;
    last_ = e->globalPosition();
    panel_->moveBy(d);
  }
  void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

 private:
  DiagramPanel* panel_;
  bool dragging_ = false;
  QPointF last_;
};

namespace {

// The bottom-right corner that resizes the panel.
class ResizeGrip : public QWidget {
 public:
  ResizeGrip(std::function<void(QPointF)> onPan, QWidget* parent) : QWidget(parent), onPan_(std::move(onPan)) {
    setFixedSize(DiagramPanel::kGripSize, DiagramPanel::kGripSize);
    setCursor(Qt::SizeFDiagCursor);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    // The key is a constant, as the strokes depend on nothing but the fixed size and the palette.
    picture_.paint(p, rect(), e->region(), true, [this](QPainter& q) {
      q.setRenderHint(QPainter::Antialiasing);
      q.setPen(QPen(AppPalette::hud().textMuted, look::kGripStroke, Qt::SolidLine, Qt::RoundCap));
      const double w = width(), h = height();
      // Parallel diagonals across the corner, each 2 px short of the bottom and right edges: d = 4
      // runs from (w - 4, h - 2) to (w - 2, h - 4).
      for (double d : {4.0, 9.0, 14.0}) q.drawLine(QPointF(w - d, h - 2), QPointF(w - 2, h - d));
    });
  }
  void mousePressEvent(QMouseEvent* e) override {
    // An assignment, not a test: pressing another button during a resize ends it.
    pressed_ = e->button() == Qt::LeftButton;
    last_ = e->globalPosition();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!pressed_) return;
    const QPointF d = e->globalPosition() - last_;
    last_ = e->globalPosition();
    onPan_(d);
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }

 private:
  std::function<void(QPointF)> onPan_;
  bool pressed_ = false;
  QPointF last_;
  PaintedPicture<bool> picture_;  // three strokes, the same at every paint
};

}  // namespace

// Creates the children first, then settles size and place, and calls rebuild() last, because
// rebuild() and placeChildren() use the box, viewer, failure view, grip, spinner and header
// buttons without creating them.
DiagramPanel::DiagramPanel(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  resize(options_.areaSize.toSize());

  box_ = new DiagramPanelBox(this, this);
  box_->setObjectName(options_.windowKey);

  viewer_ = new DiagramViewer(box_);
  viewer_->setOnTap([this](std::optional<int> node) { tapped(node); });

  failure_ = new QWidget(box_);
  auto* column = new QVBoxLayout(failure_);
  column->setContentsMargins(look::kFailureMargins);
  column->setSpacing(look::kFailureSpacing);
  failureText_ = new TextView(
      {}, TextStyle{.size = look::kError.size, .weight = look::kError.weight, .color = AppPalette::hud().danger},
      failure_);
  failureText_->setObjectName(QStringLiteral("diagramFailureText"));
  column->addWidget(failureText_);
  failureSource_ = new QTextEdit(failure_);
  failureSource_->setReadOnly(true);
  failureSource_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  failureSource_->setFrameShape(QFrame::NoFrame);
  failureSource_->setFont(panelFont(look::kSource));
  failureSource_->setStyleSheet(
      QStringLiteral("QTextEdit { background: transparent; color: %1; }").arg(AppPalette::hud().textSecondary.name()));
  failureSource_->viewport()->setAutoFillBackground(false);
  failureSource_->document()->setDocumentMargin(0);
  column->addWidget(failureSource_, 1);

  auto* fit = new DiagramHeaderButton(DiagramHeaderButton::Glyph::fit, DiagramHeaderButton::kDefaultColor, box_);
  fit->setObjectName(QStringLiteral("fitButton"));
  fitButton_ = fit;
  // Without a redraw callback there is no button; rebuild() and placeChildren() check
  // redrawButton_ for null.
  if (options_.onRedraw) {
    auto* redraw = new DiagramHeaderButton(DiagramHeaderButton::Glyph::redraw, AppPalette::hud().accentBright, box_);
    redraw->setObjectName(QStringLiteral("redrawButton"));
    redraw->setOnPressed([this] { options_.onRedraw(); });
    redrawButton_ = redraw;
  }
  auto* close = new DiagramHeaderButton(DiagramHeaderButton::Glyph::close, DiagramHeaderButton::kDefaultColor, box_);
  close->setObjectName(QStringLiteral("closeButton"));
  // Closing is asked of the controller; the panel does not hide itself here.
  close->setOnPressed([this] {
    if (options_.controller) options_.controller->close();
  });
  closeButton_ = close;
  grip_ = new ResizeGrip([this](QPointF d) { resizeBy(d); }, box_);

  spin_ = new SpinnerPhase(box_, DiagramHeaderButton::kSpinPeriodMs);

  // Opening: the default size and place, then a fit when a diagram is already there.
  const double W = options_.areaSize.width(), H = options_.areaSize.height();
  // Never below the minimum width, since std::clamp needs its lower bound to be no greater than
  // its upper one. The same guard recurs in the other clamps against the area.
  const double maxW = std::max(kWidthShare * W, kMinSize.width());
  size_ = QSizeF(std::clamp(kDefaultSize.width(), kMinSize.width(), maxW),
                 std::clamp(kDefaultSize.height(), kMinSize.height(), std::max(H, kMinSize.height())));
  // This starting x survives when there is no shell; otherwise placeBesideShell() replaces it.
  position_ = QPointF(std::clamp(kLeftStart * W, 0.0, std::max(W - size_.width(), 0.0)),
                      std::max((H - size_.height()) / 2, 0.0));
  placeBesideShell();
  if (options_.controller) {
    listening_ = engine::ListenerGuard(*options_.controller, [this] { onControllerChanged(); });
    if (options_.controller->layout()) {
      // Remembered so that a later notice about the same layout object does not fit the panel
      // again.
      fitted_ = options_.controller->layout();
      fitTo(*fitted_);
    }
  }
  rebuild();
}

DiagramPanel::~DiagramPanel() = default;

// Sizes the panel to the layout at one scale for both sides, the smallest of the two ratios and
// kMaxFitScale. With 500 x 400 px of room, a 1000 x 400 layout has ratios 0.5 and 1, so unless the
// cap is lower it is drawn at 0.5 and needs 500 x 200 px plus the chrome.
void DiagramPanel::fitTo(const native::DiagramLayout& layout) {
  const double W = options_.areaSize.width(), H = options_.areaSize.height();
  const double maxW = std::max(kWidthShare * W, kMinSize.width());
  const double maxH = std::max(kHeightShare * H, kMinSize.height());
  // A side of length 0 gives an infinite ratio: the other side or the largest scale decides.
  const double s =
      std::min({(maxW - kChromeWidth) / layout.width, (maxH - kChromeHeight) / layout.height, kMaxFitScale});
  // A small diagram still gets a panel of at least kMinSize, with the spare room left around it.
  size_ = QSizeF(std::clamp(layout.width * s + kChromeWidth, kMinSize.width(), maxW),
                 std::clamp(layout.height * s + kChromeHeight, kMinSize.height(), maxH));
  // Once the user has dragged the panel, a new size keeps its place and just pulls it back into
  // the area.
  if (userMoved_)
    pullInside();
  else
    placeBesideShell();
}

// Puts the panel on the roomier side of the shell, the right one on a tie, and centres it
// vertically. In an area 1000 wide with the shell from 600 to 900 and a gap of 10, the left has
// 590 and the right 90. A panel 400 wide then goes to x = (590 - 400) / 2 = 95; one 700 wide goes
// to x = 0 and covers 100 of the shell.
void DiagramPanel::placeBesideShell() {
  const QRectF& shell = options_.shell;
  if (shell.isEmpty()) return pullInside();
  const double W = options_.areaSize.width(), H = options_.areaSize.height(), w = size_.width();
  const double leftRoom = shell.left() - kShellGap, rightRoom = W - shell.right() - kShellGap;
  const bool right = rightRoom >= leftRoom;
  const double room = right ? rightRoom : leftRoom;
  double x;
  if (room >= w)  // beside the shell, in the middle of the free strip
    x = right ? shell.right() + kShellGap + (room - w) / 2 : (room - w) / 2;
  else  // no side has room: against the edge of the roomier side, over as little of the shell as can be
    x = right ? W - w : 0;
  position_ = QPointF(x, std::max((H - size_.height()) / 2, 0.0));
  // Needed for a panel wider than the area, where W - w above is negative.
  pullInside();
}

// The area affects the mask alone, so placing the children again is enough and no rebuild() is
// needed.
void DiagramPanel::setKeepClear(const QRectF& area) {
  if (area == keepClear_) return;
  keepClear_ = area;
  placeChildren();
}

// A panel larger than the area is pinned to 0 on that axis and runs out at the right or bottom,
// which keeps the header's left end in reach.
void DiagramPanel::pullInside() {
  const double W = options_.areaSize.width(), H = options_.areaSize.height();
  position_ = QPointF(std::clamp(position_.x(), 0.0, std::max(W - size_.width(), 0.0)),
                      std::clamp(position_.y(), 0.0, std::max(H - size_.height(), 0.0)));
}

// Every notice resets the view and the selection, even when the layout stays the same. The
// selection is an index into the layout's nodes and could point at a different node in a new one.
void DiagramPanel::onControllerChanged() {
  viewer_->resetView();
  selected_.reset();
  const DiagramLayoutPtr& layout = options_.controller->layout();
  // Compared by object, so a mere status change does not resize the panel. fitted_ also outlasts a
  // null layout, and the same object coming back is not fitted twice.
  if (layout && layout != fitted_) {
    fitted_ = layout;
    // A size chosen by the user wins over the fit, though the layout is still recorded as handled.
    if (!userResized_) fitTo(*layout);
  }
  rebuild();
}

// The position is clamped before rebuild() so the children are placed from the final value, and
// the callback runs last, when the new geometry is in effect.
void DiagramPanel::moveBy(QPointF delta) {
  userMoved_ = true;
  position_ += delta;
  pullInside();
  rebuild();
  geometryChanged();
}

void DiagramPanel::resizeBy(QPointF delta) {
  userResized_ = true;
  const double W = options_.areaSize.width(), H = options_.areaSize.height();
  // The top left corner stays put, so growth stops at the area's edge: at x = 700 in an area 1000
  // wide the limit is 300. If kMinSize is wider than that, the minimum wins and the panel sticks
  // out.
  size_ =
      QSizeF(std::clamp(size_.width() + delta.x(), kMinSize.width(), std::max(kMinSize.width(), W - position_.x())),
             std::clamp(size_.height() + delta.y(), kMinSize.height(), std::max(kMinSize.height(), H - position_.y())));
  rebuild();
  geometryChanged();
}

void DiagramPanel::geometryChanged() {
  if (options_.onGeometryChanged) options_.onGeometryChanged();
}

// A tap on the selected node clears the selection, as does a tap that carries no node.
void DiagramPanel::tapped(std::optional<int> node) {
  if (node && node == selected_)
    selected_.reset();
  else
    selected_ = node;
  qCInfo(lcDiagram) << "diagram selection" << (selected_ ? *selected_ : -1);
  rebuild();
}

// Derives all child state from the controller's status and layout, so it can run after any change.
// It also runs at every step of a drag, which is why the costlier updates below first check
// whether anything differs.
void DiagramPanel::rebuild() {
  const DiagramController* c = options_.controller;
  // Without a controller the panel behaves as idle with no diagram.
  const DiagramStatus status = c ? c->status() : DiagramStatus::idle;
  const DiagramLayoutPtr layout = c ? c->layout() : nullptr;
  const bool generating = status == DiagramStatus::generating, failed = status == DiagramStatus::failed;

  auto* fit = static_cast<DiagramHeaderButton*>(fitButton_);
  // The fit button has a handler just while there is a layout to fit; it is set or removed when
  // that changes, not on each call.
  if (layout) {
    if (!fit->hasOnPressed()) fit->setOnPressed([this] { viewer_->resetView(); });
  } else if (fit->hasOnPressed()) {
    fit->setOnPressed(nullptr);
  }
  if (redrawButton_) static_cast<DiagramHeaderButton*>(redrawButton_)->setBusy(generating);
  spin_->setSpinning(generating);

  // The controller may still hold a layout while generating or after a failure; the viewer is then
  // hidden and given none.
  const bool showDiagram = !generating && !failed && layout;
  placeChildren();  // the viewer has its size before its diagram, so its picture is made once
  viewer_->setVisible(showDiagram);
  viewer_->setDiagram(showDiagram ? layout : nullptr, selected_);
  failure_->setVisible(failed);
  if (failed) {
    failureText_->setText(c->error().value_or(QStringLiteral("Something went wrong.")));
    const QString source = c->source().value_or(QString()).trimmed();
    failureSource_->setVisible(!source.isEmpty());
    // Setting the text again would drop the user's selection and scroll position, so the document
    // is replaced just when the source differs.
    if (failureSource_->toPlainText() != source) {
      failureSource_->setPlainText(source);
      QTextCursor all(failureSource_->document());
      // Line height belongs to the text blocks, and setPlainText() makes new ones, so the format
      // is merged over the whole document after each replacement.
      all.select(QTextCursor::Document);
      QTextBlockFormat line;
      line.setLineHeight(look::kSourceLineHeight, QTextBlockFormat::ProportionalHeight);
      all.mergeBlockFormat(line);
    }
  }
  box_->update();
}

// Turns position_ and size_ into widget geometry and the panel's mask. The fit button must be
// placed here before any header painting, because its x is where the title has to end.
void DiagramPanel::placeChildren() {
  // Rounded once, so that the box, its children and the mask agree on whole pixels.
  const QRect r = QRectF(position_, size_).toRect();
  box_->setGeometry(r);
  const int w = r.width(), h = r.height();
  int x = w - look::kButtonInset;
  // Laid out from right to left, with a gap on both sides of each button, so neighbours stand two
  // gaps apart. A missing redraw button is skipped and leaves no hole.
  for (QWidget* b : {closeButton_, redrawButton_, fitButton_}) {
    if (!b) continue;
    x -= look::kButtonGap + hud_style::diagram_button::kWidth;
    b->move(x, look::kButtonTop);
    x -= look::kButtonGap;
  }
  // Starts one pixel below the header, leaving that row to the hairline drawn in paintChrome().
  const QRect body(0, int(kHeaderHeight) + 1, w, std::max(0, h - int(kHeaderHeight) - 1));
  viewer_->setGeometry(body);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), kRadius - 0.5, kRadius - 0.5);
  // The outline is in box coordinates and the viewer needs its own: with a 40 px header the body
  // starts at 41, so y = 100 in the box becomes 59. The clip keeps the diagram inside the rounded
  // lower corners.
  viewer_->setClip(clip.translated(-QPointF(body.topLeft())));
  failure_->setGeometry(body);
  grip_->move(w - int(kGripSize), h - int(kGripSize));
  // The viewer and the failure view cover the same corner and would otherwise take the grip's
  // mouse events.
  grip_->raise();
  // Input and painting stay within the box and its shadow, so the rest of the area is left alone.
  QRegion mask(r.adjusted(-46, -38, 46, 54));
  // The kept-clear area is cut from the shadow's margin, then the box is added back whole. With a
  // box ending at 500 and an area from 480 to 600, the panel loses the margin beyond the box but
  // nothing of the box itself.
  if (!keepClear_.isEmpty()) mask = mask.subtracted(QRegion(keepClear_.toAlignedRect())).united(r);
  setMask(mask);
  update();
}

// The header's content as one unshortened string, such as "Store  2 in  3 out" for a selected
// flowchart node. With no valid selection it is the kind's name, as in paintHeader().
QString DiagramPanel::titleText() const {
  const DiagramLayoutPtr layout = options_.controller ? options_.controller->layout() : nullptr;
  if (layout) {
    if (auto sel = validSelection(*layout, selected_)) {
      const DiagramNeighbours n = DiagramNeighbours::of(*layout, *sel);
      const auto [up, down] = chipWords(layout->kind);
      return QStringLiteral("%1  %2 %3  %4 %5")
          .arg(layout->nodes[*sel].label)
          .arg(n.upstream.size())
          .arg(up)
          .arg(n.downstream.size())
          .arg(down);
    }
  }
  return kindName(layout);
}

void DiagramPanel::paintEvent(QPaintEvent*) {
  const QRectF box = boxRect();
  // The origin is on whole pixels and the fraction stays in inImage: a box at x = 100.4 with a pad
  // of 40 gives origin 60 and an inner left of 40.4. Moving by whole pixels therefore leaves
  // inImage as it was and reuses the picture.
  const QPoint origin(int(std::floor(box.x())) - look::kShadowPad, int(std::floor(box.y())) - look::kShadowPad);
  const QRectF inImage(box.topLeft() - QPointF(origin), box.size());
  if (shadow_.isNull() || shadowFor_ != inImage) {
    // The shadow with the box's glass and border over it, drawn once per box geometry: a frame
    // blends its edges from the picture and fills the glass in the middle, where a rounded fill
    // and outline each go through the engine's thread pool.
    shadowFor_ = inImage;
    QImage shadow(
        QSize(int(std::ceil(inImage.right())) + look::kShadowPad, int(std::ceil(inImage.bottom())) + look::kShadowPad),
        QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    QPainter sp(&shadow);
    paintBoxShadow(sp, inImage, kRadius, look::kShadowDy, look::kShadowBlur, hud::black(look::kShadowOpacity));
    sp.translate(inImage.topLeft());
    paintGlass(sp, QRectF(QPointF(), inImage.size()));
    // The painter has to let go of the image before it is moved into shadow_.
    sp.end();
    shadow_.set(std::move(shadow));
  }
  QPainter p(this);
  paintInBands(p, QRectF(QPointF(origin), QSizeF(shadow_.image().size())),
               [&](QPainter& q) { shadow_.draw(q, origin); });
}

void DiagramPanel::paintGlass(QPainter& p, const QRectF& r) const {
  p.setRenderHint(QPainter::Antialiasing);
  QColor bg = AppPalette::hud().canvas;
  bg.setAlphaF(static_cast<float>(std::clamp(options_.opacity, 0.0, 1.0)));
  QPainterPath outline;
  outline.addRoundedRect(r, kRadius, kRadius);
  p.fillPath(outline, bg);
  p.setPen(QPen(hud_style::kDiagramPanelBorder, 1));
  p.setBrush(Qt::NoBrush);
  // Inset by half the pen's width so the 1 px line falls on whole pixels inside the fill; the
  // radius shrinks by the same amount to keep the curves parallel.
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
}

void DiagramPanel::paintBox(QPainter& p, const QRegion& exposed) {
  const DiagramController* c = options_.controller;
  const DiagramStatus status = c ? c->status() : DiagramStatus::idle;
  // The spinner turns from frame to frame, so this state is drawn directly and not kept as a
  // picture.
  if (status == DiagramStatus::generating) return paintChrome(p);
  const DiagramLayoutPtr layout = c ? c->layout() : nullptr;
  // Over a diagram or a failure the body draws nothing of its own: the picture is the header's.
  const bool bodyText = status != DiagramStatus::failed && !layout;
  const QRect area = bodyText ? box_->rect() : QRect(0, 0, box_->width(), int(kHeaderHeight) + 1);
  chrome_.paint(p, area, exposed,
                {layout, layout ? validSelection(*layout, selected_) : std::nullopt, status, fitButton_->x()},
                [this](QPainter& q) { paintChrome(q); });
}

// Draws in full box coordinates even when the kept picture covers just the header; in those states
// paintBody() returns without drawing.
void DiagramPanel::paintChrome(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF r(0, 0, box_->width(), box_->height());
  // The glass and border under the box are in the panel's picture (paintEvent).
  const QRectF header(0, 0, r.width(), kHeaderHeight);
  paintHeader(p, header);
  p.fillRect(QRectF(0, kHeaderHeight, r.width(), 1), AppPalette::hud().hairline);
  paintBody(p, QRectF(0, kHeaderHeight + 1, r.width(), r.height() - kHeaderHeight - 1));
}

void DiagramPanel::paintHeader(QPainter& p, const QRectF& header) {
  paintIcon(p, Icons::diagram, QRectF(look::kIconLeft, header.center().y() - look::kIcon / 2, look::kIcon, look::kIcon),
            look::kIcon, AppPalette::hud().textTertiary);
  const double left = look::kIconLeft + look::kIcon + look::kIconGap;
  const double right = fitButton_->x() - look::kButtonGap;
  const double avail = std::max(0.0, right - left);
  const double mid = header.center().y();
  const DiagramLayoutPtr layout = options_.controller ? options_.controller->layout() : nullptr;
  const std::optional<int> sel = layout ? validSelection(*layout, selected_) : std::nullopt;
  if (!sel) {
    const QFont f = panelFont(look::kTitle);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(AppPalette::hud().textSecondary);
    // drawText() takes a baseline. With mid = 20, ascent 12 and descent 4 it is 24, so the text
    // spans 12 to 28 and is centred on 20.
    p.drawText(QPointF(left, mid + (fm.ascent() - fm.descent()) / 2),
               fm.elidedText(kindName(layout), Qt::ElideRight, avail));
    return;
  }
  const DiagramNeighbours n = DiagramNeighbours::of(*layout, *sel);
  const auto [upWord, downWord] = chipWords(layout->kind);
  const QFont chipFont = panelFont(look::kChip);
  const QFontMetricsF cfm(chipFont);
  const QString upText = QStringLiteral("%1 %2").arg(n.upstream.size()).arg(upWord);
  const QString downText = QStringLiteral("%1 %2").arg(n.downstream.size()).arg(downWord);
  // The chips are measured first and keep their full width; the label is shortened to what
  // remains. With 300 available, 120 for the chips and a gap of 10, the label gets 170.
  const double chipsWidth = (look::kChipDot + look::kChipDotGap + cfm.horizontalAdvance(upText)) + look::kChipGap +
                            (look::kChipDot + look::kChipDotGap + cfm.horizontalAdvance(downText));
  const QFont labelFont = panelFont(look::kNodeLabel);
  const QFontMetricsF lfm(labelFont);
  const QString label =
      lfm.elidedText(layout->nodes[*sel].label, Qt::ElideRight, std::max(0.0, avail - chipsWidth - look::kLabelGap));
  p.setFont(labelFont);
  p.setPen(AppPalette::hud().textPrimary);
  p.drawText(QPointF(left, mid + (lfm.ascent() - lfm.descent()) / 2), label);
  // Measured from the shortened label, so the chips follow the text directly and are not aligned
  // to the right.
  double x = left + lfm.horizontalAdvance(label) + look::kLabelGap;
  // Draws one dot with its text and moves the shared x past both, so the order of the calls sets
  // the order on screen.
  auto chip = [&](const QString& text, const QColor& dot) {
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(x, mid - look::kChipDot / 2, look::kChipDot, look::kChipDot));
    x += look::kChipDot + look::kChipDotGap;
    p.setFont(chipFont);
    p.setPen(AppPalette::hud().textSecondary);
    p.drawText(QPointF(x, mid + (cfm.ascent() - cfm.descent()) / 2), text);
    x += cfm.horizontalAdvance(text);
  };
  chip(upText, AppPalette::hud().gold);
  x += look::kChipGap;
  chip(downText, AppPalette::hud().accentBright);
}

void DiagramPanel::paintBody(QPainter& p, const QRectF& body) {
  const DiagramController* c = options_.controller;
  const DiagramStatus status = c ? c->status() : DiagramStatus::idle;
  // The viewer or the failure view fills the body in these states; a layout kept during generating
  // does not suppress the spinner.
  if (status == DiagramStatus::failed || (status != DiagramStatus::generating && c && c->layout())) return;
  const QFont f = panelFont(look::kBody);
  const QFontMetricsF fm(f);
  p.setFont(f);
  if (status == DiagramStatus::generating) {
    const QString text = QStringLiteral("Sketching the architecture…");
    // Spinner, gap and text line are centred as one block: 20 + 10 + 16 gives 46, so the spinner
    // starts 23 above the middle.
    const double h = look::kSpinner + look::kSpinnerGap + fm.height();
    const double top = body.center().y() - h / 2;
    paintSpinner(p, QRectF(body.center().x() - look::kSpinner / 2, top, look::kSpinner, look::kSpinner),
                 look::kSpinnerStroke, AppPalette::hud().textSecondary, spin_->phase());
    p.setPen(AppPalette::hud().textSecondary);
    p.drawText(QPointF(body.center().x() - fm.horizontalAdvance(text) / 2,
                       top + (look::kSpinner + look::kSpinnerGap) + fm.ascent()),
               text);
    return;
  }
  const QString text = QStringLiteral("No diagram yet.");
  p.setPen(AppPalette::hud().textSecondary);
  p.drawText(
      QPointF(body.center().x() - fm.horizontalAdvance(text) / 2, body.center().y() + (fm.ascent() - fm.descent()) / 2),
      text);
}
