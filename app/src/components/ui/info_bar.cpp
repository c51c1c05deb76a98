/*
 * Lays out and paints a message bar, and manages the transient bar of each window. rebuild()
 * stores the props, pushes the texts into two child views and places the children; painting,
 * measuring and hit testing then read the same props_. heightForWidth() repeats the horizontal
 * arithmetic of layoutChildren(), so the two have to change together. The transient bar is found
 * by its object name among the window's direct children, is kept in place by an event filter on
 * the window, and is deleted by its timer, its close handler or the next bar, whichever comes
 * first.
 */
#include "components/ui/info_bar.h"

#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {
const InfoBarStyle& look() { return kit_style::infoBar(); }
// Copied once at static initialisation: a later change in the style would show through look() but
// not in these metrics.
const int kPadX = look().padX;
const int kPadY = look().padY;
const int kIcon = look().iconSize;
const int kGap = look().gap;
const int kClose = look().closeSize;
const int kLineGap = look().lineGap;
const int kMinText = look().minTextWidth;
const char* const kTransientName = "vantrelleTransientInfoBar";
}  // namespace

InfoBar::InfoBar(InfoBarProps props, QWidget* parent) : QWidget(parent) {
  title_ = new TextView({}, look().title, this);
  message_ = new TextView({}, look().message, this);
  // Both views must exist by now, since rebuild() dereferences them. props_ is still default here,
  // so there are no earlier actions to delete.
  rebuild(std::move(props));
}

const AppPalette& InfoBar::pal() const { return paletteOr(props_.palette); }

void InfoBar::rebuild(InfoBarProps props) {
  // The bar owns its action widgets, and those missing from the new list are dropped before props_
  // is overwritten. Going from {A, B} to {B, C} deletes A, keeps B and adopts C. deleteLater()
  // allows an action's own signal handler to call rebuild().
  for (QWidget* old : props_.actions) {
    if (std::find(props.actions.begin(), props.actions.end(), old) == props.actions.end()) old->deleteLater();
  }
  props_ = std::move(props);
  const AppPalette& p = pal();
  // The style names its inks as pointers to palette members, so the same style works with a given
  // palette or the active one.
  title_->setStyle(look().title.withColor(p.*look().titleInk));
  title_->setText(props_.title);
  title_->setVisible(!props_.title.isEmpty());
  message_->setStyle(look().message.withColor(p.*look().messageInk));
  message_->setText(props_.message);
  message_->setVisible(!props_.message.isEmpty());
  for (QWidget* a : props_.actions) {
    a->setParent(this);
    // setParent() hides a widget, even one that was visible before, so each action has to be shown
    // again.
    a->show();
  }
  updateGeometry();
  // Called directly because new props at an unchanged size bring no resize event.
  layoutChildren();
  update();
}

char32_t InfoBar::iconFor(InfoBarSeverity severity) {
  switch (severity) {
    case InfoBarSeverity::info:
      return Icons::info;
    case InfoBarSeverity::warning:
      return Icons::warning;
    case InfoBarSeverity::error:
      return Icons::errorBadge;
    case InfoBarSeverity::success:
      return Icons::completedSolid;
  }
  return Icons::info;
}

QColor InfoBar::severityColor() const {
  const AppPalette& p = pal();
  switch (props_.severity) {
    case InfoBarSeverity::info:
      return p.accent;
    case InfoBarSeverity::warning:
      return p.gold;
    case InfoBarSeverity::error:
      return p.danger;
    case InfoBarSeverity::success:
      return p.success;
  }
  return p.accent;
}

namespace {
int actionsWidth(const std::vector<QWidget*>& actions) {
  int w = 0;
  // Each action brings one gap, matching the gap layoutChildren() takes off after placing it.
  for (QWidget* a : actions) w += a->sizeHint().width() + kGap;
  return w;
}
}  // namespace

int InfoBar::heightForWidth(int width) const {
  // Subtracts the same parts as layoutChildren(), so the height reported here suits the width at
  // which the text will wrap there.
  int textW = width - 2 * kPadX - kIcon - kGap - actionsWidth(props_.actions) - (props_.onClose ? kClose + kGap : 0);
  textW = std::max(textW, kMinText);
  int h = 0;
  if (!props_.title.isEmpty()) h += title_->heightForWidth(textW);
  // The line gap counts only between two texts, not above a message that stands alone.
  if (!props_.message.isEmpty()) h += (h ? kLineGap : 0) + message_->heightForWidth(textW);
  int actionsH = 0;
  for (QWidget* a : props_.actions) actionsH = std::max(actionsH, a->sizeHint().height());
  return std::max({h, kIcon, actionsH, props_.onClose ? kClose : 0}) + 2 * kPadY;
}

QSize InfoBar::sizeHint() const { return {look().transientWidth, heightForWidth(look().transientWidth)}; }

