/*
 * Builds dialog cards, shows them over the current page with a backdrop and an animated entry and
 * exit, and offers a notice and a delete question on top of that. A builder creates the card
 * inside the DialogRoute constructor; the route then places it in a scroll area, and its buttons
 * end the dialog by popping the route, which completes the awaiting task. Transition progress t_
 * drives the card's effect, the backdrop and the shadow together, so they stay in step. A change
 * in the card's height runs through a second animation, which calls layoutContent again for each
 * new height.
 */
#include "components/ui/kit_scroll_bar.h"
#include "components/ui/app_dialog.h"

#include "components/ui/dialog_close_button.h"
#include "components/ui/kit_paint.h"
#include "components/ui/kit_style.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

// --- AppDialog ----------------------------------------------------------------------------------

namespace {
const AppDialogStyle& look() { return kit_style::appDialog(); }
}  // namespace

// Builds the fixed part of the card once: header, gap and message are the first three items of the
// column, and rebuild counts on that number. The texts and the close handler come from the rebuild
// call at the end, which needs these views to exist.
AppDialog::AppDialog(AppDialogProps props, QWidget* parent) : DialogCard(parent) {
  const AppDialogStyle& s = look();
  column_ = new QVBoxLayout(this);
  // The right margin is smaller by closeReach so that the close button can extend into it. The
  // rows below the header add closeReach back: with padR 24 and closeReach 8 the column leaves 16,
  // and the message row adds the other 8.
  column_->setContentsMargins(s.padL, s.padT, s.padR - s.closeReach, s.padB);
  column_->setSpacing(0);
  title_ = new TextView({}, {}, this);
  message_ = new TextView({}, {}, this);
  close_ = new DialogCloseButton({}, nullptr, this);
  auto* header = new QHBoxLayout();
  header->setSpacing(s.headerGap);
  auto* titleBox = new QVBoxLayout();
  titleBox->setContentsMargins(0, s.titleDrop, 0, 0);
  titleBox->addWidget(title_);
  header->addLayout(titleBox, 1);
  header->addWidget(close_, 0, Qt::AlignTop);
  column_->addLayout(header);
  column_->addSpacing(s.messageGap);
  auto* messageBox = new QHBoxLayout();
  messageBox->setContentsMargins(0, 0, s.closeReach, 0);
  messageBox->addWidget(message_);
  column_->addLayout(messageBox);
  rebuild(std::move(props));
}

const AppPalette& AppDialog::pal() const { return paletteOr(props_.palette); }

QColor AppDialog::shadowColor() const { return kit_style::dialogShadow(pal()); }
// DialogRoute::paintEvent asks this to decide whether it can skip painting behind the card.
bool AppDialog::opaqueBox() const { return pal().surfaceHigh.alpha() == 255; }

bool AppDialog::hasActionsRow() const { return actionsRow_ != nullptr; }

