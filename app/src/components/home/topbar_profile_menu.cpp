/*
 * Turns presses on the account button into a flyout and runs its actions. The button paints
 * nothing of its own: stateChanged() asks the builder for a content widget for the current hover
 * and press state and stretches it over the button. open() creates an AccountFlyoutRoute, keeps a
 * guarded pointer to it and hands it two callbacks that pop it before acting. While active, the
 * route refills its lines from the account on each change notice. The button and the flyout hold
 * the account by reference, so it must outlive both.
 */
#include "components/home/topbar_profile_menu.h"

#include "components/home/home_style.h"
#include "components/home/profile_avatar.h"
#include "components/ui/painted_box.h"
#include "components/ui/kit_paint.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/task.h>

#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

// The threshold is warning, so the position lines logged below at info level appear only when
// logging rules turn this category on.
Q_LOGGING_CATEGORY(lcAccountMenu, "vantrelle.account", QtWarningMsg)

namespace {
// The widget's centre as "x,y" in its window's coordinates, not the screen's.
QString centreIn(const QWidget* w) {
  const QPoint c = w->mapTo(w->window(), w->rect().center());
  return QStringLiteral("%1,%2").arg(c.x()).arg(c.y());
}
}  // namespace

// ---- TopbarProfileMenu -----------------------------------------------------------------------------

TopbarProfileMenu::TopbarProfileMenu(AuthAccount& account, std::function<void()> onSettings, FlyoutPlacement placement,
                                     ButtonBuilder builder, QWidget* parent)
    : Pressable(parent),
      account_(account),
      onSettings_(std::move(onSettings)),
      placement_(placement),
      builder_(std::move(builder)) {
  setObjectName(QStringLiteral("TopbarProfileMenu"));
  setAccessibleName(QStringLiteral("Account"));
  setOnPressed([this] { open(); });
  // Builds the first content, so the button has a look and a size hint before any pointer event.
  stateChanged();
}

TopbarProfileMenu::~TopbarProfileMenu() {
  // The flyout reads the menu's account: it goes at once, without its exit.
  if (flyout_ && flyout_->navigator()) flyout_->navigator()->removeRoute(flyout_);
}

TopbarProfileMenu::ButtonBuilder TopbarProfileMenu::avatarTile(AuthAccount& account) {
  // Reuses the avatar from the last call, so a hover change only switches the ring and does not
  // build the avatar or look up its photo again. The account is captured by reference and must
  // outlive the returned function.
  return [&account](QWidget* previous, ProfileButtonStates states) -> QWidget* {
    auto* avatar = qobject_cast<ProfileAvatar*>(previous);
    if (!avatar) avatar = new ProfileAvatar(account, home_style::kAvatarSize);
    avatar->setHighlighted(states.hovered || states.pressed);
    return avatar;
  };
}

// A builder that returns the previous widget keeps it in place. A different one takes over: the
// old is deleted later from the event loop, and the new is adopted and shown, because a child
// added to a visible parent stays hidden until then. A null result leaves the button empty.
void TopbarProfileMenu::stateChanged() {
  QWidget* next = builder_ ? builder_(content_, {hovered(), pressedDown()}) : nullptr;
  if (next != content_) {
    if (content_) content_->deleteLater();
    content_ = next;
    if (content_) {
      content_->setParent(this);
      // The content must not take the mouse, or the button would miss its hover and presses.
      content_->setAttribute(Qt::WA_TransparentForMouseEvents);
      content_->show();
      // sizeHint() comes from the content, so layouts have to ask again.
      updateGeometry();
    }
  }
  if (content_) content_->setGeometry(rect());
  update();
}

void TopbarProfileMenu::resizeEvent(QResizeEvent*) {
  if (content_) content_->setGeometry(rect());
}

QSize TopbarProfileMenu::sizeHint() const {
  return content_ ? content_->sizeHint() : QSize(home_style::kAvatarSize, home_style::kAvatarSize);
}

void TopbarProfileMenu::open() {
  // At most one flyout is active per button; pressing again while it is open does nothing.
  if (flyout_ && flyout_->isActive()) return;
  QPointer<TopbarProfileMenu> self(this);
  // Captured on its own so that signing out still runs if the menu has been destroyed, for which
  // the account must still exist. Settings does need the menu, since its callback is stored there.
  AuthAccount* account = &account_;
  // Each action closes the flyout first (from the flyout's own route), then acts.
  auto* route = new AccountFlyoutRoute(
      account_, this,
      [self] {
        if (!self) return;
        if (self->flyout_) self->flyout_->pop();
        // Called through a local copy, which stays valid even if opening settings destroys this
        // menu.
        if (auto settings = self->onSettings_) settings();
      },
      [self, account] {
        if (self && self->flyout_) self->flyout_->pop();
        startSignOut(*account);
      });
  flyout_ = route;
  openPopup(this, route, "account flyout");
}

// ---- FlyoutAction ----------------------------------------------------------------------------------

