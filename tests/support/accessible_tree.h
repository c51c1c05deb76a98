// Reading a view as assistive technology does: the accessibility tree below a widget, as Qt's
// accessibility interface answers it.
#pragma once

#include <QAccessible>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace testing_support {

struct AccessibleNode {
  QAccessible::Role role;
  QString name;
  QString value;
  QAccessible::State state;
};

inline void collectAccessible(QAccessibleInterface* at, std::vector<AccessibleNode>& out, int depth = 0) {
  if (!at || !at->isValid() || depth > 64) return;
  const QAccessible::State state = at->state();
  if (state.invisible) return;
  out.push_back({at->role(), at->text(QAccessible::Name), at->text(QAccessible::Value), state});
  for (int i = 0; i < at->childCount(); ++i) collectAccessible(at->child(i), out, depth + 1);
}

// Every shown node below `root`, root included, in tree order.
inline std::vector<AccessibleNode> accessibleTree(QWidget* root) {
  std::vector<AccessibleNode> out;
  collectAccessible(QAccessible::queryAccessibleInterface(root), out);
  return out;
}

// The first shown node with this role and name, or none.
inline const AccessibleNode* findAccessible(const std::vector<AccessibleNode>& tree, QAccessible::Role role,
                                            const QString& name) {
  for (const AccessibleNode& n : tree)
    if (n.role == role && n.name == name) return &n;
  return nullptr;
}

// Whether the tree holds a tab of this name in this selected state.
inline ::testing::AssertionResult hasTab(const std::vector<AccessibleNode>& tree, const QString& name, bool selected) {
  const AccessibleNode* tab = findAccessible(tree, QAccessible::PageTab, name);
  if (!tab) return ::testing::AssertionFailure() << "no tab " << name.toStdString();
  if (bool(tab->state.checked) != selected)
    return ::testing::AssertionFailure() << "tab " << name.toStdString() << (selected ? " not selected" : " selected");
  return ::testing::AssertionSuccess();
}

// A readable list of the tree for a failure message.
inline std::string describeAccessible(const std::vector<AccessibleNode>& tree) {
  std::string out;
  for (const AccessibleNode& n : tree)
    if (!n.name.isEmpty()) out += "  [" + std::to_string(int(n.role)) + "] " + n.name.left(50).toStdString() + "\n";
  return out;
}

}  // namespace testing_support
