/*
 * Builds a password field from a row of optional prefix, line editor and reveal button inside a
 * FieldFrame. Typed text goes from the editor to the owner's controller, and changes made to the
 * controller come back through a listener that writes to the editor when the two differ. rebuild()
 * swaps the props, moves the listener to a new controller, lays the row out again and restyles it.
 * The reveal button works on the editor's echo mode directly, and revealed() reads that same mode.
 */
#include "components/ui/premium_password_box.h"

#include "components/ui/kit_edits.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "fonts_icons.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {
const PasswordBoxStyle& look() { return kit_style::passwordBox(); }
}  // namespace

// Shows the password while the pointer holds it down (peek), then hides it again.
class RevealButton : public QWidget {
 public:
  RevealButton(QLineEdit* edit, QWidget* parent) : QWidget(parent), edit_(edit) {
    setFixedSize(look().revealSize, look().revealSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Hold to show"));
  }
  bool held() const { return held_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    // held_ picks the icon and tells release() that there is a peek to end.
    held_ = true;
    edit_->setEchoMode(QLineEdit::Normal);
    update();
  }
  void mouseReleaseEvent(QMouseEvent*) override { release(); }
  void leaveEvent(QEvent*) override { release(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const PasswordBoxStyle& s = look();
    const AppPalette& palette = AppColors::active();
    paintIcon(p, held_ ? Icons::hide : Icons::redEye, QRectF(rect()), s.revealIconSize,
              palette.*(held_ ? s.revealShown : s.revealHidden));
  }

 private:
  void release() {
    // Mouse release and leave both end up here; whichever comes second finds held_ false and does
    // nothing.
    if (!held_) return;
    held_ = false;
    edit_->setEchoMode(QLineEdit::Password);
    update();
  }
  QLineEdit* edit_;
  bool held_ = false;
};

PremiumPasswordBox::PremiumPasswordBox(PremiumPasswordBoxProps props, QWidget* parent) : FieldFrame(parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(look().padding);
  row_->setSpacing(look().spacing);
  edit_ = new KitLineEdit(this);
  edit_->setEchoMode(QLineEdit::Password);
  edit_->caret().setWidth(look().caretWidth);
  // Needs the editor to exist, since the button keeps the pointer and switches its echo mode.
  reveal_ = new RevealButton(edit_, this);
  setFocusSource(edit_);
  setFocusProxy(edit_);
  // textEdited fires for the user's edits and not for setText(), so text coming from the
  // controller isn't sent back to it.
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (props_.controller) props_.controller->setText(t);
  });
  QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (props_.onSubmitted) {
      // Runs a copy, because a rebuild inside the callback would replace the function while it is
      // still running.
      auto cb = props_.onSubmitted;
      cb(edit_->text());
    }
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Comes last, as rebuild() uses the row, the editor and the reveal button.
  rebuild(std::move(props));
}

PremiumPasswordBox::~PremiumPasswordBox() {
  // The listener captures this, so it must not outlive the box.
  if (listening_) listening_->removeListener(listener_);
}

QLineEdit* PremiumPasswordBox::editor() const { return edit_; }
QWidget* PremiumPasswordBox::revealButton() const { return reveal_; }
bool PremiumPasswordBox::revealed() const { return edit_->echoMode() == QLineEdit::Normal; }

void PremiumPasswordBox::rebuild(PremiumPasswordBoxProps props) {
  // The box disposes of a prefix once the owner passes another one or none. Passing the same
  // pointer again keeps it.
  if (props_.prefix && props_.prefix != props.prefix) props_.prefix->deleteLater();
  if (listening_ && listening_ != props.controller) {
    listening_->removeListener(listener_);
    listening_ = nullptr;
  }
  props_ = std::move(props);
  while (row_->count() > 0) delete row_->takeAt(0);
  if (props_.prefix) {
    // Reparenting hides a widget, hence the show() below.
    props_.prefix->setParent(this);
    row_->addWidget(props_.prefix, 0, Qt::AlignVCenter);
    props_.prefix->show();
  }
  // Emptying the row deleted layout items, not widgets, so the editor and the button are still
  // there to be added again in order.
  row_->addWidget(edit_, 1);
  row_->addWidget(reveal_, 0, Qt::AlignVCenter);
  const PasswordBoxStyle& s = look();
  const AppPalette& palette = AppColors::active();
  QPalette pal = edit_->palette();
  // All three groups get the same colours, so the text looks alike in an inactive window or a
  // disabled field.
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(g, QPalette::Text, palette.*s.ink);
    pal.setColor(g, QPalette::PlaceholderText, palette.*s.placeholder);
    pal.setColor(g, QPalette::Base, Qt::transparent);
  }
  edit_->setPalette(pal);
  edit_->setFont(s.text.font());
  edit_->setPlaceholderText(props_.placeholder);
  edit_->caret().setColor(palette.*s.caret);
  if (props_.controller && listening_ != props_.controller) {
    listening_ = props_.controller;
    listener_ = listening_->addListener([this] {
      // While the user types, both texts already agree here. Setting the text anyway would throw
      // the cursor to the end.
      if (edit_->text() != listening_->text()) edit_->setText(listening_->text());
    });
  }
  // Takes over the text a controller already holds. Without a controller the editor keeps its own.
  if (props_.controller && edit_->text() != props_.controller->text()) edit_->setText(props_.controller->text());
  if (props_.decoration) setDecoration(props_.decoration);
  update();
}

void PremiumPasswordBox::paintEvent(QPaintEvent* e) {
  if (props_.decoration) return FieldFrame::paintEvent(e);
  // The stock frame: a plain box that marks focus with the accent.
  QPainter p(this);
  const PasswordBoxStyle& s = look();
  const AppPalette& palette = AppColors::active();
  paintBox(p, QRectF(rect()), s.radius, palette.*s.fill, palette.*(fieldFocused() ? s.focusBorder : s.border),
           s.borderWidth);
}
