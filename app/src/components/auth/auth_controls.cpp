/*
 * Draws the sign-in page's line icons and runs its small widgets: fields, pill buttons, links, the
 * step bar, the divider and the message box. Paint code looks up the page's colours through
 * authSiteOf(this) at each repaint and keeps none of them, so only text styles and the editor's
 * palette, which are stored elsewhere, have to be set again by a restyle(). Setters and event
 * handlers change a member and ask for a repaint; the paint method then works out the geometry
 * from the current size. Hover, press and step changes come in as tween values that mix two
 * colours or scale a box.
 */
#include "components/auth/auth_controls.h"

#include "components/ui/kit_accessibility.h"

#include "components/ui/kit_paint.h"
#include "components/ui/premium_password_box.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace auth_icons {

void globe(QPainter& p, const QRectF& r, const QColor& c) {
  const double s = std::min(r.width(), r.height()) * 0.8;
  const QRectF b(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(b);
  p.drawEllipse(b.adjusted(s * 0.28, 0, -s * 0.28, 0));
  p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
  p.restore();
}

void lock(QPainter& p, const QRectF& r, const QColor& c) {
  const double s = std::min(r.width(), r.height()) * 0.8;
  const QPointF m = r.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  const QRectF body(m.x() - s * 0.4, m.y() - s * 0.05, s * 0.8, s * 0.55);
  p.drawRoundedRect(body, 2, 2);
  QPainterPath shackle;
  shackle.moveTo(m.x() - s * 0.25, body.top());
  shackle.lineTo(m.x() - s * 0.25, m.y() - s * 0.22);
  // The arc's box is centred on the height where the left leg ended, so the curve joins it without
  // a step. Starting at 180 degrees and sweeping -180 goes clockwise over the top and ends above
  // the right leg.
  shackle.arcTo(QRectF(m.x() - s * 0.25, m.y() - s * 0.47, s * 0.5, s * 0.5), 180, -180);
  shackle.lineTo(m.x() + s * 0.25, body.top());
  p.drawPath(shackle);
  p.restore();
}

void mail(QPainter& p, const QRectF& r, const QColor& c) {
  paintIcon(p, Icons::mail, r, std::min(r.width(), r.height()), c);
}

void sun(QPainter& p, const QRectF& r, const QColor& c) {
  const double s = std::min(r.width(), r.height());
  const QPointF m = r.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(m, s * 0.2, s * 0.2);
  // Eight rays stand 45 degrees apart. At a size of 20 the disc has radius 4 and the rays run from
  // 6.6 to 9; the round caps add 0.7, which still fits the half width of 10.
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    p.drawLine(m + QPointF(std::cos(a), std::sin(a)) * s * 0.33, m + QPointF(std::cos(a), std::sin(a)) * s * 0.45);
  }
  p.restore();
}

// The crescent is one path, a disc minus a circle shifted right and up. Subtracting the paths
// makes the outline follow the bitten edge; drawing the two ellipses would show both whole
// circles.
void moon(QPainter& p, const QRectF& r, const QColor& c) {
  const double s = std::min(r.width(), r.height()) * 0.8;
  const QPointF m = r.center();
  QPainterPath disc;
  disc.addEllipse(m, s / 2, s / 2);
  QPainterPath bite;
  bite.addEllipse(m + QPointF(s * 0.3, -s * 0.25), s * 0.42, s * 0.42);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(disc.subtracted(bite));
  p.restore();
}

}  // namespace auth_icons

namespace {

// A leading icon of a field, in faint ink.
class FieldIcon : public QWidget {
 public:
  explicit FieldIcon(AuthIcon icon, QWidget* parent = nullptr) : QWidget(parent), icon_(std::move(icon)) {
    setFixedSize(auth_style::kFieldIconSize, auth_style::kFieldIconSize);
    // Mouse events pass through to the widget underneath, so the icon does not block a click on
    // the field.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icon_(p, QRectF(rect()), authSiteOf(this).faintInk);
  }

 private:
  AuthIcon icon_;
};

}  // namespace

using namespace auth_style;

// The returned function can outlive the anchor, so it holds a guarded pointer and falls back to
// the active palette once the widget is gone. Colours are looked up on each call, which lets the
// same function follow a theme switch. Focus is tested before hover: a field that has both gets
// the focus border.
FieldDecoration authFieldDecoration(const QWidget* anchor) {
  QPointer<const QWidget> at(anchor);
  return [at](bool focused, bool hovered) {
    const AuthSite& s = at ? authSiteOf(at) : authSiteFor(AppColors::active());
    if (focused) return FieldBox{s.fieldFillHot, kFieldRadius, s.accentBright, kFieldFocusBorderWidth};
    if (hovered) return FieldBox{s.fieldFillHot, kFieldRadius, s.textMuted, 1};
    return FieldBox{s.fieldFill, kFieldRadius, s.border, 1};
  };
}

