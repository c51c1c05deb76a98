// A drop-down field: shows the label of the owner's value and opens a menu of the items as an
// overlay route under the field. Picking a row closes the menu, then reports the item.
#pragma once

#include "components/ui/popup_route.h"
#include "components/ui/pressable.h"

#include <QPointer>

#include <optional>
#include <vector>

class SelectMenuRoute;

class PremiumSelectBase : public Pressable {
 public:
  ~PremiumSelectBase() override;
  bool menuOpen() const;
  SelectMenuRoute* menu() const { return menu_; }
  // Opens the menu with the field's current width (what a press does).
  void open();

  virtual int itemCount() const = 0;
  virtual QString itemLabel(int i) const = 0;
  virtual bool itemIsCurrent(int i) const = 0;
  virtual QString valueLabel() const = 0;

  QColor borderColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  explicit PremiumSelectBase(QWidget* parent);
  // Reports item i through the owner's current callback.
  virtual void choose(int i) = 0;
  void paintEvent(QPaintEvent*) override;

 private:
  friend class SelectMenuRoute;
  QPointer<SelectMenuRoute> menu_;
};

template <typename T>
struct PremiumSelectProps {
  std::optional<T> value{};
  std::vector<T> items{};
  std::function<QString(const T&)> label{};
  std::function<void(const T&)> onChanged{};
};

template <typename T>
class PremiumSelect : public PremiumSelectBase {
 public:
  explicit PremiumSelect(PremiumSelectProps<T> props, QWidget* parent = nullptr) : PremiumSelectBase(parent) {
    rebuild(std::move(props));
  }
  void rebuild(PremiumSelectProps<T> props) {
    props_ = std::move(props);
    updateGeometry();
    update();
  }
  const PremiumSelectProps<T>& props() const { return props_; }

  int itemCount() const override { return int(props_.items.size()); }
  QString itemLabel(int i) const override { return props_.label ? props_.label(props_.items[size_t(i)]) : QString(); }
  bool itemIsCurrent(int i) const override { return props_.value && *props_.value == props_.items[size_t(i)]; }
  QString valueLabel() const override { return props_.value && props_.label ? props_.label(*props_.value) : QString(); }

 protected:
  void choose(int i) override {
    if (i < 0 || i >= itemCount() || !props_.onChanged) return;
    auto cb = props_.onChanged;
    T item = props_.items[size_t(i)];
    cb(item);
  }

 private:
  PremiumSelectProps<T> props_;
};

// The menu of a select: an anchored box of rows under the field (above it when it fits only
// there), over a transparent barrier.
class SelectMenuRoute : public PopupRoute {
  Q_OBJECT
 public:
  SelectMenuRoute(PremiumSelectBase* field, int width);
  QList<Pressable*> rows() const { return rows_; }
  static constexpr int kMaxHeight = 260;

 protected:
  QSize boxSize() const override;
  void layoutContent() override;
  void didPush() override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Arrow, page, Home and End keys move the keyboard's row; false for any other key.
  bool moveFocus(int key);
  void focusRow(int i);
  int focusedRow() const;

  QPointer<PremiumSelectBase> field_;
  int width_;
  class QScrollArea* scroll_;
  QList<Pressable*> rows_;
};