FlyoutAction::FlyoutAction(QString label, char32_t icon, std::optional<QColor> color, std::function<void()> action,
                           QWidget* parent)
    : Pressable(parent), label_(std::move(label)), icon_(icon), color_(color) {
  setAccessibleName(label_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(home_style::kActionSize.height());
  setOnPressed(std::move(action));
}

void FlyoutAction::paintEvent(QPaintEvent*) {
  const AppPalette& pal = PaletteScope::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  using namespace home_style;
  // The wash fades with the hover tween: halfway through, its opacity is 0.04 * 0.5 = 0.02. In a
  // 236x36 row it covers 224x34, starting at (6, 1).
  if (hoverTween().value() > 0)
    paintBox(p, QRectF(rect()).adjusted(kActionInsetH, kActionInsetV, -kActionInsetH, -kActionInsetV), kActionRadius,
             withOpacity(pal.overlay, kActionHoverOpacity * hoverTween().value()), Qt::transparent, 0);
  // Centred vertically: in a 36 px row the 16 px box starts at y = 10. A given colour replaces the
  // default for both the icon and the label.
  paintIcon(p, icon_, QRectF(kActionIconLeft, (height() - kActionIconBox) / 2.0, kActionIconBox, kActionIconBox),
            kActionIconSize, color_.value_or(pal.textSecondary));
  p.setFont(kActionLabel.font());
  p.setPen(color_.value_or(pal.textPrimary));
  // The room of 48 is the left offset of 42 plus 6 on the right, so in a 236 px row the text ends
  // at 230, level with the wash.
  p.drawText(QRectF(kActionTextLeft, 0, width() - kActionTextRoom, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// ---- AccountFlyoutRoute ----------------------------------------------------------------------------

AccountFlyoutRoute::AccountFlyoutRoute(AuthAccount& account, QWidget* anchor, std::function<void()> onSettings,
                                       std::function<void()> onSignOut)
    : PopupRoute(anchor, {.side = PopupPlacement::Side::above, .gap = home_style::kMenuGap},
                 {.shadowDy = home_style::kMenuShadowDy,
                  .shadowBlur = home_style::kMenuShadowBlur,
                  .shadowOpacity = home_style::kMenuShadowOpacity}),
      account_(account) {
  setObjectName(QStringLiteral("AccountFlyout"));
  // The text, rule and danger colours are taken from the anchor's palette once, here; refresh()
  // changes only the contents.
  const AppPalette& pal = PaletteScope::of(anchor);
  auto* column = new QVBoxLayout(box());
  column->setContentsMargins(home_style::kMenuMargins);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(home_style::kMenuHeaderMargins);
  header->setSpacing(home_style::kMenuHeaderSpacing);
  avatar_ = new ProfileAvatar(account, home_style::kMenuAvatarSize);
  header->addWidget(avatar_, 0, Qt::AlignVCenter);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(home_style::kMenuLineGap);
  name_ = new TextView({}, home_style::kMenuName.withColor(pal.textPrimary));
  name_->setSingleLine(true);
  email_ = new TextView({}, home_style::kMenuEmail.withColor(pal.textSecondary));
  email_->setSingleLine(true);
  lines->addWidget(name_);
  lines->addWidget(email_);
  header->addLayout(lines, 1);
  column->addLayout(header);
  auto* rule = new PaintedBox({.fill = pal.hairline});
  rule->setFixedHeight(1);
  column->addWidget(rule);
  column->addSpacing(home_style::kMenuRuleGap);
  settings_ = new FlyoutAction(QStringLiteral("Settings"), Icons::settings, std::nullopt, std::move(onSettings));
  signOut_ = new FlyoutAction(QStringLiteral("Sign out"), Icons::signOut, pal.danger, std::move(onSignOut));
  column->addWidget(settings_);
  column->addWidget(signOut_);
  // Set up after the widgets exist, because refresh() writes to all of them. Notices that come
  // while the route is not active are ignored, so the card does not change once it has been
  // closed.
  listening_ = engine::ListenerGuard(account_.changes(), [this] {
    if (isActive()) refresh();
  });
  refresh();
}

AccountFlyoutRoute::~AccountFlyoutRoute() = default;

// With a display name, the name goes above the address. With a missing or blank one, the address
// moves up to the name line and the second line is hidden so it is not shown twice. The card's
// height depends on that, so the layout runs again at the end.
void AccountFlyoutRoute::refresh() {
  const std::optional<AccountUser> user = account_.user();
  const QString email = user ? user->email : QString();
  const QString name = user && user->displayName ? user->displayName->trimmed() : QString();
  name_->setText(name.isEmpty() ? email : name);
  email_->setText(email);
  email_->setVisible(!name.isEmpty());
  avatar_->refresh();
  layoutContent();
}

QString AccountFlyoutRoute::nameLine() const { return name_->text(); }

std::optional<QString> AccountFlyoutRoute::emailLine() const {
  // isHidden() reports the explicit setVisible(false) from refresh(). isVisible() would also be
  // false whenever the card itself is not on screen.
  if (email_->isHidden()) return std::nullopt;
  return email_->text();
}

// The width is fixed and the height follows the layout, so hiding the e-mail line makes the card
// shorter.
QSize AccountFlyoutRoute::boxSize() const { return {kWidth, box()->sizeHint().height()}; }

void AccountFlyoutRoute::didPush() {
  PopupRoute::didPush();
  // Where the actions are, for the program's outside tests.
  qCInfo(lcAccountMenu).noquote() << "flyout settings=" + centreIn(settings_) << "signout=" + centreIn(signOut_);
}

void TopbarProfileMenu::showEvent(QShowEvent* e) {
  Pressable::showEvent(e);
  // The position is read 100 ms after each show, not at once. The timer is tied to this widget, so
  // it is dropped with it, and a menu hidden again in the meantime logs nothing.
  QTimer::singleShot(100, this, [this] {
    if (isVisible()) qCInfo(lcAccountMenu).noquote() << "menu at " + centreIn(this);
  });
}