// ---- AuthField ------------------------------------------------------------------------------------

AuthField::AuthField(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kFieldMargins);
  column->setSpacing(kFieldLabelGap);
  label_ = new TextView(props_.label);
  column->addWidget(label_);
  QWidget* icon = props_.icon ? new FieldIcon(props_.icon) : nullptr;
  // The submitted text is ignored, because the owner reads it from the controller it passed in.
  // props_ is used from here on, as the constructor's argument has been moved from.
  auto submit = [this](const QString&) {
    if (props_.onSubmit) props_.onSubmit();
  };
  if (props_.password) {
    box_ = new PremiumPasswordBox({.controller = props_.controller,
                                   .placeholder = props_.placeholder,
                                   .prefix = icon,
                                   .onSubmitted = submit,
                                   .decoration = authFieldDecoration(this)});
  } else {
    box_ = new PremiumTextBox({.controller = props_.controller,
                               .placeholder = props_.placeholder,
                               .prefix = icon,
                               .keyboardType = KeyboardType::text,
                               .onSubmitted = submit,
                               .maxLines = 1,
                               .padding = kFieldPadding,
                               .placeholderColor = authSiteOf(parent).faintInk,
                               .decoration = authFieldDecoration(this)});
  }
  column->addWidget(box_);
  // The halo is painted by this widget but depends on the focus of the editor inside it, so the
  // editor's events are watched to know when to repaint.
  if (QWidget* e = editor()) e->installEventFilter(this);
  restyle();
}

// The two box types share only the FieldFrame base here, so the editor is found by trying each
// type in turn. Callers check for null, which comes back when neither cast fits.
QWidget* AuthField::editor() const {
  if (auto* pw = dynamic_cast<PremiumPasswordBox*>(box_)) return pw->editor();
  if (auto* tb = dynamic_cast<PremiumTextBox*>(box_)) return tb->editor();
  return nullptr;
}

// The label and the editor hold their colours, so these are set again. The palette is copied and
// changed in two roles only, which leaves the editor's others as they were. The frame and the halo
// need just a repaint.
void AuthField::restyle() {
  const AuthSite& s = authSiteOf(this);
  label_->setStyle(s.label());
  if (QWidget* e = editor()) {
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, s.ink);
    pal.setColor(QPalette::PlaceholderText, s.faintInk);
    e->setPalette(pal);
  }
  box_->update();
  update();
}

// Both directions matter: gaining focus draws the halo and losing it wipes it. The event is only
// observed, then handed to the base class.
bool AuthField::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) update();
  return QWidget::eventFilter(o, e);
}

void AuthField::paintEvent(QPaintEvent*) {
  if (!box_->fieldFocused()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = authSiteOf(this).accent;
  const QRectF box = QRectF(box_->geometry());
  // Rings go from the outermost inwards and gain strength towards the box: with three rings, i = 3
  // gets one opacity step and i = 1 gets three. The half pixel puts each one-pixel stroke on whole
  // pixels, ring 1 directly outside the box, and the radius grows with i to keep the corners
  // concentric. The rings lie outside the box, so they show only where the layout margins leave
  // room.
  for (int i = kHaloRings; i >= 1; --i) {
    p.setPen(QPen(withOpacity(accent, kHaloOpacityStep * (kHaloRings + 1 - i)), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), kFieldRadius + i, kFieldRadius + i);
  }
}

// ---- PillButton -----------------------------------------------------------------------------------

PillButton::PillButton(Props props, QWidget* parent) : Pressable(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  hoverTween().setDuration(kPillHoverMs);
  pressTween().setDuration(kPillPressMs);
  rebuild(std::move(props));
}

// Replaces all the properties at once, so a caller must pass every value it wants kept. The
// constructor comes through here too, which keeps the accessible name, the spinner and the press
// action in step with props_ from the start.
void PillButton::rebuild(Props props) {
  props_ = std::move(props);
  setAccessibleName(props_.label);
  spin_.setSpinning(props_.loading);
  setOnPressed(props_.onPressed);
  update();
}

void PillButton::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  if (!enabled) p.setOpacity(kPillDisabledOpacity);
  // A disabled pill ignores both tweens, so one switched off in mid-hover or mid-press is drawn at
  // rest and at full size.
  const double h = enabled ? hoverTween().value() : 0;
  const double scale = 1.0 - kPillPressShrink * (enabled ? pressTween().value() : 0);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Shrinks the box about its own centre: at a scale of 0.9, a width of 200 becomes 180, with 10
  // taken from each side. The radius is computed afterwards so that the ends stay half circles.
  r = QRectF(r.center().x() - r.width() * scale / 2, r.center().y() - r.height() * scale / 2, r.width() * scale,
             r.height() * scale);
  const double radius = r.height() / 2;
  QColor content;
  if (props_.primary) {
    paintBox(p, r, radius, mixColor(s.accent, s.accentBright, h), Qt::transparent, 0);
    content = s.onAccent;
  } else {
    paintBox(p, r, radius, mixColor(s.fieldFill, s.fieldFillHot, h), mixColor(s.border, s.textMuted, h), 1);
    content = s.ink;
  }
  // The spinner takes the icon's slot and the label is centred in the whole pill, so the text does
  // not move when loading starts or ends.
  const QRectF lead(r.left() + kPillIconLeft, r.center().y() - kPillIconSize / 2, kPillIconSize, kPillIconSize);
  if (props_.loading)
    paintSpinner(p, lead, kPillSpinnerStroke, content, spin_.phase());
  else if (props_.icon)
    props_.icon(p, lead, content);
  p.setFont(kPillLabel.font());
  p.setPen(content);
  p.drawText(r, Qt::AlignCenter, props_.label);
}

