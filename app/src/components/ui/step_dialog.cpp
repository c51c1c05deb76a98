/*
 * Builds the card of a stepped dialog from a title, a close button, a bar of chips and two slots
 * for widgets the owner supplies. StepDialog::rebuild passes the steps and the current index to
 * StepBar::rebuild, which gives each StepChip its state; a press on a chip travels back through
 * onStep with the chip's index. Nothing here moves to another step by itself: the card changes
 * when rebuild is called with new props. Colours in the style are member pointers applied to the
 * active palette, so painting follows the palette in force. The callout, caption and projects
 * field stand apart from the card.
 */
#include "components/ui/step_dialog.h"

#include "components/ui/dialog_close_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/navigator.h"
#include "components/ui/premium_text_box.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

// --- StepChip -----------------------------------------------------------------------------------

namespace {
const StepDialogStyle& look() { return kit_style::stepDialog(); }
TextStyle chipLabelStyle(int weight) { return look().chipLabel.withWeight(weight); }
}  // namespace

StepChip::StepChip(int index, QString label, StepState state, std::function<void()> onTap, QWidget* parent)
    : Pressable(parent), index_(index), state_(state) {
  hoverTween().setDuration(look().chipHoverMs);
  rebuild(index, std::move(label), state, std::move(onTap));
}

void StepChip::rebuild(int index, QString label, StepState state, std::function<void()> onTap) {
  index_ = index;
  label_ = std::move(label);
  state_ = state;
  setAccessibleName(label_);
  setAccessible({QAccessible::PageTab, state_ == StepState::current});
  setOnPressed(std::move(onTap));
  updateGeometry();
  update();
}

QColor StepChip::circleFill() const {
  return state_ == StepState::current ? AppColors::active().*look().current : Qt::transparent;
}

QColor StepChip::circleOutline() const {
  const StepDialogStyle& s = look();
  const AppPalette& p = AppColors::active();
  if (state_ == StepState::current) return p.*s.current;
  const QColor rest = state_ == StepState::done ? p.*s.doneOutline : p.*s.aheadOutline;
  // The tween counts only while the chip is hovered; otherwise the weight is 0 and the resting
  // colour applies at once.
  return mixColor(rest, p.*s.hoverOutline, hovered() ? hoverTween().value() : 0);
}

QColor StepChip::labelColor() const {
  const StepDialogStyle& s = look();
  const AppPalette& p = AppColors::active();
  if (state_ == StepState::current) return p.*s.currentLabel;
  const QColor rest = state_ == StepState::done ? p.*s.doneLabel : p.*s.aheadLabel;
  return mixColor(rest, p.*s.hoverLabel, hovered() ? hoverTween().value() : 0);
}

int StepChip::labelWeight() const { return state_ == StepState::current ? look().currentWeight : look().otherWeight; }

QSize StepChip::sizeHint() const {
  const StepDialogStyle& s = look();
  // Measured at the current step's weight in every state, so a chip keeps its width when its label
  // changes weight and its neighbours stay put.
  const QFontMetricsF fm(chipLabelStyle(s.currentWeight).font());
  return QSize(int(std::ceil(s.circle + s.chipGap + fm.horizontalAdvance(label_))) + 1, s.circle);
}

void StepChip::paintEvent(QPaintEvent*) {
  const StepDialogStyle& s = look();
  const AppPalette& palette = AppColors::active();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF circle(0.5, 0.5, s.circle - 1, s.circle - 1);
  p.setPen(QPen(circleOutline(), s.circleBorderWidth));
  p.setBrush(circleFill());
  p.drawEllipse(circle);
  if (state_ == StepState::done) {
    paintIcon(p, Icons::checkMark, QRectF(0, 0, s.circle, s.circle), s.checkSize, palette.*s.check);
  } else {
    const QFont f = s.number.font();
    p.setFont(f);
    p.setPen(state_ == StepState::current ? palette.*s.currentNumber : palette.*s.aheadNumber);
    p.drawText(QRectF(0, 0, s.circle, s.circle), Qt::AlignCenter, QString::number(index_ + 1));
  }
  const QFont lf = chipLabelStyle(labelWeight()).font();
  const QFontMetricsF fm(lf);
  p.setFont(lf);
  p.setPen(labelColor());
  // Centres the label on the circle by its font box: with a circle of 24, ascent 11 and descent 3,
  // the baseline is at 12 + 4 = 16 and the box spans 5 to 19.
  p.drawText(QPointF(s.circle + s.chipGap, s.circle / 2.0 + (fm.ascent() - fm.descent()) / 2), label_);
  if (keyboardFocus()) paintFocusRing(p, QRectF(rect()), s.circle / 2.0, palette.*s.focusRing);
}

// --- StepBar ------------------------------------------------------------------------------------