// Compares the old and new properties, takes everything after the message out of the column and
// builds it again. The old props_ must stay in place until the dropped views have been found, so
// the new ones are stored only after that.
void AppDialog::rebuild(AppDialogProps props) {
  // Views the owner no longer passes go; the ones it passes again stay as they are.
  QSet<QWidget*> kept;
  if (props.body) kept << props.body;
  if (props.footer) kept << props.footer;
  for (QWidget* a : props.actions) kept << a;
  auto drop = [&](QWidget* w) {
    // deleteLater, because a rebuild may be started by a press on the very button that is being
    // dropped.
    if (w && !kept.contains(w)) w->deleteLater();
  };
  drop(props_.body);
  drop(props_.footer);
  for (QWidget* a : props_.actions) drop(a);
  // Take the old body and actions rows out of the column (everything after the message).
  while (column_->count() > 3) {
    // The index stays 3, since each removal moves the following items up by one.
    QLayoutItem* item = column_->takeAt(3);
    if (item->widget() == actionsRow_) {
      // Views that are passed again must leave the old row before it goes, or they would be
      // deleted along with it as its children.
      for (QWidget* w : kept)
        if (w->parentWidget() == actionsRow_) w->setParent(this);
      actionsRow_->deleteLater();
      actionsRow_ = nullptr;
    }
    // takeAt hands over the layout item. Deleting it removes the spacer or nested layout, but not
    // the widgets, which belong to their parent widget.
    delete item;
  }
  props_ = std::move(props);
  const AppPalette& p = pal();
  const AppDialogStyle& s = look();
  title_->setText(props_.title);
  // The style names its colours as members of the palette, so the same style works with whichever
  // palette the dialog was given.
  title_->setStyle(s.title.withColor(p.*s.titleInk));
  message_->setText(props_.message);
  message_->setStyle(s.message.withColor(p.*s.messageInk));
  close_->rebuild(props_.onClose, props_.palette);

  if (props_.body) {
    column_->addSpacing(s.bodyGap);
    auto* bodyBox = new QHBoxLayout();
    bodyBox->setContentsMargins(0, 0, s.closeReach, 0);
    props_.body->setParent(this);
    bodyBox->addWidget(props_.body);
    column_->addLayout(bodyBox);
    // setParent hides a widget whose parent changes, so body, footer and actions are each shown
    // again after being placed.
    props_.body->show();
  }
  if (!props_.actions.empty()) {
    column_->addSpacing(s.actionsGap);
    actionsRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(actionsRow_);
    row->setContentsMargins(0, 0, s.closeReach, 0);
    row->setSpacing(0);
    if (props_.footer) {
      props_.footer->setParent(actionsRow_);
      // The footer takes all spare width and so pushes the actions to the right; without a footer
      // the stretch does the same.
      row->addWidget(props_.footer, 1, Qt::AlignVCenter);
      props_.footer->show();
    } else {
      row->addStretch(1);
    }
    for (QWidget* a : props_.actions) {
      row->addSpacing(s.actionGap);
      a->setParent(actionsRow_);
      row->addWidget(a, 0, Qt::AlignVCenter);
      a->show();
    }
    column_->addWidget(actionsRow_);
    actionsRow_->show();
  } else if (props_.footer) {
    // Without actions there is no actions row, so the footer is not shown.
    props_.footer->hide();
  }
  // Focus follows reading order: close button, body, then the actions.
  QWidget* last = close_;
  // Links each view after the previous one, skipping null: with a body and two buttons the order
  // is close, body, first button, second button. Tab order works only between widgets of one
  // window, so this comes after they have been given their parents.
  auto chain = [&](QWidget* w) {
    if (!w) return;
    QWidget::setTabOrder(last, w);
    last = w;
  };
  chain(props_.body);
  for (QWidget* a : props_.actions) chain(a);
  updateGeometry();
  update();
}

void AppDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintBox(p, boxRect(), cardRadius(), pal().*look().fill, pal().*look().border, look().borderWidth);
}

// --- DialogRoute --------------------------------------------------------------------------------

// Draws the card faded, scaled about its centre and slid into place while the route's transition runs.
class CardTransitionEffect : public QGraphicsEffect {
 public:
  // Progress starts at 0, so the card is fully transparent until the transition sends its first
  // value and does not flash up beforehand.
  explicit CardTransitionEffect(QObject* parent) : QGraphicsEffect(parent) {}
  void setEntrance(double fromScale, double slide) {
    fromScale_ = fromScale;
    slide_ = slide;
  }
  void setProgress(double t) {
    t_ = t;
    update();
  }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    // The picture is taken in the card's logical coordinates, and `offset` says where its top left
    // corner belongs.
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    // The size is divided by the pixel ratio: a picture 840 pixels wide at ratio 2 counts as 420
    // here, which keeps the centre right on high-density screens.
    const QRectF src(offset, pm.deviceIndependentSize());
    painter->save();
    painter->setOpacity(painter->opacity() * t_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // `true` combines this with the painter's own transform; replacing that one would lose the
    // card's position in the window.
    painter->setTransform(DialogRoute::entranceTransform(src.center(), t_, fromScale_, slide_), true);
    painter->drawPixmap(offset, pm);
    painter->restore();
  }

 private:
  double fromScale_ = look().entranceScale, slide_ = 0;
  double t_ = 0;
};

// Scales about the centre and adds the part of the slide still to go; points pass through the last
// call first. With centre (200, 100), t 0.5, fromScale 0.97 and slide 20 the scale is 0.985, the
// centre lands on (200, 110) and the point (0, 0) on (3, 11.5). At t 1 the result is the identity.
QTransform DialogRoute::entranceTransform(QPointF centre, double t, double fromScale, double slide) {
  const double s = fromScale + (1 - fromScale) * t;
  QTransform m;
  m.translate(centre.x(), centre.y() + (1 - t) * slide);
  m.scale(s, s);
  m.translate(-centre.x(), -centre.y());
  return m;
}

