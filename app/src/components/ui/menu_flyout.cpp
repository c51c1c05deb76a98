#include "components/ui/menu_flyout.h"

#include "components/ui/kit_paint.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 32, kWidth = 200;

class Separator : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {kWidth, 9}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(8, 4, width() - 16, 1), AppColors::hairline());
  }
};

}  // namespace

MenuFlyoutRow::MenuFlyoutRow(MenuFlyoutItem item, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), item_(std::move(item)) {
  setAccessibleName(item_.label);
  setAccessible({QAccessible::MenuItem, std::nullopt});
  if (item_.onChosen) setOnPressed(std::move(onPressed));
  setPointingHand(true);
  setFixedHeight(kRowHeight);
}

QSize MenuFlyoutRow::sizeHint() const { return {kWidth, kRowHeight}; }

void MenuFlyoutRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  if (isEnabled() && (hovered() || hasFocus()))
    paintBox(p, QRectF(rect()).adjusted(4, 1, -4, -1), 8, withOpacity(pal.overlay, 0.08), Qt::transparent, 0);
  QColor color = item_.danger ? pal.danger : pal.textPrimary;
  if (!isEnabled()) color = pal.textMuted;
  if (item_.icon) paintIcon(p, item_.icon, QRectF(14, 0, 16, height()), 14, color);
  TextStyle style{13, 500, {}, {}, color};
  p.setFont(style.font());
  p.setPen(color);
  p.drawText(QRectF(40, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, item_.label);
}

MenuFlyoutRoute::MenuFlyoutRoute(QWidget* anchor, std::vector<MenuFlyoutItem> items)
    : PopupRoute(anchor, {.side = PopupPlacement::Side::below, .edge = PopupPlacement::Edge::right, .gap = 6}) {
  auto* col = new QVBoxLayout(box());
  col->setContentsMargins(1, 6, 1, 6);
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
          self->pop();
          if (action) action();
        },
        box());
    col->addWidget(row);
    rows_.push_back(row);
  }
}

MenuFlyoutRow* MenuFlyoutRoute::row(const QString& label) const {
  for (MenuFlyoutRow* r : rows_)
    if (r->item().label == label) return r;
  return nullptr;
}

QSize MenuFlyoutRoute::boxSize() const { return {kWidth, box()->sizeHint().height()}; }

MenuFlyoutRoute* showMenuFlyout(QWidget* anchor, std::vector<MenuFlyoutItem> items) {
  auto* route = new MenuFlyoutRoute(anchor, std::move(items));
  openPopup(anchor, route, "menu flyout");
  return route;
}
