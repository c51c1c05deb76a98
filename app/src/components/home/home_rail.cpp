#include "components/home/home_rail.h"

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
  setFixedHeight(38);
  setOnPressed(std::move(onPressed));
}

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
  const QRectF box(rect());
  const bool lit = hovered() || pressedDown();
  if (selected_)
    paintBox(p, box, 8, pal.surfaceHigh, Qt::transparent, 0);
  else if (lit)
    paintBox(p, box, 8, withOpacity(pal.surfaceHigh, 0.55), Qt::transparent, 0);
  const QColor icon = selected_ ? pal.accentBright : (lit ? pal.textPrimary : pal.textTertiary);
  paintIcon(p, icon_, QRectF(14, (height() - 18) / 2.0, 18, 18), 17, icon);
  p.setFont(TextStyle{13, selected_ ? 600 : 500}.font());
  p.setPen(selected_ || lit ? pal.textPrimary : pal.textSecondary);
  p.drawText(QRectF(42, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

AccountTile::AccountTile(AuthAccount& account, QWidget* parent) : QWidget(parent), account_(account) {
  const AppPalette& pal = AppColors::active();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(10);
  avatar_ = new ProfileAvatar(account, 28);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  name_ = new TextView(QString(), TextStyle{13, 500, {}, 1.2, pal.textPrimary});
  name_->setObjectName(QStringLiteral("accountName"));
  name_->setSingleLine(true);
  row->addWidget(name_, 1, Qt::AlignVCenter);
  chevron_ = new IconView(Icons::chevronUp, 12, pal.textTertiary);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  refresh();
}

QString AccountTile::name() const { return name_->text(); }

void AccountTile::refresh() {
  const std::optional<AccountUser> user = account_.user();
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
  if (!states_.hovered && !states_.pressed) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, PaletteScope::of(this).surfaceHigh, Qt::transparent,
           0);
}

TopbarProfileMenu::ButtonBuilder AccountTile::builder(AuthAccount& account) {
  return [&account](QWidget* previous, ProfileButtonStates states) -> QWidget* {
    auto* tile = qobject_cast<AccountTile*>(previous);
    if (!tile) tile = new AccountTile(account);
    tile->setStates(states);
    return tile;
  };
}
