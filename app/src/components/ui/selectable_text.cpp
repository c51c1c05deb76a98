#include "components/ui/selectable_text.h"

SelectableText::SelectableText(QString text, TextStyle style, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setContextMenuPolicy(Qt::NoContextMenu);
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  setText(text);
  setStyle(style);
}

void SelectableText::setStyle(const TextStyle& style) {
  style_ = style;
  setFont(style.font());
  QPalette pal = palette();
  const QColor color = style.color.isValid() ? style.color : AppColors::textPrimary();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  pal.setColor(QPalette::Highlight, withOpacity(AppColors::accentBright(), 0.35));
  pal.setColor(QPalette::HighlightedText, color);
  setPalette(pal);
}

void SelectableText::selectAll() { setSelection(0, static_cast<int>(text().size())); }