// ---- TextLink -------------------------------------------------------------------------------------

TextLink::TextLink(QString leadIn, QString actionText, std::function<void()> action, bool subtle, QWidget* parent)
    : QWidget(parent),
      leadIn_(std::move(leadIn)),
      actionText_(std::move(actionText)),
      action_(std::move(action)),
      subtle_(subtle) {
  setAccessibleRole(this, QAccessible::Link);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(leadIn_ + actionText_);
}

// The repaint is needed because the hover look depends on whether there is an action.
void TextLink::setAction(std::function<void()> action) {
  action_ = std::move(action);
  update();
}

// The action is copied before the call because it may replace action_ while it runs: the reset
// link's action leads to a render() that sets a new one on this same link.
void TextLink::click() {
  // The action may delete this link: nothing of it is touched after the call.
  if (auto a = action_) a();
}

namespace {
QFont leadFont() { return kLinkLead.font(); }
QFont actionFont(bool subtle) { return (subtle ? kLinkAction.withWeight(kLinkSubtleWeight) : kLinkAction).font(); }
}  // namespace

// The two parts are measured in their own fonts, as they are painted, and the sum is rounded up so
// that a fraction of a pixel does not cut the last letter: 120.3 counts as 121 before padding.
QSize TextLink::sizeHint() const {
  const double w = QFontMetricsF(leadFont()).horizontalAdvance(leadIn_) +
                   QFontMetricsF(actionFont(subtle_)).horizontalAdvance(actionText_);
  return {int(std::ceil(w)) + kLinkPadW, int(std::ceil(QFontMetricsF(leadFont()).height())) + kLinkPadH};
}

void TextLink::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetricsF lead(leadFont());
  // Both parts stand on one baseline, taken from the lead-in's font, so a different weight in the
  // action does not shift it. The action starts where the lead-in's advance ends.
  const double base = lead.ascent() + kLinkBaseline;
  p.setFont(leadFont());
  p.setPen(s.faintInk);
  p.drawText(QPointF(0, base), leadIn_);
  const double x = lead.horizontalAdvance(leadIn_);
  p.setFont(actionFont(subtle_));
  // A link without an action does not light up under the pointer.
  const bool hot = hovered_ && action_;
  if (subtle_) {
    p.setPen(hot ? s.softInk : s.faintInk);
    p.drawText(QPointF(x, base), actionText_);
    return;
  }
  p.setPen(s.ink);
  p.drawText(QPointF(x, base), actionText_);
  // The subtle style has already returned, so the plain action font is the one just drawn with,
  // and the underline matches the text's width.
  const double w = QFontMetricsF(actionFont(false)).horizontalAdvance(actionText_);
  p.setPen(QPen(hot ? s.accentBright : s.textMuted, 1));
  p.drawLine(QPointF(x, base + kLinkUnderline), QPointF(x + w, base + kLinkUnderline));
}

void TextLink::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void TextLink::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}
// Letting go outside the link cancels the click. The call comes last because the action may delete
// this widget.
void TextLink::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

// ---- SignUpStepBar --------------------------------------------------------------------------------------

