// Wrapping plain text that the reader can select with the mouse and copy with the standard
// shortcut (select-all too). Laid out once per width and drawn from there, so long lists of it
// stay cheap. The text is never read as markup; there is no context menu.
#pragma once

#include "theme.h"

#include <QTextLayout>
#include <QWidget>

class SelectableText : public QWidget {
  Q_OBJECT
 public:
  explicit SelectableText(QString text = {}, TextStyle style = defaultTextStyle(), QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setStyle(const TextStyle& style);
  const TextStyle& style() const { return style_; }
  void selectAll();
  QString selectedText() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void layoutAt(int width) const;
  int cursorAt(QPointF point) const;
  double lineBox() const;

  QString text_;
  TextStyle style_;
  QFont font_;
  mutable QTextLayout layout_;
  mutable int laidWidth_ = -1;
  mutable int laidHeight_ = 0;
  int anchor_ = 0;
  int cursor_ = 0;
  bool dragging_ = false;
};

// A round bullet of `diameter` beside a list item: centred on the first line of text drawn in
// `style`, so it sits with the words whatever the line height.
class BulletDot : public QWidget {
 public:
  BulletDot(double diameter, QColor color, const TextStyle& style, QWidget* parent = nullptr);
  // The dot's centre in this view's coordinates.
  QPointF centre() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double diameter_;
  QColor color_;
};
