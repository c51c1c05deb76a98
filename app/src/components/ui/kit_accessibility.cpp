/*
 * Supplies Qt with accessibility interfaces for the kit's widgets. The factory, registered once,
 * chooses a text or a control interface by the widget's dynamic type, but a role stored as a
 * property on the widget goes first. For other objects it returns null, which lets Qt try its
 * remaining factories. The interfaces keep no copy of texts or states and read the widget at each
 * query, so they follow its changes.
 */
#include "components/ui/kit_accessibility.h"

#include "components/ui/premium_checkbox.h"
#include "components/ui/premium_select.h"
#include "components/ui/pressable.h"
#include "components/ui/selectable_text.h"
#include "components/ui/text_view.h"

#include <QAccessibleWidget>

#include <algorithm>

namespace {

constexpr const char* kRoleProperty = "kitAccessibleRole";

// Texts of this size and up are the kit's display styles: page, section and dialog titles.
constexpr double kHeadingSize = 18;

// A title is set in a display size and says something in words; a large figure is no heading.
bool isHeading(const TextView& t) {
  // "Settings" in a display size passes; "12 GB" fails with two letters, and "Top 2024" fails
  // because its four digits outnumber its three letters.
  if (t.style().size < kHeadingSize) return false;
  const auto letters = std::count_if(t.text().begin(), t.text().end(), [](QChar c) { return c.isLetter(); });
  const auto digits = std::count_if(t.text().begin(), t.text().end(), [](QChar c) { return c.isDigit(); });
  return letters >= 3 && letters > digits;
}

class KitTextAccessible : public QAccessibleWidget {
 public:
  KitTextAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  // A text's role follows what it shows now: the same view may hold a title or a figure.
  QAccessible::Role role() const override {
    // A role set through setAccessibleRole() is kept as it is; only without one does the text
    // decide.
    if (auto* v = dynamic_cast<const TextView*>(widget()); v && !widget()->property(kRoleProperty).isValid())
      return isHeading(*v) ? QAccessible::Heading : QAccessible::StaticText;
    return QAccessibleWidget::role();
  }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    // An explicit name goes before the shown text. A painted widget of neither text type has only
    // that name to offer.
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    if (auto* v = dynamic_cast<const TextView*>(widget())) return v->text();
    if (auto* s = dynamic_cast<const SelectableText*>(widget())) return s->text();
    return {};
  }
};

class KitControlAccessible : public QAccessibleWidget {
 public:
  KitControlAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
  QAccessible::Role role() const override {
    // A select keeps the combo box role the factory gave it, even when it is also a Pressable.
    if (auto* p = dynamic_cast<const Pressable*>(widget()); p && !dynamic_cast<const PremiumSelectBase*>(p))
      return p->accessible().role;
    return QAccessibleWidget::role();
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Stays empty for a control without an on/off state, which is then not reported as checkable.
    // A checkbox's value() replaces whatever Pressable reported.
    std::optional<bool> checked;
    if (auto* p = dynamic_cast<const Pressable*>(widget())) checked = p->accessible().checked;
    if (auto* c = dynamic_cast<const PremiumCheckbox*>(widget())) checked = c->value();
    if (checked) {
      s.checkable = true;
      s.checked = *checked;
      // Set together with checked because the same flag also stands for the selected tab or row.
      s.selected = *checked;
    }
    if (auto* select = dynamic_cast<const PremiumSelectBase*>(widget())) s.expanded = select->menuOpen();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    auto* select = dynamic_cast<const PremiumSelectBase*>(widget());
    if (t == QAccessible::Value && select) return select->valueLabel();
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    // The name falls back from the explicit one to a select's current label and then to the
    // tooltip, which gives a button showing only an icon something to be read as.
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    if (select) return select->valueLabel();
    return widget()->toolTip();
  }
};

QAccessibleInterface* kitAccessibleFactory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  // The first match wins, so the stored role is tested before the types, and selects and
  // checkboxes before the general Pressable, which would make them plain buttons.
  if (const QVariant role = w->property(kRoleProperty); role.isValid())
    return new KitTextAccessible(w, QAccessible::Role(role.toInt()));
  if (dynamic_cast<TextView*>(w)) return new KitTextAccessible(w, QAccessible::StaticText);
  if (dynamic_cast<SelectableText*>(w)) return new KitTextAccessible(w, QAccessible::StaticText);
  if (dynamic_cast<PremiumSelectBase*>(w)) return new KitControlAccessible(w, QAccessible::ComboBox);
  if (dynamic_cast<PremiumCheckbox*>(w)) return new KitControlAccessible(w, QAccessible::CheckBox);
  if (dynamic_cast<Pressable*>(w)) return new KitControlAccessible(w, QAccessible::Button);
  return nullptr;
}

}  // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
  // The widget may come from outside the kit, so the factory might not be registered yet. Qt
  // caches the interface of an object, so the role should be set before the widget is first
  // queried.
  installKitAccessibility();
  widget->setProperty(kRoleProperty, int(role));
}

void installKitAccessibility() {
  // The static initialiser runs at the first call only; later calls do nothing.
  static const bool installed = [] {
    QAccessible::installFactory(kitAccessibleFactory);
    return true;
  }();
  (void)installed;
}
