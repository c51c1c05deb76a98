// The list views of the onboarding: a bordered group of rows, one row (icon or check mark, title,
// subtitle, a trailing control, an optional level meter under it), and a row of key caps.
#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class TextView;

class OnboardingGroup : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingGroup(std::vector<QWidget*> children, QWidget* parent = nullptr);
  const std::vector<QWidget*>& children() const { return children_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<QWidget*> children_;
};

struct OnboardingItemProps {
  QString title{};
  char32_t icon = 0;  // 0: none (and then no check mark either)
  bool done = false;
  std::optional<QString> subtitle{};
  std::optional<QColor> subtitleColor{};  // else textTertiary
  QWidget* trailing = nullptr;
  QWidget* meter = nullptr;  // shown across the full width under the row
};

class OnboardingItem : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingItem(OnboardingItemProps props, QWidget* parent = nullptr);
  // The owner rebuilds the row; a trailing view or meter it no longer passes is deleted.
  void rebuild(OnboardingItemProps props);
  const OnboardingItemProps& props() const { return props_; }
  // The icon painted now: the filled check mark when done, else the item's own (0: none).
  char32_t shownIcon() const;
  QColor iconColor() const;
  TextView* titleView() const { return title_; }
  TextView* subtitleView() const { return subtitle_; }

 private:
  OnboardingItemProps props_;
  QPointer<QWidget> trailing_, meter_;
  QWidget* content_ = nullptr;
  TextView* title_ = nullptr;
  TextView* subtitle_ = nullptr;
};

class KeyCaps : public QWidget {
  Q_OBJECT
 public:
  explicit KeyCaps(QStringList labels, QWidget* parent = nullptr);
  const QStringList& labels() const { return labels_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double capWidth(const QString& label) const;
  QStringList labels_;
};
