// Children laid out left to right, wrapping onto new rows, with fixed gaps; each row's children
// are centred vertically. Children keep their size hints (height for width where they have one).
#pragma once

#include <QWidget>

#include <vector>

class WrapBox : public QWidget {
 public:
  explicit WrapBox(int hGap, int vGap, QWidget* parent = nullptr);
  void addItem(QWidget* w);
  const std::vector<QWidget*>& items() const { return items_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  int flow(int width, bool apply) const;
  int hGap_, vGap_;
  std::vector<QWidget*> items_;
};
