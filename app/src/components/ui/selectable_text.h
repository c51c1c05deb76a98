// Wrapping plain text that the reader can select with the mouse or keyboard and copy with the
// standard shortcut. The text is never read as markup; there is no context menu.
#pragma once

#include "theme.h"

#include <QLabel>

class SelectableText : public QLabel {
  Q_OBJECT
 public:
  explicit SelectableText(QString text = {}, TextStyle style = defaultTextStyle(), QWidget* parent = nullptr);
  void setStyle(const TextStyle& style);
  const TextStyle& style() const { return style_; }
  // Selects the whole text (as the select-all shortcut does).
  void selectAll();

 private:
  TextStyle style_;
};
