// A menu of actions anchored below the right edge of a button (above it when there is no room
// below), over a transparent barrier. A choice closes the menu first and then runs its action; a
// click outside or Esc only closes it.
#pragma once

#include "components/ui/popup_route.h"
#include "components/ui/pressable.h"

#include <functional>
#include <vector>

struct MenuFlyoutItem {
  char32_t icon = 0;
  QString label{};
  std::function<void()> onChosen{};  // absent: the row is disabled
  bool danger = false;
  bool separator = false;  // a line instead of a row
};

class MenuFlyoutRow : public Pressable {
  Q_OBJECT
 public:
  MenuFlyoutRow(MenuFlyoutItem item, std::function<void()> onPressed, QWidget* parent = nullptr);
  const MenuFlyoutItem& item() const { return item_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  MenuFlyoutItem item_;
};

class MenuFlyoutRoute : public PopupRoute {
  Q_OBJECT
 public:
  MenuFlyoutRoute(QWidget* anchor, std::vector<MenuFlyoutItem> items);
  const std::vector<MenuFlyoutRow*>& rows() const { return rows_; }
  // The row labelled `label`, or none.
  MenuFlyoutRow* row(const QString& label) const;

 protected:
  QSize boxSize() const override;

 private:
  std::vector<MenuFlyoutRow*> rows_;
};

// Opens the menu over `anchor`'s window and returns its route (owned by the navigator).
MenuFlyoutRoute* showMenuFlyout(QWidget* anchor, std::vector<MenuFlyoutItem> items);
