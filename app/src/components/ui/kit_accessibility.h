// What the kit's painted controls and texts tell assistive technology through Qt's accessibility
// interface: a name, a role and a state, so a screen reader reads headings, texts, buttons, tabs,
// toggles, lists and fields as such and not as anonymous panes.
#pragma once

#include <QAccessible>

#include <optional>

class QWidget;

// How a kit control presents itself; the defaults are a plain push button.
struct KitAccessible {
  QAccessible::Role role = QAccessible::Button;
  std::optional<bool> checked;  // set for toggles, pills, tabs and rows: checked or selected
};

// Registers the kit's accessibility factory once; each kit widget calls it when it is made.
void installKitAccessibility();

// For a painted widget outside the kit (a link, a drawn headline): the role it is read as, with
// its accessible name as the text.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
