/*
 * Draws wrapped text in one colour, lets the reader mark a range of it, and paints a round dot to
 * sit beside such text. Layout is lazy: heightForWidth, painting and hit testing go through
 * layoutAt, which rebuilds only when the width differs or a setter marked the layout stale. The
 * selection is a pair of offsets into text_, anchor_ where it began and cursor_ where it ends now.
 * The mouse, key and focus handlers move that pair and ask for a repaint, and an equal pair means
 * nothing is selected.
 */
#include "components/ui/selectable_text.h"

#include "components/ui/kit_accessibility.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTextOption>

#include <cmath>

SelectableText::SelectableText(QString text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
  installKitAccessibility();
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::ClickFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  setStyle(style);
}

void SelectableText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The offsets belonged to the old text and could point past the end of the new one.
  anchor_ = cursor_ = 0;
  laidWidth_ = -1;
  updateGeometry();
  update();
}

void SelectableText::setStyle(const TextStyle& style) {
  style_ = style;
  font_ = style.font();
  // No real width matches -1, since layoutAt raises widths to at least 1, so the next use lays the
  // text out again with the new font.
  laidWidth_ = -1;
  updateGeometry();
  update();
}

double SelectableText::lineBox() const { return std::ceil(style_.size * style_.effectiveLineHeight()); }

void SelectableText::layoutAt(int width) const {
  width = std::max(1, width);
  if (width == laidWidth_) return;
  laidWidth_ = width;
  layout_.clearLayout();
  // QTextLayout breaks lines only at a line separator; the same length keeps selection offsets.
  QString laid = text_;
  laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout_.setText(laid);
  layout_.setFont(font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setTextOption(option);
  const double box = lineBox();
  double y = 0;
  layout_.beginLayout();
  for (;;) {
    QTextLine line = layout_.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y + (box - line.height()) / 2));
    y += box;
  }
  layout_.endLayout();
  laidHeight_ = int(std::ceil(std::max(y, box)));
}

int SelectableText::heightForWidth(int width) const {
  layoutAt(width);
  return laidHeight_;
}

QSize SelectableText::sizeHint() const {
  const int natural = int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 1;
  const int w = std::clamp(natural, 1, 560);
  return QSize(w, heightForWidth(w));
}

QSize SelectableText::minimumSizeHint() const { return QSize(0, int(lineBox())); }

void SelectableText::paintEvent(QPaintEvent*) {
  layoutAt(width());
  QPainter p(this);
  p.setPen(style_.color.isValid() ? style_.color : AppColors::textPrimary());
  QList<QTextLayout::FormatRange> selections;
  if (anchor_ != cursor_) {
    QTextLayout::FormatRange r;
    // A backward drag leaves the cursor before the anchor: anchor 7 and cursor 3 give start 3 and
    // length 4.
    r.start = std::min(anchor_, cursor_);
    r.length = std::abs(cursor_ - anchor_);
    r.format.setBackground(withOpacity(AppColors::accentBright(), 0.30));
    selections << r;
  }
  layout_.draw(&p, QPointF(0, 0), selections);
}

int SelectableText::cursorAt(QPointF point) const {
  layoutAt(width());
  if (layout_.lineCount() == 0) return 0;
  const double box = lineBox();
  const int index = std::clamp(int(point.y() / box), 0, layout_.lineCount() - 1);
  // The cast above truncates towards zero, so a point just above the text also gives index 0; this
  // test sends it to the text's start instead. With boxes of 20 and three lines, y 45 picks index
  // 2 and y 60 gives the text's end.
  if (point.y() < 0) return 0;
  if (point.y() >= layout_.lineCount() * box) return int(text_.size());
  return layout_.lineAt(index).xToCursor(point.x());
}

void SelectableText::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  setFocus(Qt::MouseFocusReason);
  anchor_ = cursor_ = cursorAt(e->position());
  dragging_ = true;
  update();
  e->accept();
}

void SelectableText::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return QWidget::mouseMoveEvent(e);
  cursor_ = cursorAt(e->position());
  update();
  e->accept();
}

void SelectableText::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_) return QWidget::mouseReleaseEvent(e);
  dragging_ = false;
  cursor_ = cursorAt(e->position());
  update();
  e->accept();
}

void SelectableText::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Copy)) {
    // An empty selection leaves the clipboard as it was, yet the shortcut still counts as handled.
    if (anchor_ != cursor_) QGuiApplication::clipboard()->setText(selectedText());
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Losing focus for another reason, such as the Tab key or a window switch, keeps the selection.
void SelectableText::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  // One selection at a time: a click elsewhere takes it away.
  if (e->reason() == Qt::MouseFocusReason && anchor_ != cursor_) {
    anchor_ = cursor_ = 0;
    update();
  }
}

void SelectableText::selectAll() {
  anchor_ = 0;
  cursor_ = int(text_.size());
  update();
}

QString SelectableText::selectedText() const {
  const int from = std::min(anchor_, cursor_);
  return text_.mid(from, std::abs(cursor_ - anchor_));
}

BulletDot::BulletDot(double diameter, QColor color, const TextStyle& style, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(std::move(color)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The height is one line box, computed as in SelectableText::lineBox, so half of it is the
  // middle of the first text line.
  setFixedSize(int(std::ceil(diameter)), int(std::ceil(style.size * style.effectiveLineHeight())));
}

QPointF BulletDot::centre() const { return {diameter_ / 2, height() / 2.0}; }

void BulletDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  const QPointF c = centre();
  p.drawEllipse(c, diameter_ / 2, diameter_ / 2);
}