SignUpStepBar::SignUpStepBar(int step, QWidget* parent) : QWidget(parent), step_(step), second_(this, kStepMs) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumHeight(kStepBarHeight);
  // Jumps to the starting state, so a bar created at the second step does not animate in.
  second_.jumpTo(step >= 1 ? 1 : 0);
}

// The form calls this on every render, so an unchanged step returns early and leaves a running
// animation alone.
void SignUpStepBar::setStep(int step) {
  if (step == step_) return;
  step_ = step;
  second_.animateTo(step >= 1 ? 1 : 0);
  update();
}

// Steps count from zero inside and from one on screen: step 0 reads "STEP 1 OF 2".
QString SignUpStepBar::caption() const { return QStringLiteral("STEP %1 OF 2").arg(step_ + 1); }

void SignUpStepBar::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TextStyle mono = s.mono();
  QFont f = mono.font();
  const double capW = QFontMetricsF(f).horizontalAdvance(caption()) + kStepCaptionPad;
  const double gap = kStepGap;
  // The caption's space and both gaps come off first and the rest is halved: a width of 300 with
  // 80 for the caption and gaps of 12 and 8 leaves 100 for each segment.
  const double segW = (width() - capW - kStepCaptionGap - gap) / 2;
  const double y = height() / 2.0 - kStepHeight / 2;
  paintBox(p, QRectF(0, y, segW, kStepHeight), kStepRadius, s.accent, Qt::transparent, 0);
  paintBox(p, QRectF(segW + gap, y, segW, kStepHeight), kStepRadius, mixColor(s.border, s.accent, second_.value()),
           Qt::transparent, 0);
  p.setFont(f);
  p.setPen(mono.color);
  p.drawText(QRectF(width() - capW, 0, capW, height()), Qt::AlignRight | Qt::AlignVCenter, caption());
}

// ---- OrDivider ------------------------------------------------------------------------------------

OrDivider::OrDivider(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kDividerHeight);
}

void OrDivider::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QPainter p(this);
  const QFont f = s.caption().font();
  p.setFont(f);
  const double w = QFontMetricsF(f).horizontalAdvance(QStringLiteral("or")) + kDividerLabelPad;
  const double mid = width() / 2.0, y = height() / 2.0;
  // The faded end is the border colour with zero alpha, so only the strength changes along a rule.
  // At a width of 300 with 40 for the label, the left rule covers 0 to 130 and the right one 170
  // to 300.
  QColor clear = s.border;
  clear.setAlpha(0);
  QLinearGradient left(0, 0, mid - w / 2, 0);
  left.setColorAt(0, clear);
  left.setColorAt(1, s.border);
  p.fillRect(QRectF(0, y, mid - w / 2, 1), left);
  QLinearGradient right(mid + w / 2, 0, width(), 0);
  right.setColorAt(0, s.border);
  right.setColorAt(1, clear);
  p.fillRect(QRectF(mid + w / 2, y, width() - mid - w / 2, 1), right);
  p.setPen(s.faintInk);
  p.drawText(QRectF(mid - w / 2, 0, w, height()), Qt::AlignCenter, QStringLiteral("or"));
}

// ---- AuthMessageBox -------------------------------------------------------------------------------

AuthMessageBox::AuthMessageBox(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMessagePadding);
  text_ = new TextView;
  layout->addWidget(text_);
  hide();
}

// Visibility follows whether there is a message, not its length, so an empty string would still
// show the box. The error flag is stored before restyle(), which picks the text colour from it.
// The geometry is announced last, since the height depends on the new text.
void AuthMessageBox::setMessage(const std::optional<QString>& message, bool error) {
  error_ = error;
  message_ = message;
  text_->setText(message.value_or(QString()));
  restyle();
  setVisible(message.has_value());
  updateGeometry();
}

// The text is measured at the width left inside the padding: 300 with 12 on each side gives 276.
// The lower bound of 1 keeps a box narrower than its padding from asking for a zero or negative
// width.
int AuthMessageBox::heightForWidth(int w) const {
  const int padW = kMessagePadding.left() + kMessagePadding.right();
  const int padH = kMessagePadding.top() + kMessagePadding.bottom();
  return text_->heightForWidth(std::max(1, w - padW)) + padH;
}

void AuthMessageBox::restyle() {
  const AuthSite& s = authSiteOf(this);
  text_->setStyle(kMessage.withColor(error_ ? s.danger : s.ink));
  update();
}

void AuthMessageBox::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  const QColor c = error_ ? s.danger : s.ink;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kMessageRadius, withOpacity(c, kMessageFillOpacity),
           withOpacity(c, kMessageBorderOpacity), 1);
}
