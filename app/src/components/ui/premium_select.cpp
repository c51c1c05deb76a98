/*
 * Implements a drop-down field and the menu route it opens. open() creates a SelectMenuRoute with
 * the field's width, and the route builds one SelectRow per item by asking the field's virtual
 * methods for label and current state. Pressing a row pops the route and then calls choose() on
 * the field. Keyboard focus marks the active row, so the route keeps no index of its own and looks
 * for the row that has focus. Field and route refer to each other through QPointers, as either may
 * go first.
 */
#include "components/ui/premium_select.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/scroll_column.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const PremiumSelectStyle& look() { return kit_style::select(); }
const PremiumFieldStyle& fieldLook() { return kit_style::field(); }

class SelectRow : public Pressable {
 public:
  SelectRow(QString label, bool current, std::function<void()> onPressed, QWidget* parent)
      : Pressable(parent), label_(std::move(label)), current_(current) {
    hoverTween().setDuration(look().hoverMs);
    setAccessibleName(label_);
    setAccessible({QAccessible::ListItem, current});
    setOnPressed(std::move(onPressed));
    // Rows keep their height however long the list: the scroll area may not squeeze them.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  bool current() const { return current_; }
  QSize sizeHint() const override {
    const QFontMetricsF fm(style().font());
    // The width is nominal, since the column stretches the rows; the height is one text line plus
    // the padding above and below.
    return QSize(100, int(std::ceil(fm.height() + 2 * look().rowPadV)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF r(rect());
    const PremiumSelectStyle& s = look();
    const AppPalette& pal = AppColors::active();
    // The keyboard's row shows as the pointer's does.
    const double lit = hasFocus() ? 1.0 : hoverTween().value();
    if (lit > 0) p.fillRect(r, withOpacity(pal.*s.rowWash, s.rowHoverOpacity * lit));
    const QFont font = style().font();
    const QFontMetricsF fm(font);
    const double check = s.checkSize;
    // Room for the check mark is taken from the current row alone. At a width of 200 with paddings
    // of 12, a mark of 14 and a gap of 8, its label gets 154 and other labels get 176.
    const double right = current_ ? check + s.checkGap : 0;
    p.setFont(font);
    p.setPen(current_ ? pal.*s.currentRowText : pal.*s.rowText);
    const QString text = fm.elidedText(label_, Qt::ElideRight, r.width() - s.rowPadL - s.rowPadR - right);
    p.drawText(QPointF(s.rowPadL, r.center().y() + (fm.ascent() - fm.descent()) / 2), text);
    if (current_)
      paintIcon(p, Icons::checkMark, QRectF(r.right() - s.rowPadR - check, r.center().y() - check / 2, check, check),
                check, pal.*s.check);
  }

 private:
  TextStyle style() const { return current_ ? look().row.withWeight(look().currentRowWeight) : look().row; }
  QString label_;
  bool current_;
};
}  // namespace

// --- field --------------------------------------------------------------------------------------

PremiumSelectBase::PremiumSelectBase(QWidget* parent) : Pressable(parent) {
  hoverTween().setDuration(look().hoverMs);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setOnPressed([this] { open(); });
}

PremiumSelectBase::~PremiumSelectBase() {
  // The menu belongs to the field: it goes with it.
  if (menu_ && menu_->navigator()) menu_->navigator()->removeRoute(menu_);
}

// A route that still exists but is no longer active counts as closed, so the field can open a new
// one.
bool PremiumSelectBase::menuOpen() const { return menu_ && menu_->isActive(); }

QColor PremiumSelectBase::borderColor() const {
  const AppPalette& p = AppColors::active();
  // The tween counts only while hovered() is true, so the border returns to its resting colour at
  // once instead of fading out.
  return mixColor(p.*fieldLook().border, p.*fieldLook().borderHover, hovered() ? hoverTween().value() : 0);
}

QSize PremiumSelectBase::sizeHint() const {
  const PremiumSelectStyle& s = look();
  const QFontMetricsF fm(fieldLook().text.font());
  const double border = 2 * fieldLook().borderWidth;
  return QSize(int(std::ceil(fm.horizontalAdvance(valueLabel()) + 2 * s.padH + s.gap + s.chevronSize + border)),
               int(std::ceil(fm.height() + 2 * s.padV + border)));
}

QSize PremiumSelectBase::minimumSizeHint() const {
  const PremiumSelectStyle& s = look();
  // Leaves out the label: a field squeezed this far still has room for its paddings and chevron,
  // and the text is elided.
  return QSize(int(2 * s.padH + s.gap + s.chevronSize), sizeHint().height());
}

void PremiumSelectBase::open() {
  if (menuOpen()) return;
  Navigator* nav = Navigator::of(this);
  // Checked before the route is created, so without a navigator nothing is left behind.
  if (!nav) return;
  auto* menu = new SelectMenuRoute(this, width());
  // Stored before the push, so code that runs during openPopup() can already find the route
  // through menu().
  menu_ = menu;
  openPopup(this, menu, "select menu");
}

void PremiumSelectBase::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r(rect());
  const PremiumSelectStyle& s = look();
  const PremiumFieldStyle& field = fieldLook();
  const AppPalette& pal = AppColors::active();
  paintBox(p, r, field.radius, pal.*field.fill, borderColor(), field.borderWidth);
  const QFont font = field.text.font();
  const QFontMetricsF fm(font);
  p.setFont(font);
  p.setPen(pal.*field.ink);
  const double chevron = s.chevronSize;
  const double textW = r.width() - 2 * s.padH - s.gap - chevron;
  p.drawText(QPointF(s.padH, r.center().y() + (fm.ascent() - fm.descent()) / 2),
             fm.elidedText(valueLabel(), Qt::ElideRight, textW));
  paintIcon(p, Icons::chevronDown, QRectF(r.right() - s.padH - chevron, r.center().y() - chevron / 2, chevron, chevron),
            chevron, pal.*s.chevron);
}

// --- menu ---------------------------------------------------------------------------------------

SelectMenuRoute::SelectMenuRoute(PremiumSelectBase* field, int width)
    : PopupRoute(field, {.side = PopupPlacement::Side::below, .gap = look().menuGap, .margin = 0}),
      field_(field),
      width_(width) {
  auto* boxLayout = new QVBoxLayout(box());
  // One pixel on each side keeps the rows off the box's border; boxSize() adds the same 2 to the
  // content height.
  boxLayout->setContentsMargins(1, 1, 1, 1);
  // The route paints the menu box under the rows.
  auto* scroll = new ScrollColumn({.margins = {0, look().menuPadV, 0, look().menuPadV}}, box());
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll_ = scroll;
  QWidget* list = scroll->widget();
  QVBoxLayout* col = scroll->column();
  const int n = field->itemCount();
  for (int i = 0; i < n; ++i) {
    // The callback belongs to a row inside the route, so it holds the route weakly and does
    // nothing if it is gone.
    QPointer<SelectMenuRoute> self(this);
    auto* row = new SelectRow(
        field->itemLabel(i), field->itemIsCurrent(i),
        [self, i] {
          if (!self) return;
          // Taken before pop(), so the choice can be reported without reading the route again. It
          // turns null if the field is destroyed meanwhile.
          QPointer<PremiumSelectBase> f = self->field_;
          self->pop();
          // The menu is closed before the owner hears of the choice.
          if (f) f->choose(i);
        },
        list);
    // Lets eventFilter() see the keys of whichever row has focus.
    row->installEventFilter(this);
    col->addWidget(row);
    rows_ << row;
  }
  boxLayout->addWidget(scroll_);
}

QSize SelectMenuRoute::boxSize() const {
  const QRect field = anchorRect();
  const int contentH = scroll_->widget() ? scroll_->widget()->sizeHint().height() : 12;
  // Takes the larger of the space below and above the field. In a window 600 high with a field 40
  // high at y 100, that is 456 below against 96 above.
  const int room = std::max(height() - (field.y() + field.height() + 4), field.y() - 4);
  // The box never leaves the window: a long list scrolls in the room there is.
  return {width_, std::max(std::min({kMaxHeight, contentH + 2, room}), std::min(contentH + 2, 40))};
}

void SelectMenuRoute::layoutContent() {
  // The position depends on the field, so once that is gone the layout is left as it was.
  if (field_) PopupRoute::layoutContent();
}

void SelectMenuRoute::didPush() {
  PopupRoute::didPush();
  for (Pressable* r : rows_)
    if (static_cast<SelectRow*>(r)->current()) {
      focusRow(int(rows_.indexOf(r)));
      return;
    }
  // With no current row the route itself takes focus, so keyPressEvent() receives the first arrow
  // key.
  setFocus(Qt::OtherFocusReason);
}

void SelectMenuRoute::focusRow(int i) {
  // An empty list must stop here, as clamp would get an upper bound of -1, below its lower one.
  if (rows_.isEmpty()) return;
  // Moves past either end stay on the first or last row; there is no wrap-around.
  i = std::clamp(i, 0, int(rows_.size()) - 1);
  Pressable* row = rows_[i];
  row->setFocus(Qt::OtherFocusReason);
  scroll_->ensureWidgetVisible(row, 0, 6);
}

int SelectMenuRoute::focusedRow() const {
  for (int i = 0; i < rows_.size(); ++i)
    if (rows_[i]->hasFocus()) return i;
  return -1;
}

bool SelectMenuRoute::moveFocus(int key) {
  const int at = focusedRow();
  // Whole rows that fit the viewport: 240 high with rows of 32 gives 7, so Page Down goes from row
  // 3 to row 10. At least 1, so the key still moves in a very low viewport.
  const int page = std::max(1, scroll_->viewport()->height() / std::max(1, rows_.isEmpty() ? 1 : rows_[0]->height()));
  switch (key) {
    case Qt::Key_Down:
      // at is -1 when no row has focus, and then arrow and page keys in either direction start at
      // the first row.
      focusRow(at < 0 ? 0 : at + 1);
      return true;
    case Qt::Key_Up:
      focusRow(at < 0 ? 0 : at - 1);
      return true;
    case Qt::Key_PageDown:
      focusRow(at < 0 ? 0 : at + page);
      return true;
    case Qt::Key_PageUp:
      focusRow(at < 0 ? 0 : at - page);
      return true;
    case Qt::Key_Home:
      focusRow(0);
      return true;
    case Qt::Key_End:
      focusRow(int(rows_.size()) - 1);
      return true;
    default:
      return false;
  }
}

bool SelectMenuRoute::eventFilter(QObject* watched, QEvent* event) {
  // The rows take the arrow keys before the scroll area would scroll with them.
  if (event->type() == QEvent::KeyPress && moveFocus(static_cast<QKeyEvent*>(event)->key())) return true;
  return Route::eventFilter(watched, event);
}

void SelectMenuRoute::keyPressEvent(QKeyEvent* e) {
  // Reached when the route holds the focus itself; the filter has already taken these keys from a
  // focused row.
  if (moveFocus(e->key())) {
    e->accept();
    return;
  }
  PopupRoute::keyPressEvent(e);
}