DialogRoute::DialogRoute(const Builder& builder, bool dismissible) : Route(Kind::overlay), dismissible_(dismissible) {
  setAttribute(Qt::WA_NoSystemBackground);
  scroll_ = new QScrollArea(this);
  useKitScrollBars(scroll_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // layoutContent sizes the holder itself, which a resizable scroll area would override.
  scroll_->setWidgetResizable(false);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  holder_ = new QWidget();
  holder_->setAutoFillBackground(false);
  scroll_->setWidget(holder_);
  holder_->setAutoFillBackground(false);  // setWidget turns it on; the backdrop must show through
  // The viewport and the holder lie over the route and receive the presses beside the card, so the
  // route has to watch them to notice a tap on the backdrop.
  scroll_->viewport()->installEventFilter(this);
  holder_->installEventFilter(this);
  // The route paints the shadow itself at the card's position, so it must repaint when scrolling
  // moves the card.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
  setContent(scroll_);
  // The builder runs while the route is still being constructed, so it should only keep the route
  // for later use, as the ready-made builders do. A missing builder or card leaves just the
  // backdrop.
  card_ = builder ? builder(*this) : nullptr;
  if (card_) {
    card_->setParent(holder_);
    card_->installEventFilter(this);
    card_->show();
    effect_ = new CardTransitionEffect(card_);
    card_->setGraphicsEffect(effect_);
  }
}

// The resting place of the card, without the scale and slide of a running transition; empty when
// there is no card.
QRect DialogRoute::cardRect() const {
  if (!card_) return {};
  return QRect(card_->mapTo(const_cast<DialogRoute*>(this), QPoint(0, 0)), card_->size());
}

// Finds the card's width and height, starts a height animation if the height has changed, then
// sizes the holder and places the card. It also runs for each step of that animation.
void DialogRoute::layoutContent() {
  if (!scroll_) return;
  scroll_->setGeometry(rect());
  if (!card_) return;
  const int w = width(), h = height();
  const int margin = look().routeMargin;
  auto* dc = qobject_cast<DialogCard*>(card_.data());
  // The builder may return a widget that wraps the DialogCard, so the card is also looked for
  // among its children.
  if (!dc) dc = card_->findChild<DialogCard*>();
  const int maxW = dc ? int(dc->maxCardWidth()) : card_->sizeHint().width();
  // Leaves the margin on both sides and never goes below 0: with a maximum of 420 and a margin of
  // 24, a route 400 wide gives 352, and one 40 wide gives 0.
  const int cw = std::max(0, std::min(maxW, w - 2 * margin));
  const int ch = card_->hasHeightForWidth() ? card_->heightForWidth(cw) : card_->sizeHint().height();
  // Only a new target height gets in here, so the calls made by the animation's own steps do not
  // start it again.
  if (ch != cardHeight_) {
    // The first layout, the entry and a hidden route take the new height at once; only a resting,
    // visible dialog animates.
    const bool animate = dc && t_ >= 1 && cardHeight_ >= 0 && isVisible();
    // A running animation continues from what is on screen: going from 200 to 300 and interrupted
    // at 260 by a new height of 320, it starts again at 260.
    const int from = shownHeight_ >= 0 ? shownHeight_ : cardHeight_;
    cardHeight_ = ch;
    if (animate) {
      if (!sizeAnim_) {
        sizeAnim_ = new QVariantAnimation(this);
        sizeAnim_->setEasingCurve(QEasingCurve::OutCubic);
        sizeAnim_->setDuration(look().resizeMs);
        connect(sizeAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
          shownHeight_ = v.toInt();
          layoutContent();
        });
        connect(sizeAnim_, &QVariantAnimation::finished, this, [this] {
          // -1 means that no height animation is running, so the card goes back to its full
          // content height.
          shownHeight_ = -1;
          layoutContent();
        });
      }
      sizeAnim_->stop();
      sizeAnim_->setStartValue(from);
      sizeAnim_->setEndValue(ch);
      // Set before the start, so that the rest of this call already lays out with the old height
      // and the box does not jump.
      shownHeight_ = from;
      sizeAnim_->start();
    } else {
      shownHeight_ = -1;
    }
  }
  // While the size animates, the box shows `shown` of the card; the content is laid out at its
  // own height and anchored at the top.
  const int shown = shownHeight_ >= 0 ? shownHeight_ : ch;
  const int contentH = shown + 2 * margin;
  // With a card 500 high and a margin of 24 the content needs 548. A route 600 high centres the
  // card at y 50; one 400 high scrolls, with the card at y 24.
  const bool scrolls = contentH > h;
  // When the content scrolls, the card is centred in the viewport, which can be narrower than the
  // route by the width of a scroll bar.
  const int viewW = scroll_->viewport()->width() > 0 && scrolls ? scroll_->viewport()->width() : w;
  holder_->resize(viewW, std::max(h, contentH));
  const int x = (viewW - cw) / 2;
  const int y = scrolls ? margin : (h - shown) / 2;
  // The larger of the two heights: while shrinking, the card must still have room for the taller
  // box on show; while growing, its content already has its final height.
  card_->setGeometry(x, y, cw, std::max(ch, shown));
  if (dc) dc->setVisibleHeight(shownHeight_ >= 0 ? shown : -1);
  update();
}

