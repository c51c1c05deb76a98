// The editing widgets under the kit's fields: stock line and plain-text edits that draw their own
// caret (a given width with rounded ends, in a given colour) and a "•" for every hidden character.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

class KitCaret : public QObject {
 public:
  KitCaret(QWidget* editor, double width, QColor color);
  void setColor(QColor c) { color_ = std::move(c); }
  void setWidth(double w) { width_ = w; }
  // Paints the caret at `cursor` (the editor's cursor rectangle) while the editor has focus.
  void paint(QPainter& p, const QRect& cursor) const;
  void restartBlink();

 private:
  QWidget* editor_;
  double width_;
  QColor color_;
  QTimer blink_;
  bool on_ = true;
};

class KitLineEdit : public QLineEdit {
 public:
  explicit KitLineEdit(QWidget* parent = nullptr);
  KitCaret& caret() { return caret_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  KitCaret caret_;
};

class KitPlainEdit : public QPlainTextEdit {
 public:
  explicit KitPlainEdit(QWidget* parent = nullptr);
  KitCaret& caret() { return caret_; }
  // Visual lines of the current text at the current width.
  int visualLines() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  KitCaret caret_;
};