// Used for both painting and hit testing, so the clickable square is the drawn one.
QRectF InfoBar::closeRect() const {
  return QRectF(width() - kPadX - kClose, (height() - kClose) / 2.0, kClose, kClose);
}

void InfoBar::layoutChildren() {
  int right = width() - kPadX - (props_.onClose ? kClose + kGap : 0);
  // Placed from the right edge inwards, so the last action comes first and the list still reads
  // left to right. With right at 400, a gap of 8 and widths 60 and 40, the second action starts at
  // 360, the first at 292, and the text may run to 284.
  for (auto it = props_.actions.rbegin(); it != props_.actions.rend(); ++it) {
    QSize s = (*it)->sizeHint();
    right -= s.width();
    (*it)->setGeometry(right, (height() - s.height()) / 2, s.width(), s.height());
    right -= kGap;
  }
  int left = kPadX + kIcon + kGap;
  int textW = std::max(right - left, kMinText);
  int th = props_.title.isEmpty() ? 0 : title_->heightForWidth(textW);
  int mh = props_.message.isEmpty() ? 0 : message_->heightForWidth(textW);
  int total = th + mh + (th && mh ? kLineGap : 0);
  // Title and message are centred as one block; an absent text has height 0 and adds no gap.
  int y = (height() - total) / 2;
  title_->setGeometry(left, y, textW, th);
  message_->setGeometry(left, y + th + (th ? kLineGap : 0), textW, mh);
}

void InfoBar::resizeEvent(QResizeEvent*) { layoutChildren(); }

void InfoBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pa = pal();
  QColor tint = severityColor();
  QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const InfoBarStyle& s = look();
  paintBox(p, box, s.radius, mixColor(pa.*s.fill, tint, s.tintMix), withOpacity(tint, s.tintBorderOpacity),
           s.borderWidth);
  QRectF icon(kPadX, (height() - kIcon) / 2.0, kIcon, kIcon);
  paintIcon(p, iconFor(props_.severity), icon, kIcon, tint);
  if (props_.onClose) paintIcon(p, Icons::cancel, closeRect(), s.closeIconSize, pa.*s.closeIcon);
}

void InfoBar::mousePressEvent(QMouseEvent* e) {
  if (props_.onClose && closeRect().contains(e->position())) {
    // The handler runs from a copy because it may rebuild or delete the bar, which would destroy
    // the function in props_ during its own call. No member is touched afterwards.
    auto close = props_.onClose;
    close();
    return;
  }
  QWidget::mousePressEvent(e);
}

namespace {
// Keeps the transient bar at the bottom centre of its window as the window resizes.
class TransientPlacer : public QObject {
 public:
  // As a child of the bar the placer dies with it, which also ends the filtering. The bar must
  // already have its parent.
  TransientPlacer(InfoBar* bar) : QObject(bar), bar_(bar) { bar->parentWidget()->installEventFilter(this); }
  void place() {
    QWidget* host = bar_->parentWidget();
    int w = std::min(look().transientWidth, host->width() - look().transientSideRoom);
    int h = bar_->heightForWidth(w);
    bar_->setGeometry((host->width() - w) / 2, host->height() - h - look().transientBottom, w, h);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) place();
    // The resize is only observed; returning false lets the window handle it as usual.
    return false;
  }

 private:
  InfoBar* bar_;
};
}  // namespace

InfoBar* currentInfoBar(QWidget* context) {
  if (!context) return nullptr;
  QWidget* host = context->window();
  return host->findChild<InfoBar*>(kTransientName, Qt::FindDirectChildrenOnly);
}

InfoBar* showInfoBar(QWidget* context, InfoBarSeverity severity, const QString& title, const QString& message, int ms) {
  if (!context) return nullptr;
  QWidget* host = context->window();
  if (InfoBar* old = currentInfoBar(context)) {
    // deleteLater() leaves the old bar among the window's children until the event loop runs.
    // Clearing its name stops currentInfoBar() from finding it, and hiding it takes it off the
    // screen at once.
    old->setObjectName({});
    old->hide();
    old->deleteLater();
  }
  auto* bar = new InfoBar({}, host);
  bar->setObjectName(kTransientName);
  // The bar is made empty first because its close handler needs a pointer to it. The guard turns
  // null if the bar is destroyed before the handler runs.
  QPointer<InfoBar> guard(bar);
  bar->rebuild(InfoBarProps{severity, title, message, {}, [guard] {
                              if (guard) guard->deleteLater();
                            }});
  auto* placer = new TransientPlacer(bar);
  // Placed before it is shown, so it does not appear at a default position first.
  placer->place();
  bar->show();
  bar->raise();
  // With the bar as context object, the pending call is dropped if the bar is destroyed earlier.
  QTimer::singleShot(ms, bar, [bar] { bar->deleteLater(); });
  return bar;
}
