/*
 * Draws the two kinds of entry in the home rail. A HomeRailItem paints itself from its selected
 * flag and the hover and press state of Pressable; a press only calls the handler, and the owner
 * answers with setSelected(). An AccountTile is the profile menu's button: refresh() brings in the
 * account's name and picture, while setStates() sets the hover and press look. The menu gets its
 * tile through builder(), which keeps one tile in use as the states change.
 */
#include "components/home/home_rail.h"

#include "components/home/home_style.h"
#include "components/home/profile_avatar.h"
#include "components/post_sessions/history_widgets.h"
#include "components/ui/kit_paint.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QPainter>

HomeRailItem::HomeRailItem(char32_t icon, QString label, bool selected, std::function<void()> onPressed,
                           QWidget* parent)
    : Pressable(parent), icon_(icon), label_(std::move(label)), selected_(selected) {
  setAccessibleName(label_);
  setAccessible({QAccessible::PageTab, selected_});
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(home_style::kRailItemSize.height());
  setOnPressed(std::move(onPressed));
}

// Returning early matters because the home screen calls this on all its destinations at each
// switch: going from home to sessions updates and repaints two items, not four.
void HomeRailItem::setSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  setAccessible({QAccessible::PageTab, on});
  update();
}

void HomeRailItem::paintEvent(QPaintEvent*) {
  const AppPalette& pal = PaletteScope::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  using namespace home_style;
  const QRectF box(rect());
  // Selection wins over this below: a selected item looks the same whether or not the pointer is
  // on it.
  const bool lit = hovered() || pressedDown();
  if (selected_)
    paintBox(p, box, kRailItemRadius, pal.surfaceHigh, Qt::transparent, 0);
  else if (lit)
    paintBox(p, box, kRailItemRadius, withOpacity(pal.surfaceHigh, kRailItemHoverOpacity), Qt::transparent, 0);
  const QColor icon = selected_ ? pal.accentBright : (lit ? pal.textPrimary : pal.textTertiary);
  // Dividing by 2.0 keeps the half pixel: a height of 37 with a box of 20 would give a top of 8.5.
  paintIcon(p, icon_, QRectF(kRailIconLeft, (height() - kRailIconBox) / 2.0, kRailIconBox, kRailIconBox), kRailIconSize,
            icon);
  p.setFont((selected_ ? kRailLabel.withWeight(kRailSelectedWeight) : kRailLabel).font());
  p.setPen(selected_ || lit ? pal.textPrimary : pal.textSecondary);
  // The rectangle starts at kRailTextLeft, so kRailTextRoom must cover that inset as well as the
  // space on the right; a smaller value would let the text run past the item's edge.
  p.drawText(QRectF(kRailTextLeft, 0, width() - kRailTextRoom, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// Keeps a reference to the account, which must outlive the tile.
AccountTile::AccountTile(AuthAccount& account, QWidget* parent) : QWidget(parent), account_(account) {
  const AppPalette& pal = AppColors::active();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(home_style::kAccountPadding);
  row->setSpacing(home_style::kAccountSpacing);
  avatar_ = new ProfileAvatar(account, home_style::kAvatarSize);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  name_ = new TextView(QString(), home_style::kAccountName.withColor(pal.textPrimary));
  name_->setObjectName(QStringLiteral("accountName"));
  name_->setSingleLine(true);
  // The stretch gives the name all spare width and so holds the chevron at the right end.
  row->addWidget(name_, 1, Qt::AlignVCenter);
  chevron_ = new IconView(Icons::chevronUp, home_style::kChevronSize, pal.textTertiary);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  refresh();
}

QString AccountTile::name() const { return name_->text(); }

void AccountTile::refresh() {
  const std::optional<AccountUser> user = account_.user();
  // A missing or blank name falls back to "Account". Trimming is only for the test: "  " gives
  // "Account", but " Ann " is shown with its spaces.
  const QString name = user && user->displayName && !user->displayName->trimmed().isEmpty() ? *user->displayName
                                                                                            : QStringLiteral("Account");
  name_->setText(name);
  avatar_->refresh();
}

void AccountTile::setStates(ProfileButtonStates states) {
  states_ = states;
  const bool lit = states.hovered || states.pressed;
  const AppPalette& pal = PaletteScope::of(this);
  avatar_->setHighlighted(lit);
  chevron_->setColor(lit ? pal.textPrimary : pal.textTertiary);
  update();
}

void AccountTile::paintEvent(QPaintEvent*) {
  // At rest nothing is painted, so the rail's surface shows through.
  if (!states_.hovered && !states_.pressed) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), home_style::kAccountRadius,
           PaletteScope::of(this).surfaceHigh, Qt::transparent, 0);
}

// The returned function captures the account by reference, so the account must outlive the menu
// that holds it. A previous tile is reused with new states; null or a widget of another type leads
// to a new tile, made without a parent, which the caller has to place.
TopbarProfileMenu::ButtonBuilder AccountTile::builder(AuthAccount& account) {
  return [&account](QWidget* previous, ProfileButtonStates states) -> QWidget* {
    auto* tile = qobject_cast<AccountTile*>(previous);
    if (!tile) tile = new AccountTile(account);
    tile->setStates(states);
    return tile;
  };
}
