// The inline error box dialogs place under their fields to show the last failure of an action.
#pragma once

#include <QWidget>

class TextView;

class DialogError : public QWidget {
 public:
  explicit DialogError(QString message, QWidget* parent = nullptr);
  void rebuild(QString message);
  QString message() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TextView* text_;
};