StepBar::StepBar(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

// Chips are reused by position: surplus ones leave from the end and missing ones are added. A chip
// whose own tap sets off the rebuild therefore stays alive, and a surplus one lives on until the
// event loop deletes it.
void StepBar::rebuild(const std::vector<QString>& steps, int current, std::function<void(int)> onStep) {
  current_ = current;
  while (chips_.size() > qsizetype(steps.size())) chips_.takeLast()->deleteLater();
  for (int i = 0; i < int(steps.size()); ++i) {
    // With current at 1 in a list of three, index 0 is done, 1 is current and 2 is ahead.
    const StepState state = i == current ? StepState::current : (i < current ? StepState::done : StepState::ahead);
    std::function<void()> tap;
    // The tap holds its own copies of the callback and the index, so it stays valid after this
    // call returns. Without onStep it is left empty.
    if (onStep) tap = [onStep, i] { onStep(i); };
    if (i < chips_.size()) {
      chips_[i]->rebuild(i, steps[size_t(i)], state, tap);
    } else {
      auto* chip = new StepChip(i, steps[size_t(i)], state, tap, this);
      // A child added to a parent that is already on screen stays hidden until it is shown.
      chip->show();
      chips_ << chip;
    }
  }
  // New labels can change chip widths without a resize event, so the chips are placed here as
  // well.
  place();
  updateGeometry();
  update();
}

QColor StepBar::connectorColor(int i) const {
  return AppColors::active().*(i <= current_ ? look().connectorReached : look().connectorAhead);
}

QSize StepBar::sizeHint() const {
  const StepDialogStyle& s = look();
  int w = 0;
  for (StepChip* c : chips_) w += c->sizeHint().width();
  // There is one connector fewer than there are chips; the floor keeps an empty bar from getting a
  // negative width.
  w += std::max<qsizetype>(0, chips_.size() - 1) * (2 * s.connectorSpace + s.connectorLength);
  return QSize(w, s.circle);
}

QSize StepBar::minimumSizeHint() const { return QSize(0, look().circle); }

void StepBar::place() {
  const StepDialogStyle& s = look();
  int chipsW = 0;
  for (StepChip* c : chips_) chipsW += c->sizeHint().width();
  const int connectors = std::max<int>(0, int(chips_.size()) - 1);
  // The width left by the chips and the spaces around connectors is split evenly: a bar of 600,
  // three chips of 100 and a space of 10 give (600 - 300 - 40) / 2 = 130. In a bar that is too
  // narrow the share stops at 0 and the chips can run past the right edge.
  const double share =
      connectors ? std::max(0.0, double(width() - chipsW - connectors * 2 * s.connectorSpace) / connectors) : 0;
  double x = 0;
  for (int i = 0; i < chips_.size(); ++i) {
    if (i > 0) x += 2 * s.connectorSpace + share;
    const int w = chips_[i]->sizeHint().width();
    // Only the placed position is rounded; x keeps its fraction, so the error does not grow from
    // chip to chip.
    chips_[i]->setGeometry(int(std::round(x)), 0, w, s.circle);
    x += w;
  }
}

void StepBar::resizeEvent(QResizeEvent*) { place(); }

void StepBar::paintEvent(QPaintEvent*) {
  const StepDialogStyle& s = look();
  QPainter p(this);
  for (int i = 1; i < chips_.size(); ++i) {
    // QRect::right() is the last pixel inside the chip, hence the + 1 to reach its edge.
    const int x0 = chips_[i - 1]->geometry().right() + 1 + s.connectorSpace;
    const int x1 = chips_[i]->geometry().left() - s.connectorSpace;
    if (x1 > x0) p.fillRect(QRect(x0, s.circle / 2, x1 - x0, s.connectorWidth), connectorColor(i));
  }
}

// --- StepDialog ---------------------------------------------------------------------------------

StepDialog::StepDialog(StepDialogProps props, QWidget* parent) : DialogCard(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(look().headerMargins);
  title_ = new TextView({}, {}, this);
  header->addWidget(title_, 1, Qt::AlignVCenter);
  close_ = new DialogCloseButton(
      [this] {
        // Closing stays possible while the owner is busy: it pops the route with no result.
        if (Route* r = Route::of(this)) r->pop();
      },
      nullptr, this);
  header->addWidget(close_, 0, Qt::AlignVCenter);
  col->addLayout(header);
  auto* barBox = new QHBoxLayout();
  barBox->setContentsMargins(look().barMargins);
  bar_ = new StepBar(this);
  barBox->addWidget(bar_);
  col->addLayout(barBox);
  bodyBox_ = new QVBoxLayout();
  bodyBox_->setContentsMargins(look().bodyMargins);
  col->addLayout(bodyBox_);
  footerBox_ = new QVBoxLayout();
  footerBox_->setContentsMargins(look().footerMargins);
  col->addLayout(footerBox_);
  // Comes last because rebuild fills the title, the bar and the two boxes made above.
  rebuild(std::move(props));
}

void StepDialog::rebuild(StepDialogProps props) {
  // Runs before props_ is overwritten, as it compares the old widgets with the new ones. The same
  // pointer keeps the widget; another pointer or null drops the old one. deleteLater lets a
  // handler inside the old body finish when that handler caused the rebuild, but the owner must
  // not pass the dropped widget in again.
  if (props_.body && props_.body != props.body) {
    bodyBox_->removeWidget(props_.body);
    props_.body->deleteLater();
  }
  if (props_.footer && props_.footer != props.footer) {
    footerBox_->removeWidget(props_.footer);
    props_.footer->deleteLater();
  }
  props_ = std::move(props);
  title_->setText(props_.title);
  title_->setStyle(look().title.withColor(AppColors::active().*look().titleInk));
  bar_->rebuild(props_.steps, props_.current, props_.onStep);
  // A widget kept from the last rebuild is already in the box and is not added twice. A new one
  // becomes a child of the card, which then owns it.
  if (props_.body && bodyBox_->indexOf(props_.body) < 0) {
    props_.body->setParent(this);
    bodyBox_->addWidget(props_.body);
    props_.body->show();
  }
  if (props_.footer && footerBox_->indexOf(props_.footer) < 0) {
    props_.footer->setParent(this);
    footerBox_->addWidget(props_.footer);
    props_.footer->show();
  }
  updateGeometry();
  update();
}

void StepDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const StepDialogStyle& s = look();
  const AppPalette& palette = AppColors::active();
  paintBox(p, boxRect(), cardRadius(), palette.*s.fill, withOpacity(palette.*s.border, s.borderOpacity), s.borderWidth);
}

