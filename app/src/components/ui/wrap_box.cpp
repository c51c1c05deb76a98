/*
 * Arranges child widgets in rows by walking them once in insertion order. The same walk either
 * only measures, for the height and size hints, or also sets geometries, on a resize or a layout
 * request, so the reported height matches the placed rows.
 */
#include "components/ui/wrap_box.h"

#include <QEvent>

#include <algorithm>

WrapBox::WrapBox(int hGap, int vGap, QWidget* parent) : QWidget(parent), hGap_(hGap), vGap_(vGap) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrapBox::addItem(QWidget* w) {
  w->setParent(this);
  items_.push_back(w);
  if (isVisible()) w->show();
  updateGeometry();
}

int WrapBox::flow(int width, bool apply) const {
  int x = 0, y = 0, rowH = 0;
  std::vector<std::pair<QWidget*, QSize>> row;
  // A row is placed only when it is complete, since centring needs its final height: in a row 30
  // high, a child 20 high sits 5 lower.
  auto place = [&] {
    if (apply)
      for (auto& [w, s] : row)
        w->setGeometry(w->property("wrapX").toInt(), y + (rowH - s.height()) / 2, s.width(), s.height());
    row.clear();
  };
  for (QWidget* w : items_) {
    // Qt also reports a child that was not shown yet as hidden; only an explicitly hidden one
    // gives up its place.
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
    QSize s = w->sizeHint();
    s.setWidth(std::min(s.width(), std::max(1, width)));
    if (w->hasHeightForWidth()) s.setHeight(w->heightForWidth(s.width()));
    if (x > 0 && x + s.width() > width) {
      place();
      y += rowH + vGap_;
      x = 0;
      rowH = 0;
    }
    w->setProperty("wrapX", x);
    row.push_back({w, s});
    x += s.width() + hGap_;
    rowH = std::max(rowH, s.height());
  }
  place();
  return items_.empty() ? 0 : y + rowH;
}

int WrapBox::heightForWidth(int width) const { return flow(width, false); }

QSize WrapBox::sizeHint() const {
  int w = 0;
  for (QWidget* i : items_) w += i->sizeHint().width() + hGap_;
  return QSize(std::max(0, w - hGap_), flow(std::max(1, w), false));
}

QSize WrapBox::minimumSizeHint() const { return QSize(0, 0); }

void WrapBox::resizeEvent(QResizeEvent*) { flow(width(), true); }

bool WrapBox::event(QEvent* e) {
  if (e->type() == QEvent::LayoutRequest) flow(width(), true);
  return QWidget::event(e);
}
