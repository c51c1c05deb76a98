/*
 * Provides the shared field frame and the text box built on it. FieldFrame tracks hover and the
 * focus of its editor and paints the box its decoration function returns for that state.
 * PremiumTextBox puts a single-line or a multi-line editor in the frame, and rebuild() swaps the
 * editor when the props ask for the other kind. User edits pass through userEdited() to the
 * controller and then the owner, while controller changes return through syncFromController(). The
 * syncing_ flag keeps text set by code from being reported as typing.
 */
#include "components/ui/premium_text_box.h"

#include "components/ui/kit_edits.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_scroll_bar.h"
#include "components/ui/kit_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace {
TextStyle fieldTextStyle() { return kit_style::field().text.withColor(AppColors::active().*kit_style::field().ink); }

void styleEditor(QWidget* editor, const QColor& placeholder) {
  const PremiumFieldStyle& s = kit_style::field();
  const AppPalette& p = AppColors::active();
  QPalette pal = editor->palette();
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Text, p.*s.ink);
    pal.setColor(g, QPalette::PlaceholderText, placeholder);
    // The editor's own background is clear, so the box painted by the frame shows through.
    pal.setColor(g, QPalette::Base, Qt::transparent);
    pal.setColor(g, QPalette::Window, Qt::transparent);
    pal.setColor(g, QPalette::Highlight, withOpacity(p.*s.selection, s.selectionOpacity));
    pal.setColor(g, QPalette::HighlightedText, p.*s.ink);
  }
  editor->setPalette(pal);
  editor->setFont(fieldTextStyle().font());
  editor->setAutoFillBackground(false);
}
}  // namespace

FieldDecoration premiumFieldDecoration() {
  // Style and palette are read at each call, so a changed palette shows at the next paint. Focus
  // is tested first and wins over hover.
  return [](bool focused, bool hovered) -> FieldBox {
    const PremiumFieldStyle& s = kit_style::field();
    const AppPalette& p = AppColors::active();
    if (focused) return {p.*s.fill, s.radius, p.*s.borderFocus, s.focusBorderWidth};
    if (hovered) return {p.*s.fill, s.radius, p.*s.borderHover, s.borderWidth};
    return {p.*s.fill, s.radius, p.*s.border, s.borderWidth};
  };
}

// --- FieldFrame ---------------------------------------------------------------------------------

FieldFrame::FieldFrame(QWidget* parent) : QWidget(parent), decoration_(premiumFieldDecoration()) {
  setAttribute(Qt::WA_Hover);
}

void FieldFrame::setDecoration(FieldDecoration d) {
  // An empty function is replaced by the default, so currentBox() can call decoration_ without a
  // check.
  decoration_ = d ? std::move(d) : premiumFieldDecoration();
  update();
}

void FieldFrame::setFocusSource(QWidget* w) {
  // The old source must still be alive here. rebuild() meets this by using deleteLater(), which
  // leaves the old editor in place until control returns to the event loop.
  if (focusSource_) focusSource_->removeEventFilter(this);
  focusSource_ = w;
  if (w) w->installEventFilter(this);
  update();
}

bool FieldFrame::fieldFocused() const { return focusSource_ && focusSource_->hasFocus(); }

FieldBox FieldFrame::currentBox() const { return decoration_(fieldFocused(), hovered_); }

void FieldFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const FieldBox b = currentBox();
  paintBox(p, QRectF(rect()), b.radius, b.fill, b.border, b.borderWidth);
}

void FieldFrame::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QWidget::enterEvent(e);
}

void FieldFrame::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(e);
}

bool FieldFrame::eventFilter(QObject* o, QEvent* e) {
  // Only asks for a repaint; the event still goes on to the editor.
  if (o == focusSource_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) update();
  return QWidget::eventFilter(o, e);
}

// --- PremiumTextBox -----------------------------------------------------------------------------