void DialogRoute::didPush() {
  // The card needs its place before the transition starts, because the shadow's transform is
  // worked out from cardRect.
  layoutContent();
  animateTo(1, {});
}

void DialogRoute::playExit(std::function<void()> done) { animateTo(0, std::move(done)); }

// Runs the transition from the current t_ to `target` and then calls `done`. A call during a
// running transition turns it round from where it is; the stopped one does not emit finished, so
// its `done` is not called.
void DialogRoute::animateTo(double target, std::function<void()> done) {
  if (anim_) anim_->stop();
  // The effect is removed once the card is at rest, so the exit has to create a new one.
  if (effect_ == nullptr && card_) {
    effect_ = new CardTransitionEffect(card_);
    card_->setGraphicsEffect(effect_);
  }
  if (effect_) effect_->setEntrance(fromScale_, slide_);
  if (!anim_) {
    anim_ = new QVariantAnimation(this);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
  }
  // Removes the handlers of the previous run, which would otherwise fire again with their old
  // target and `done`.
  anim_->disconnect(this);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    t_ = v.toDouble();
    if (effect_) effect_->setProgress(t_);
    update();
  });
  connect(anim_, &QVariantAnimation::finished, this, [this, target, done = std::move(done)] {
    t_ = target;
    if (target >= 1 && card_) {
      // At rest the card draws directly: an effect would re-render it on every repaint.
      card_->setGraphicsEffect(nullptr);
      // setGraphicsEffect has just deleted the effect, so the pointer must be cleared. paintEvent
      // also reads it as the sign that the card is at rest.
      effect_ = nullptr;
    }
    update();
    // Comes last because `done` may lead to the route's removal, so no member is touched after it.
    if (done) done();
  });
  // Already at the target, the animation gets no duration but still finishes, so `done` is called
  // all the same.
  anim_->setDuration(t_ == target ? 0 : look().entranceMs);
  anim_->setStartValue(t_);
  anim_->setEndValue(target);
  anim_->start();
}

void DialogRoute::paintEvent(QPaintEvent* e) {
  DialogCard* dc = nullptr;
  if (card_) {
    dc = qobject_cast<DialogCard*>(card_.data());
    if (!dc) dc = card_->findChild<DialogCard*>();
  }
  const QRectF box = dc ? dc->boxRect().translated(dc->mapTo(this, QPoint(0, 0))) : QRectF();
  if (dc && t_ >= 1 && !effect_ && dc->opaqueBox()) {
    // A repaint inside the card's box, clear of its rounded corners, is all covered by the card.
    const QRect inner = box.toAlignedRect();
    const int rad = int(std::ceil(dc->cardRadius()));
    // Two overlapping rectangles form a cross that leaves out the four rounded corners. For a box
    // of 400 by 300 with radius 16 they measure 368 by 298 and 398 by 268; the inset of 1 keeps
    // the box's edge out.
    const QRegion covered = QRegion(inner.adjusted(rad, 1, -rad, -1)) | QRegion(inner.adjusted(1, rad, -1, -rad));
    if (e->region().subtracted(covered).isEmpty()) return;
  }
  QPainter p(this);
  // The backdrop darkens with the transition: at an opacity of 0.6 and t_ 0.5 it is drawn at 0.3.
  p.fillRect(rect(), withOpacity(kit_style::kShadow, barrierOpacity_ * t_));
  if (!dc) return;
  // Drawn through the entry's transform and fade, the shadow's picture is the same in every frame.
  p.setTransform(cardTransform());
  p.setOpacity(t_);
  paintBoxShadow(p, box, dc->cardRadius(), dc->shadowDy(), dc->shadowBlur(), dc->shadowColor());
}