// --- StepCallout, FieldLabel, ProjectsField ----------------------------------------------------

StepCallout::StepCallout(char32_t icon, QString text, QWidget* parent) : QWidget(parent), icon_(icon) {
  text_ = new TextView(std::move(text), look().calloutText.withColor(AppColors::active().*look().calloutInk), this);
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

namespace {
// The room beside the text: the padding on both sides, the icon and its gap.
int calloutRoomH() {
  const StepDialogStyle& s = look();
  return 2 * s.calloutPadH + s.calloutIconSize + s.calloutIconGap;
}
}  // namespace

int StepCallout::heightForWidth(int w) const {
  // The text wraps in what the icon and padding leave: if they take 50, a width of 300 leaves it
  // 250. The floor covers a box narrower than that room.
  return text_->heightForWidth(std::max(0, w - calloutRoomH())) + 2 * look().calloutPadV;
}

QSize StepCallout::sizeHint() const {
  const QSize t = text_->sizeHint();
  return QSize(t.width() + calloutRoomH(), t.height() + 2 * look().calloutPadV);
}

void StepCallout::resizeEvent(QResizeEvent*) {
  const StepDialogStyle& s = look();
  // The text gets the same width that heightForWidth measured with; a narrower one could wrap to
  // more lines than the height holds.
  text_->setGeometry(s.calloutPadH + s.calloutIconSize + s.calloutIconGap, s.calloutPadV,
                     std::max(0, width() - calloutRoomH()), height() - 2 * s.calloutPadV);
}

void StepCallout::paintEvent(QPaintEvent*) {
  const StepDialogStyle& s = look();
  const AppPalette& palette = AppColors::active();
  QPainter p(this);
  paintBox(p, QRectF(rect()), s.calloutRadius, withOpacity(palette.*s.calloutFill, s.calloutFillOpacity),
           palette.*s.calloutBorder, s.calloutBorderWidth);
  paintIcon(p, icon_, QRectF(s.calloutPadH, s.calloutPadV + s.calloutIconDrop, s.calloutIconSize, s.calloutIconSize),
            s.calloutIconSize, palette.*s.calloutIcon);
}

FieldLabel::FieldLabel(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, look().labelGap);
  text_ = new TextView(std::move(text), AppText::fieldLabel(), this);
  l->addWidget(text_);
}

ProjectsField::ProjectsField(TextController* controller, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(new FieldLabel(QStringLiteral("Recent projects (optional)"), this), 0, Qt::AlignLeft);
  box_ = new PremiumTextBox({.controller = controller,
                             .placeholder = QStringLiteral("What you built lately: what it was for, your part, the "
                                                           "stack, real numbers. Used as fact, like your resume."),
                             .maxLines = look().projectsLines,
                             .minLines = look().projectsLines,
                             .maxLength = 2000,
                             .padding = look().projectsPadding},
                            this);
  l->addWidget(box_);
}

// The comparison ignores outer white space and takes a missing previous text as empty. With
// previous "A", a field holding "A " becomes next, or empty if there is no next, while "B" comes
// back as it is. A field emptied by the user stays empty when the previous text was not.
QString projectsForResume(const QString& current, const std::optional<QString>& previous,
                          const std::optional<QString>& next) {
  if (current.trimmed() == previous.value_or(QString()).trimmed()) return next.value_or(QString());
  return current;
}
