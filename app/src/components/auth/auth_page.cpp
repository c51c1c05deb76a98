/*
 * Keeps one view on show in step with the account and the chosen mode. Account changes and the
 * mode toggle both go through followAccount, which compares the wanted key with the switcher's and
 * builds a new view only when they differ. The switcher then fades the newcomer in over a snapshot
 * of the old view. Colours are looked up through the palette scope above the page, so restyle has
 * to run when that palette changes. The outline and backdrop are prepared on show and on resize,
 * ahead of painting.
 */
#include "components/auth/auth_page.h"

#include "auth_state.h"
#include "components/auth/auth_controls.h"
#include "components/auth/auth_form.h"
#include "components/auth/auth_style.h"
#include "components/auth/brand_panel.h"
#include "components/auth/verify_email.h"
#include "components/ui/kit_paint.h"
#include "components/ui/pressable.h"
#include "components/ui/scroll_column.h"
#include "components/window/window_drag_area.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

// The threshold is warning, so reportLayout's info lines appear only when a logging rule turns
// this category on.
Q_LOGGING_CATEGORY(lcSignIn, "vantrelle.signin", QtWarningMsg)

using namespace auth_style;

namespace {

// Sun on a dark palette ("Switch to light theme"), moon on a light one.
class ThemeToggleButton : public Pressable {
 public:
  explicit ThemeToggleButton(QWidget* parent = nullptr) : Pressable(parent) {
    setFixedSize(kToggleSize, kToggleSize);
    setPointingHand(false);
    setOnPressed([] { toggleThemeMode(); });
    refresh();
  }
  // The tooltip is stored text and has to be set again after a palette change; the icon's colours
  // are read at each paint, so a repaint is enough for them.
  void refresh() {
    setToolTip(authSiteOf(this).dark ? QStringLiteral("Switch to light theme")
                                     : QStringLiteral("Switch to dark theme"));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AuthSite& s = authSiteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The tween scales the ink's opacity: at 0.5 the box is filled at 0.03, at 0 it is not drawn.
    if (hoverTween().value() > 0)
      paintBox(p, QRectF(rect()), kToggleRadius, withOpacity(s.ink, kToggleHoverOpacity * hoverTween().value()),
               Qt::transparent, 0);
    const double half = kToggleIconSize / 2;
    const QRectF icon(rect().center().x() - half, rect().center().y() - half, kToggleIconSize, kToggleIconSize);
    if (s.dark)
      auth_icons::sun(p, icon, s.softInk);
    else
      auth_icons::moon(p, icon, s.softInk);
  }
};

}  // namespace

// ---- AuthSwitcher ---------------------------------------------------------------------------------

