// A wrapping row of pills, one per option; a click on any pill reports its option (also the one
// already selected). The owner holds the selection. With scale-to-fit the pills stay on one row
// and shrink together when the row is wider than the picker.
#pragma once

#include "components/ui/pressable.h"

#include <optional>
#include <vector>

class PillOption : public Pressable {
 public:
  struct Options {
    QString label{};
    bool selected = false;
    std::function<void()> onPressed{};
    std::optional<QColor> color{};
    QString tooltip{};
  };
  explicit PillOption(Options spec, QWidget* parent = nullptr);
  void rebuild(Options spec);
  const Options& spec() const { return spec_; }
  QColor fillColor() const;
  QColor borderColor() const;
  QColor textColor() const;
  QSize sizeHint() const override;
  // The factor the pill is drawn at (1: its natural size).
  double scale() const { return scale_; }
  void setScale(double s);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Options spec_;
  double scale_ = 1;
};

class SegmentedPickerBase : public QWidget {
 public:
  QList<PillOption*> pills() const { return pills_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void setScaleToFit(bool on);

 protected:
  explicit SegmentedPickerBase(QWidget* parent);
  void setPills(std::vector<PillOption::Options> specs);
  void resizeEvent(QResizeEvent*) override;

 private:
  int flow(int width, bool apply) const;
  int fit(int width, bool apply) const;
  QList<PillOption*> pills_;
  bool scaleToFit_ = false;
};

template <typename T>
struct SegmentedPickerProps {
  std::vector<T> options{};
  T selected{};
  std::function<QString(const T&)> label{};
  std::function<std::optional<QString>(const T&)> tooltip{};
  std::function<std::optional<QColor>(const T&)> color{};
  std::function<void(const T&)> onSelected{};
};

template <typename T>
class SegmentedPicker : public SegmentedPickerBase {
 public:
  explicit SegmentedPicker(SegmentedPickerProps<T> props, QWidget* parent = nullptr) : SegmentedPickerBase(parent) {
    rebuild(std::move(props));
  }
  void rebuild(SegmentedPickerProps<T> props) {
    props_ = std::move(props);
    std::vector<PillOption::Options> specs;
    for (size_t i = 0; i < props_.options.size(); ++i) {
      const T& o = props_.options[i];
      PillOption::Options s;
      s.label = props_.label ? props_.label(o) : QString();
      s.selected = o == props_.selected;
      if (props_.color) s.color = props_.color(o);
      if (props_.tooltip) s.tooltip = props_.tooltip(o).value_or(QString());
      s.onPressed = [this, i] {
        if (i >= props_.options.size() || !props_.onSelected) return;
        auto cb = props_.onSelected;
        T option = props_.options[i];
        cb(option);
      };
      specs.push_back(std::move(s));
    }
    setPills(std::move(specs));
  }

 private:
  SegmentedPickerProps<T> props_;
};
