/*
 * Builds a menu as a column of rows and hairlines inside a popup's box, then opens it over the
 * anchor. The route wraps the action of each non-separator item in a handler that pops the route
 * before running it. Rows take their sizes and colours from one shared style, whose colour entries
 * are picked out of the active palette while painting.
 */
#include "components/ui/menu_flyout.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

const MenuFlyoutStyle& look() { return kit_style::menuFlyout(); }

class Separator : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {look().width, look().separatorHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const MenuFlyoutStyle& s = look();
    p.fillRect(QRectF(s.separatorInset, s.separatorTop, width() - 2 * s.separatorInset, s.separatorWidth),
               AppColors::active().*s.separator);
  }
};

}  // namespace

MenuFlyoutRow::MenuFlyoutRow(MenuFlyoutItem item, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), item_(std::move(item)) {
  setAccessibleName(item_.label);
  setAccessible({QAccessible::MenuItem, std::nullopt});
  // The test is on the item's own action because the route passes a wrapper for every row, and
  // that wrapper is never empty. Without the test, a row that has no action would still get a
  // handler that closes the menu.
  if (item_.onChosen) setOnPressed(std::move(onPressed));
  setPointingHand(true);
  setFixedHeight(look().rowHeight);
}

QSize MenuFlyoutRow::sizeHint() const { return {look().width, look().rowHeight}; }

void MenuFlyoutRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MenuFlyoutStyle& s = look();
  const AppPalette& pal = AppColors::active();
  if (isEnabled() && (hovered() || hasFocus()))
    paintBox(p, QRectF(rect()).adjusted(s.hoverInsetH, s.hoverInsetV, -s.hoverInsetH, -s.hoverInsetV), s.hoverRadius,
             withOpacity(pal.*s.hover, s.hoverOpacity), Qt::transparent, 0);
  QColor color = pal.*(item_.danger ? s.dangerInk : s.ink);
  // Comes after the danger choice, so a disabled row loses its danger ink too.
  if (!isEnabled()) color = pal.*s.disabledInk;
  if (item_.icon) paintIcon(p, item_.icon, QRectF(s.iconLeft, 0, s.iconBox, height()), s.iconSize, color);
  p.setFont(s.label.font());
  p.setPen(color);
  p.drawText(QRectF(s.labelLeft, 0, width() - s.labelLeft - s.labelRight, height()), Qt::AlignVCenter | Qt::AlignLeft,
             item_.label);
}

MenuFlyoutRoute::MenuFlyoutRoute(QWidget* anchor, std::vector<MenuFlyoutItem> items)
    : PopupRoute(anchor,
                 {.side = PopupPlacement::Side::below, .edge = PopupPlacement::Edge::right, .gap = look().gap}) {
  auto* col = new QVBoxLayout(box());
  col->setContentsMargins(look().padding);
  col->setSpacing(0);
  for (MenuFlyoutItem& item : items) {
    if (item.separator) {
      col->addWidget(new Separator(box()));
      continue;
    }
    QPointer<MenuFlyoutRoute> self(this);
    auto action = item.onChosen;
    auto* row = new MenuFlyoutRow(
        item,
        [self, action] {
          if (!self) return;
          // Popping first hands focus back before the action runs, so a route the action opens
          // remembers that control and not this row. The route is only deleted later, from the
          // event loop.
          self->pop();
          if (action) action();
        },
        box());
    col->addWidget(row);
    rows_.push_back(row);
  }
}

// Separators are not in rows_, and with duplicate labels the first row wins.
MenuFlyoutRow* MenuFlyoutRoute::row(const QString& label) const {
  for (MenuFlyoutRow* r : rows_)
    if (r->item().label == label) return r;
  return nullptr;
}

// The width is fixed by the style; the height follows the rows, separators and padding in the
// column.
QSize MenuFlyoutRoute::boxSize() const { return {look().width, box()->sizeHint().height()}; }

MenuFlyoutRoute* showMenuFlyout(QWidget* anchor, std::vector<MenuFlyoutItem> items) {
  auto* route = new MenuFlyoutRoute(anchor, std::move(items));
  openPopup(anchor, route, "menu flyout");
  return route;
}