void DialogRoute::barrierTap() {
  // Pops without a value, so the awaiting task gets an empty result, which confirmDestructive
  // turns into false.
  if (dismissible_) pop();
}

void DialogRoute::mousePressEvent(QMouseEvent* e) {
  if (!cardRect().contains(e->position().toPoint())) barrierTap();
  // Accepted even when the dialog stays open, so the press does not travel on to a parent widget.
  e->accept();
}

void DialogRoute::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape is consumed even if the dialog cannot be dismissed.
    e->accept();
    barrierTap();
    return;
  }
  Route::keyPressEvent(e);
}

bool DialogRoute::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::LayoutRequest) {
    // The card's content has asked for a new layout, which may mean a new height; the event then
    // goes on to the card as usual.
    layoutContent();
  } else if ((watched == scroll_->viewport() || watched == holder_) && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint inRoute = static_cast<QWidget*>(watched)->mapTo(this, me->position().toPoint());
    // A press that the card ignored can reach the holder too, so the position decides whether it
    // counts as a tap on the backdrop.
    if (!cardRect().contains(inRoute)) barrierTap();
    return true;
  } else if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
    // layoutContent itself can resize the viewport, so a direct call could re-enter it halfway
    // through. Queued, it runs afterwards with the final size, and is dropped if the route is gone
    // by then.
    QMetaObject::invokeMethod(
        this, [this] { layoutContent(); }, Qt::QueuedConnection);
  }
  return Route::eventFilter(watched, event);
}

// --- Ready-made dialogs -------------------------------------------------------------------------

// The builders are made outside the coroutines: a lambda in a coroutine that captures one of its
// parameters by copy loses a reference under GCC 12, which frees the text early.
namespace {

DialogRoute::Builder noticeBuilder(QString title, QString message, const AppPalette* palette) {
  return [title = std::move(title), message = std::move(message), palette](DialogRoute& route) -> QWidget* {
    // The handlers are stored in the buttons, so they keep a guarded pointer and do nothing once
    // the route is gone.
    QPointer<DialogRoute> r(&route);
    auto close = [r] {
      if (r) r->pop();
    };
    auto* ok = new PremiumButton({.onPressed = close,
                                  .label = QStringLiteral("OK"),
                                  .variant = PremiumButtonVariant::secondary,
                                  .palette = palette});
    // Created without a parent; the route's constructor places it in its holder, which then owns
    // it.
    return new AppDialog({.title = title,
                          .message = message,
                          .actions = {ok},
                          .onClose = close,
                          .width = look().width,
                          .palette = palette});
  };
}

DialogRoute::Builder confirmBuilder(QString title, QString message) {
  return [title = std::move(title), message = std::move(message)](DialogRoute& route) -> QWidget* {
    QPointer<DialogRoute> self(&route);
    // Makes a handler that closes the dialog with the given answer; Cancel and the close button
    // both answer false.
    auto answer = [self](bool v) {
      return [self, v] {
        if (self) self->pop(v);
      };
    };
    auto* cancel = new PremiumButton(
        {.onPressed = answer(false), .label = QStringLiteral("Cancel"), .variant = PremiumButtonVariant::secondary});
    auto* del = new PremiumButton(
        {.onPressed = answer(true), .label = QStringLiteral("Delete"), .variant = PremiumButtonVariant::danger});
    return new AppDialog({.title = title,
                          .message = message,
                          .actions = {cancel, del},
                          .onClose = answer(false),
                          .width = look().width});
  };
}

QCoro::Task<void> ignoreResult(QCoro::Task<std::optional<bool>> shown) { co_await std::move(shown); }

QCoro::Task<bool> trueOnly(QCoro::Task<std::optional<bool>> shown) {
  const std::optional<bool> r = co_await std::move(shown);
  // Closing with Escape or the backdrop gives no value, and that counts as false, so nothing is
  // deleted without an explicit press.
  co_return r.value_or(false);
}

}  // namespace

// The palette is passed on as a pointer and used whenever the dialog paints, so it must stay valid
// until the dialog has closed.
QCoro::Task<void> showNoticeDialog(QWidget* context, QString title, QString message, const AppPalette* palette) {
  return ignoreResult(showAppDialog<bool>(context, noticeBuilder(std::move(title), std::move(message), palette)));
}

QCoro::Task<bool> confirmDestructive(QWidget* context, QString title, QString message) {
  return trueOnly(showAppDialog<bool>(context, confirmBuilder(std::move(title), std::move(message))));
}
