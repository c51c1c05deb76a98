// The left half of the sign-in page: the mark and name, the headline, what the program does and
// where it runs.
#pragma once

#include <QWidget>

class TextView;

class BrandPanel : public QWidget {
  Q_OBJECT
 public:
  explicit BrandPanel(QWidget* parent = nullptr);
  void restyle();
  QString headline() const;
  QString description() const;
  QString platformLine() const;

 private:
  TextView* name_;
  class DisplayHeadline* headline_;
  TextView* description_;
  TextView* platform_;
};

// A 1 px rule in the border colour that fades out towards both ends.
class FadingDivider : public QWidget {
 public:
  explicit FadingDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