AuthSwitcher::AuthSwitcher(QWidget* parent) : QWidget(parent), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(kSwitchMs);
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  anim_->setEasingCurve(QEasingCurve::OutCubic);
  // Each eased animation value goes through jumpTo, so a running switch and a direct call take the
  // same path.
  connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { jumpTo(v.toDouble()); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

bool AuthSwitcher::animating() const { return anim_->state() == QAbstractAnimation::Running; }

// Takes over `child`, which must not be null. A call during a running switch ends that switch and
// starts again from the child shown now.
void AuthSwitcher::setChild(QWidget* child, const QString& key, bool animate) {
  anim_->stop();
  if (child_) {
    // The snapshot has to be taken before the old child is hidden. A switcher that is not on
    // screen skips it, as nobody would see the fade.
    if (animate && isVisible()) outgoing_ = child_->grab();
    layout()->removeWidget(child_);
    // Deleted later: the child may be running the action that switched it out.
    child_->hide();
    child_->deleteLater();
  }
  child_ = child;
  key_ = key;
  layout()->addWidget(child);
  // An effect left from an interrupted switch belongs to the old child and dies with it, so the
  // pointer is dropped before jumpTo could use it on the new one.
  effect_ = nullptr;
  if (animate && isVisible()) {
    effect_ = new QGraphicsOpacityEffect(child);
    child->setGraphicsEffect(effect_);
    child->show();
    // Runs the pending layout now; done later, it would put the child back at the top and undo the
    // offset that jumpTo(0) gives it.
    layout()->activate();
    jumpTo(0);
    anim_->start();
  } else {
    outgoing_ = QPixmap();
    child->show();
    jumpTo(1);
  }
}

void AuthSwitcher::jumpTo(double t) {
  t_ = t;
  if (effect_) effect_->setOpacity(t);
  // At the end the snapshot's memory is freed and the effect removed, since a widget with an
  // effect is drawn through an extra pixmap on each repaint.
  if (t >= 1) {
    outgoing_ = QPixmap();
    if (child_ && effect_) child_->setGraphicsEffect(nullptr);  // deletes the effect
    effect_ = nullptr;
  }
  place();
  update();
}

// With a slide of 14 the child sits 14 pixels down at progress 0, 7 at 0.5 and 0 at 1.
void AuthSwitcher::place() {
  // The layout places the child; while it slides in it sits a little lower.
  if (child_) child_->move(0, int((1 - t_) * kSlide));
}

// A parent paints before its children, so the old view's snapshot lies under the incoming child.
// It fades without moving: at progress 0.25 its opacity is 0.75.
void AuthSwitcher::paintEvent(QPaintEvent*) {
  if (outgoing_.isNull() || t_ >= 1) return;
  QPainter p(this);
  p.setOpacity(1 - t_);
  p.drawPixmap(0, 0, outgoing_);
}

// ---- AuthPage -------------------------------------------------------------------------------------

AuthPage::AuthPage(AuthState& state, QWidget* parent) : QWidget(parent), owned_(accountOf(state)), account_(*owned_) {
  build();
}

AuthPage::AuthPage(AuthAccount& account, QWidget* parent) : QWidget(parent), account_(account) { build(); }

// Members are destroyed after this body and the base class deletes child widgets later still, when
// owned_ would already be gone; hence the explicit deletion here.
AuthPage::~AuthPage() {
  // The scope may go first when the whole window is torn down.
  if (scope_) scope_->changes().removeListener(paletteListener_);
  // The views hold the account: they go before the adapter this page owns.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void AuthPage::build() {
  setObjectName(QStringLiteral("AuthPage"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_OpaquePaintEvent, false);

  row_ = new QWidget(this);
  auto* row = new QHBoxLayout(row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  brand_ = new BrandPanel;
  row->addWidget(brand_, 1);
  row->addWidget(new FadingDivider);

  auto* scroll = new ScrollColumn({.margins = kFormMargins});
  scroll_ = scroll;
  scroll_->setObjectName(QStringLiteral("AuthFormScroll"));
  // The backdrop shows through the scrolling area.
  for (QWidget* w : {static_cast<QWidget*>(scroll_), scroll_->viewport(), scroll_->widget()})
    w->setAttribute(Qt::WA_NoSystemBackground);
  QPalette clear = scroll_->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  scroll_->setPalette(clear);
  scroll_->viewport()->setPalette(clear);
  QVBoxLayout* centre = scroll->column();
  centre->addStretch(1);
  switcher_ = new AuthSwitcher;
  switcher_->setFixedWidth(kFormWidth);
  // Centred by stretches, not alignment: an aligned item is given its size hint, not the
  // height its width needs.
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  across->addWidget(switcher_);
  across->addStretch(1);
  centre->addLayout(across);
  centre->addStretch(1);
  row->addWidget(scroll_, 1);

  // The strip and the toggle are children of the page, not of the row's layout, so resizeEvent has
  // to place them and keep them on top.
  drag_ = new WindowDragArea(nullptr, this);
  drag_->setObjectName(QStringLiteral("AuthDragStrip"));
  toggle_ = new ThemeToggleButton(this);

  // The first view appears without animation; later account changes animate. followAccount needs
  // the switcher, so this comes last.
  accountListener_ = engine::ListenerGuard(account_.changes(), [this] { followAccount(true); });
  followAccount(false);
}

// An unverified user outranks the chosen mode but leaves view_ alone, so when that user is gone
// the page returns to the mode it had before.
QString AuthPage::wantedKey() const {
  const std::optional<AccountUser> user = account_.user();
  if (user && !user->emailVerified) return QStringLiteral("verify");
  return view_ == View::signUp ? QStringLiteral("signUp") : QStringLiteral("signIn");
}

// An unchanged key keeps the current widget, and with it the typed text and the sign-up step; only
// the verification view is told to refresh.
void AuthPage::followAccount(bool animate) {
  const QString want = wantedKey();
  if (switcher_->child() && switcher_->key() == want) {
    if (auto* v = verifyView()) v->refreshAccount();
    return;
  }
  QWidget* next = nullptr;
  if (want == QLatin1String("verify")) {
    auto* v = new VerifyEmail(account_);
    v->setOnLayoutChanged([this] { QTimer::singleShot(100, this, [this] { reportLayout(); }); });
    next = v;
  } else {
    auto* f = new AuthForm(account_, view_ == View::signUp, [this] { toggleView(); });
    f->setOnFaceChanged([this] { QTimer::singleShot(100, this, [this] { reportLayout(); }); });
    next = f;
  }
  switcher_->setChild(next, want, animate);
  // Once the face has settled, say where its controls are (for the program's outside tests).
  QTimer::singleShot(animate ? 400 : 100, this, [this] { reportLayout(); });
  // A hidden page sets no focus here; showEvent does that once it appears.
  if (isVisible()) {
    if (auto* f = form()) {
      if (f->signUp())
        f->firstNameField()->editor()->setFocus();
      else
        f->emailField()->editor()->setFocus();
    }
  }
}

// While the verification view is wanted the key stays the same, so this changes only the mode that
// comes after it.
void AuthPage::toggleView() {
  view_ = view_ == View::signIn ? View::signUp : View::signIn;
  followAccount(true);
}

AuthForm* AuthPage::form() const { return qobject_cast<AuthForm*>(switcher_->child()); }
VerifyEmail* AuthPage::verifyView() const { return qobject_cast<VerifyEmail*>(switcher_->child()); }

void AuthPage::restyle() {
  // Remembered so that showEvent can tell whether the palette was replaced since the last restyle.
  palette_ = &PaletteScope::of(this);
  brand_->restyle();
  if (auto* f = form()) f->restyle();
  if (auto* v = verifyView()) v->restyle();
  static_cast<ThemeToggleButton*>(toggle_)->refresh();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
  update();
}

void AuthPage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Looked up on show rather than in the constructor, when the page may not yet have its place
  // under a scope.
  if (!scope_) {
    if ((scope_ = PaletteScope::find(this))) paletteListener_ = scope_->changes().addListener([this] { restyle(); });
  }
  // palette_ starts null, so the first show always restyles; later shows do so only if the palette
  // differs.
  if (palette_ != &PaletteScope::of(this)) restyle();
  if (auto* f = form()) (f->signUp() ? f->firstNameField() : f->emailField())->editor()->setFocus();
  prepareFrames();
}

void AuthPage::resizeEvent(QResizeEvent*) {
  row_->setGeometry(rect());
  drag_->setGeometry(0, 0, width(), kDragStrip);
  drag_->raise();
  // For a page 800 high the toggle's top is at 800 - 34 - 16 = 750.
  toggle_->move(kToggleLeft, height() - toggle_->height() - kToggleBottom);
  toggle_->raise();
  if (isVisible()) prepareFrames();
}

void AuthPage::prepareFrames() {
  // The backdrop for the page's size is built while the window manager maps the window, so that
  // the first frame copies it when it is done by then.
  backdrop_.prepare(size(), authSiteOf(this), devicePixelRatioF());
  makeOutline();
}

void AuthPage::makeOutline() {
  // outlineSize_ starts as an invalid size, so the first call always builds; after that only a new
  // size does.
  if (outlineSize_ == size()) return;
  outlineSize_ = size();
  const QRectF outer = QRectF(rect());
  outline_ = QPainterPath();
  // One pixel in on each side with a radius of 13 inside 14, which leaves a ring one pixel wide.
  outline_.addRoundedRect(outer.adjusted(1, 1, -1, -1), kFrameRadius - 1, kFrameRadius - 1);
  QPainterPath ring;
  ring.addRoundedRect(outer, kFrameRadius, kFrameRadius);
  frameRing_ = ring.subtracted(outline_);
}

void AuthPage::paintEvent(QPaintEvent*) {
  const AuthSite& s = authSiteOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect());
  // Returns at once when show or resize has already built the paths for this size.
  makeOutline();
  // The frame: a thin diagonal gradient that gives the transparent window its edge.
  QLinearGradient frame(outer.topLeft(), outer.bottomRight());
  frame.setColorAt(0, s.textMuted);
  frame.setColorAt(1, s.border);
  p.fillPath(frameRing_, frame);
  backdrop_.paint(p, size(), s, devicePixelRatioF(), outline_, int(kFrameRadius) + 1);
}

// Writes the face's key, then name=x,y for the centre of each visible control, such as
// email=612,340. Hidden controls are left out, so the list also tells which ones the face shows.
void AuthPage::reportLayout() {
  if (!lcSignIn().isInfoEnabled() || !isVisible()) return;
  QStringList parts;
  const auto add = [&](const char* name, QWidget* w) {
    if (!w || !w->isVisible()) return;
    const QPoint c = w->mapTo(window(), w->rect().center());
    parts << QStringLiteral("%1=%2,%3").arg(QLatin1String(name)).arg(c.x()).arg(c.y());
  };
  if (AuthForm* f = form()) {
    add("email", f->emailField()->editor());
    add("password", f->passwordField()->editor());
    add("first", f->firstNameField()->editor());
    add("last", f->lastNameField()->editor());
    add("primary", f->primaryPill());
    add("browser", f->browserPill());
    add("bottom", f->bottomLink());
    add("forgot", f->forgotLink());
  }
  if (VerifyEmail* v = verifyView()) {
    add("check", v->checkPill());
    add("resend", v->resendPill());
    add("signout", v->signOutLink());
  }
  add("theme", toggle_);
  QString face = switcher_->key();
  // Both sign-up steps share one switcher key, so the password step is marked here, as
  // signUp.password.
  if (form() && form()->signUp() && form()->step() == 1) face += QStringLiteral(".password");
  qCInfo(lcSignIn).noquote() << "face" << face << parts.join(' ');
}