PremiumTextBox::PremiumTextBox(PremiumTextBoxProps props, QWidget* parent) : FieldFrame(parent) {
  row_ = new QHBoxLayout(this);
  row_->setSpacing(kit_style::field().rowSpacing);
  rebuild(std::move(props));
}

PremiumTextBox::~PremiumTextBox() {
  if (listening_) listening_->removeListener(listener_);
}

QWidget* PremiumTextBox::editor() const {
  if (line_) return line_;
  return plain_;
}

KeyboardType PremiumTextBox::effectiveKeyboardType() const {
  if (props_.keyboardType) return *props_.keyboardType;
  // An unset maxLines counts as 0 and so as multi-line. An expanding box with maxLines 1 has the
  // multi-line editor but type text, so Enter submits in it.
  return props_.maxLines.value_or(0) == 1 ? KeyboardType::text : KeyboardType::multiline;
}

int PremiumTextBox::lineHeightPx() const {
  return int(std::ceil(QFontMetricsF(fieldTextStyle().font()).lineSpacing()));
}

void PremiumTextBox::rebuild(PremiumTextBoxProps props) {
  const bool wantSingle = !props.expands && props.maxLines.value_or(0) == 1;
  // The editor is replaced on the first build or when the kind changes. Otherwise it stays, and a
  // rebuild while typing keeps cursor and focus.
  const bool rebuildEditor = !editor() || wantSingle != (line_ != nullptr);
  // Detached first, as the listener belongs to the old controller, which may be gone after this
  // rebuild.
  if (listening_ && listening_ != props.controller) {
    listening_->removeListener(listener_);
    listening_ = nullptr;
  }
  // Prefix and suffix views the owner no longer passes go.
  if (props_.prefix && props_.prefix != props.prefix) props_.prefix->deleteLater();
  if (props_.suffix && props_.suffix != props.suffix) props_.suffix->deleteLater();
  props_ = std::move(props);
  if (rebuildEditor) {
    // Deferred because the rebuild may come from a callback that this very editor's signal
    // started.
    if (QWidget* old = editor()) old->deleteLater();
    line_ = nullptr;
    plain_ = nullptr;
    if (wantSingle) {
      line_ = new KitLineEdit(this);
      QObject::connect(line_, &QLineEdit::textEdited, this, [this](const QString& t) { userEdited(t); });
      QObject::connect(line_, &QLineEdit::returnPressed, this, [this] {
        if (props_.onSubmitted) {
          auto cb = props_.onSubmitted;
          cb(line_->text());
        }
      });
    } else {
      plain_ = new KitPlainEdit(this);
      useKitScrollBars(plain_);
      plain_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      plain_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // setFocusSource() installs the same filter again below. Qt keeps one entry per filter
      // object, so a key still passes eventFilter() once.
      plain_->installEventFilter(this);
      QObject::connect(plain_, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike textEdited on the line editor, textChanged also fires when code sets the text, so
        // those changes are dropped here.
        if (syncing_) return;
        QString t = plain_->toPlainText();
        // The multi-line editor has no length limit of its own. With a limit of 5, "abcdefg" is
        // set back to "abcde" under syncing_, and the trimmed text is then reported once.
        if (props_.maxLength && t.size() > *props_.maxLength) {
          syncing_ = true;
          t.truncate(*props_.maxLength);
          plain_->setPlainText(t);
          // Setting the text puts the cursor at the start, so it is moved back to the end.
          plain_->moveCursor(QTextCursor::End);
          syncing_ = false;
        }
        userEdited(t);
        // The number of lines may have changed, and with it sizeHint().
        updateGeometry();
      });
    }
    setFocusSource(editor());
    setFocusProxy(editor());
  }
  while (row_->count() > 0) delete row_->takeAt(0);
  row_->setContentsMargins(props_.padding);
  if (props_.prefix) {
    props_.prefix->setParent(this);
    // Beside several lines the prefix stays level with the first one instead of the middle.
    row_->addWidget(props_.prefix, 0, plain_ ? Qt::AlignTop : Qt::AlignVCenter);
    props_.prefix->show();
  }
  row_->addWidget(editor(), 1);
  if (props_.suffix) {
    props_.suffix->setParent(this);
    row_->addWidget(props_.suffix, 0, plain_ ? Qt::AlignTop : Qt::AlignVCenter);
    props_.suffix->show();
  }
  editor()->show();

  const QColor placeholder = props_.placeholderColor.value_or(AppColors::active().*kit_style::field().placeholder);
  styleEditor(editor(), placeholder);
  if (line_) {
    line_->setPlaceholderText(props_.placeholder);
    // 32767 is QLineEdit's own default, so dropping maxLength lifts an earlier limit.
    line_->setMaxLength(props_.maxLength.value_or(32767));
    line_->caret().setColor(AppColors::active().*kit_style::field().caret);
  } else {
    plain_->setPlaceholderText(props_.placeholder);
    plain_->caret().setColor(AppColors::active().*kit_style::field().caret);
  }
  setDecoration(props_.decoration);
  setSizePolicy(QSizePolicy::Expanding, props_.expands ? QSizePolicy::Expanding : QSizePolicy::Fixed);
  // Registers once per controller; a rebuild with the same one keeps its listener.
  if (props_.controller && listening_ != props_.controller) {
    listening_ = props_.controller;
    listener_ = listening_->addListener([this] { syncFromController(); });
  }
  syncFromController();
  updateGeometry();
  update();
}

