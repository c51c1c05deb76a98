/*
 * Replaces the stock caret of a line edit and a plain-text edit with a painted one. Each editor
 * owns a KitCaret and, once its base class has painted the text, has it drawn on top at
 * cursorRect(). Key presses, cursor moves and gained focus call restartBlink(), which shows the
 * caret and restarts its timer; each tick then flips on_ and asks for a repaint.
 */
#include "components/ui/kit_edits.h"

#include "theme.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Hides the stock caret (the edits draw their own) and masks hidden text with "•".
class KitEditStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
    if (m == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(m, o, w);
  }
  int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override {
    if (h == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(h, o, w, r);
  }
};

QStyle* kitEditStyle() {
  // One instance serves every line edit, since setStyle() takes no ownership. The application
  // object must exist at the first call because it becomes the parent.
  static QStyle* style = [] {
    auto* s = new KitEditStyle();
    s->setParent(qApp);  // lives as long as the application
    return s;
  }();
  return style;
}

}  // namespace

KitCaret::KitCaret(QWidget* editor, double width, QColor color)
    : QObject(editor), editor_(editor), width_(width), color_(std::move(color)) {
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // The flash time covers a whole on and off cycle, so 1060 ms gives a tick every 530. At zero or
  // below blinking is off: restartBlink() never starts the timer and the caret stays lit.
  blink_.setInterval(flash > 0 ? flash / 2 : 530);
  connect(&blink_, &QTimer::timeout, this, [this] {
    // Losing focus is noticed at the next tick, not at once; until then paint() hides the caret by
    // its own focus test.
    if (!editor_->hasFocus()) blink_.stop();
    on_ = !on_;
    editor_->update();
  });
}

void KitCaret::restartBlink() {
  // Starting a running timer again resets its interval, so the caret stays solid during steady
  // typing.
  on_ = true;
  if (editor_->hasFocus() && QGuiApplication::styleHints()->cursorFlashTime() > 0) blink_.start();
  editor_->update();
}

void KitCaret::paint(QPainter& p, const QRect& cursor) const {
  if (!editor_->hasFocus() || !on_) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  // Centred on the cursor rectangle: a one-pixel cursor at x = 10 and a width of 2 give a caret
  // from 9 to 11.
  const QRectF r(cursor.center().x() - width_ / 2.0, cursor.top(), width_, cursor.height());
  p.drawRoundedRect(r, 2, 2);
  p.restore();
}

KitLineEdit::KitLineEdit(QWidget* parent) : QLineEdit(parent), caret_(this, 2, AppColors::accentBright()) {
  setStyle(kitEditStyle());
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  connect(this, &QLineEdit::cursorPositionChanged, this, [this] { caret_.restartBlink(); });
}

void KitLineEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  QPainter p(this);
  caret_.paint(p, cursorRect());
}

void KitLineEdit::keyPressEvent(QKeyEvent* e) {
  QLineEdit::keyPressEvent(e);
  // Needed besides the cursor signal because some keys leave the cursor where it is.
  caret_.restartBlink();
}

void KitLineEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  caret_.restartBlink();
}

KitPlainEdit::KitPlainEdit(QWidget* parent) : QPlainTextEdit(parent), caret_(this, 2, AppColors::accentBright()) {
  setFrameShape(QFrame::NoFrame);
  // Hides the stock caret here, where the line edit does it through its style.
  setCursorWidth(0);
  document()->setDocumentMargin(0);
  viewport()->setAutoFillBackground(false);
  setBackgroundVisible(false);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { caret_.restartBlink(); });
}

int KitPlainEdit::visualLines() const {
  int n = 0;
  // A block counts its wrapped lines, or one if it has not been laid out: blocks of 3, 0 and 1
  // lines make 5.
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
    n += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
  return std::max(1, n);
}

void KitPlainEdit::paintEvent(QPaintEvent* e) {
  QPlainTextEdit::paintEvent(e);
  // The text and cursorRect() are both in viewport coordinates, so the painter opens on the
  // viewport and not on the edit.
  QPainter p(viewport());
  caret_.paint(p, cursorRect());
}

void KitPlainEdit::keyPressEvent(QKeyEvent* e) {
  QPlainTextEdit::keyPressEvent(e);
  caret_.restartBlink();
}

void KitPlainEdit::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  caret_.restartBlink();
}