void PremiumTextBox::syncFromController() {
  // No controller counts as empty text.
  const QString text = props_.controller ? props_.controller->text() : QString();
  syncing_ = true;
  // Equal text is left alone, since setting it would move the cursor. This is the usual case when
  // the change came from typing.
  if (line_ && line_->text() != text) line_->setText(text);
  if (plain_ && plain_->toPlainText() != text) plain_->setPlainText(text);
  syncing_ = false;
}

void PremiumTextBox::userEdited(const QString& text) {
  if (props_.controller) {
    syncing_ = true;
    // The controller is updated before onChanged runs, so the owner's callback already finds the
    // new text there.
    props_.controller->setText(text);
    syncing_ = false;
  }
  if (props_.onChanged) {
    auto cb = props_.onChanged;
    cb(text);
  }
}

QSize PremiumTextBox::sizeHint() const {
  const QMargins m = props_.padding;
  int lines = 1;
  if (plain_) {
    // With visualLines() at 7, minLines 2 and maxLines 4 this ends at 4; an almost empty box gives
    // 2. maxLines is applied after minLines and wins if they conflict.
    lines = plain_->visualLines();
    if (props_.minLines) lines = std::max(lines, *props_.minLines);
    if (props_.maxLines) lines = std::min(lines, *props_.maxLines);
    lines = std::max(lines, 1);
  }
  // Four lines of 20 with padding of 8 above and below come to 98 in the multi-line editor, which
  // adds 2.
  return QSize(200, lines * lineHeightPx() + m.top() + m.bottom() + (plain_ ? 2 : 0));
}

QSize PremiumTextBox::minimumSizeHint() const {
  // An expanding box may shrink to one line, while the others keep the full height of their hint.
  if (props_.expands) return QSize(60, lineHeightPx() + props_.padding.top() + props_.padding.bottom());
  return QSize(60, sizeHint().height());
}

bool PremiumTextBox::eventFilter(QObject* o, QEvent* e) {
  if (o == plain_ && e->type() == QEvent::KeyPress && effectiveKeyboardType() == KeyboardType::text) {
    auto* ke = static_cast<QKeyEvent*>(e);
    // A text field takes Enter as submit even when it shows several lines.
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
      if (props_.onSubmitted) {
        auto cb = props_.onSubmitted;
        cb(plain_->toPlainText());
      }
      // Swallows the key even without onSubmitted, so no line break gets into the text.
      return true;
    }
  }
  return FieldFrame::eventFilter(o, e);
}
