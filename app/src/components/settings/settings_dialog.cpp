/*
 * Builds a two-pane settings card whose sidebar items, section pointers and stack pages share one
 * index, the integer value of SettingsDest. Pressing an item runs select(), which swaps an empty
 * placeholder page for the real section the first time and then flips the stack. buildCard()
 * creates the sidebar and the stack, and runs again from onThemeChanged() when another palette is
 * active, so widget pointers last only until the next build while selected_ and visited_ carry
 * over. Leaving goes through close(), which pops the route that show() awaits; quit() instead
 * waits for running saves and closes the window.
 */
#include "components/settings/settings_dialog.h"

#include "components/settings/audio_section.h"
#include "components/settings/context_section.h"
#include "components/settings/feedback_section.h"
#include "components/settings/general_section.h"
#include "components/settings/help_section.h"
#include "components/settings/keybindings_section.h"
#include "components/settings/settings_section.h"
#include "components/settings/settings_support.h"
#include "components/settings/voice_section.h"
#include "components/ui/app_dialog.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QString settingsDestLabel(SettingsDest dest) {
  switch (dest) {
    case SettingsDest::general:
      return QStringLiteral("General");
    case SettingsDest::audio:
      return QStringLiteral("Audio");
    case SettingsDest::voice:
      return QStringLiteral("Voice");
    case SettingsDest::context:
      return QStringLiteral("Context");
    case SettingsDest::keybindings:
      return QStringLiteral("Keybindings");
    case SettingsDest::guide:
      return QStringLiteral("Guide");
    case SettingsDest::contactSupport:
      return QStringLiteral("Contact Support");
  }
  // Reached only by a value that has no case above; the caller then gets an empty label.
  return {};
}

char32_t settingsDestIcon(SettingsDest dest) {
  switch (dest) {
    case SettingsDest::general:
      return Icons::settings;
    case SettingsDest::audio:
      return Icons::microphone;
    case SettingsDest::voice:
      return Icons::contact;
    case SettingsDest::context:
      return Icons::lightbulb;
    case SettingsDest::keybindings:
      return Icons::keyboard;
    case SettingsDest::guide:
      return Icons::library;
    case SettingsDest::contactSupport:
      return Icons::mail;
  }
  return 0;
}

namespace {

// Turns a destination into its slot in items_, sections_ and stack_. This relies on kSettingsDests
// listing the enumerators in the order they are declared: keybindings, for one, is slot 4 in all
// three.
constexpr int index(SettingsDest d) { return int(d); }

// The sidebar's close button: a tint and a brighter cross while hovered.
class SidebarCloseButton : public Pressable {
 public:
  explicit SidebarCloseButton(std::function<void()> onPressed) {
    setFixedSize(settings_style::kSidebarCloseSize, settings_style::kSidebarCloseSize);
    setAccessibleName(QStringLiteral("Close"));
    hoverTween().setDuration(settings_style::kSidebarCloseMs);
    setOnPressed(std::move(onPressed));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette& pal = AppColors::active();
    // The tween drives both effects together: at t = 0.5 the tint has opacity 0.06 * 0.5 = 0.03
    // and the cross is mixed from both text colours.
    const double t = hoverTween().value();
    paintBox(p, QRectF(rect()), settings_style::kSidebarCloseRadius,
             withOpacity(pal.overlay, settings_style::kSidebarCloseHoverOpacity * t), Qt::transparent, 0);
    paintIcon(p, Icons::close, QRectF(rect()), settings_style::kSidebarCloseIcon,
              mixColor(pal.textTertiary, pal.textPrimary, t));
  }
};

}  // namespace

// ---- SettingsNavItem ---------------------------------------------------------------------------

namespace {
// Selection changes only the weight, from 500 to 600; size and family stay those of kNav.
TextStyle navStyle(bool selected) {
  return selected ? settings_style::kNav.withWeight(settings_style::kNavSelectedWeight) : settings_style::kNav;
}
}  // namespace

SettingsNavItem::SettingsNavItem(char32_t icon, QString label, bool selected, std::function<void()> onPressed,
                                 QWidget* parent)
    : Pressable(parent), icon_(icon), label_(std::move(label)), selected_(selected) {
  setAccessibleName(label_);
  // Exposed as a tab with its selected state. setSelected() repeats this call, since the state is
  // handed over by value.
  setAccessible({QAccessible::PageTab, selected_});
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setOnPressed(std::move(onPressed));
}

void SettingsNavItem::setSelected(bool s) {
  // select() calls this on every item, so the early return limits repaints and accessibility
  // updates to the items whose state flips.
  if (s == selected_) return;
  selected_ = s;
  setAccessible({QAccessible::PageTab, s});
  update();
}

QSize SettingsNavItem::sizeHint() const {
  // Measured with the heavier selected font whatever the current state, so an item keeps its
  // height when it is selected.
  const QFontMetricsF fm(navStyle(true).font());
  using namespace settings_style;
  // The taller of text and icon box sets the height. With text 15 high the icon's 16 wins, giving
  // 16 + 2 * 9 + 2 * 1 = 36.
  return QSize(kNavWidth, int(std::ceil(std::max(fm.height(), kNavIconBox))) + 2 * kNavPadV + 2 * kNavInsetV);
}

void SettingsNavItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  using namespace settings_style;
  const AppPalette& pal = AppColors::active();
  const QRectF box = QRectF(rect()).adjusted(kNavInsetH, kNavInsetV, -kNavInsetH, -kNavInsetV);
  // The half-pixel inset centres the 1 px border on whole pixels, which keeps it sharp. The hover
  // fill has no border and needs no inset. Selection wins over hover, so a selected item looks the
  // same under the pointer.
  if (selected_)
    paintBox(p, box.adjusted(0.5, 0.5, -0.5, -0.5), kNavRadius, withOpacity(pal.accent, kNavSelectedFill),
             withOpacity(pal.accent, kNavSelectedBorder), 1);
  else if (hovered() || pressedDown())
    paintBox(p, box, kNavRadius, pal.surfaceHigh, Qt::transparent, 0);
  const QColor c = selected_ ? pal.textPrimary : pal.textSecondary;
  const QRectF iconRect(box.left() + kNavIconLeft, box.center().y() - kNavIconBox / 2, kNavIconBox, kNavIconBox);
  paintIcon(p, icon_, iconRect, kNavIconSize, c);
  p.setFont(navStyle(selected_).font());
  p.setPen(c);
  // What is left of the box after the icon and the gaps, 11 + 16 + 11 + 11 = 49. An item 220 wide
  // has a box of 200, so its label gets 151.
  const double textWidth = box.width() - (kNavIconLeft + kNavIconBox + kNavTextGap + kNavTextRight);
  p.drawText(QRectF(iconRect.right() + kNavTextGap, box.top(), textWidth, box.height()),
             Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// ---- SettingsDialog ----------------------------------------------------------------------------

SettingsDialog::SettingsDialog(DialogRoute* route, AuthState* auth, ObjectDatabase db, QWidget* parent)
    : DialogCard(parent), route_(route), auth_(auth), db_(std::move(db)) {
  setObjectName(QStringLiteral("SettingsDialog"));
  // The card has rounded corners that paintEvent() leaves unpainted, so Qt must not assume that
  // the whole rectangle gets filled.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // Needs the layout set above, because buildCard() adds content_ through layout().
  buildCard();
  // The root view swaps the palette from its own listener; look once it has.
  themeListener_ =
      engine::ListenerGuard(appThemeMode(), [this] { QTimer::singleShot(0, this, [this] { onThemeChanged(); }); });
}

SettingsDialog::~SettingsDialog() = default;

QCoro::Task<void> SettingsDialog::show(QWidget* context, AuthState* auth, ObjectDatabase db) {
  // The builder captures auth and db by copy, so it does not depend on this coroutine's frame when
  // it runs.
  DialogRoute::Builder builder = [auth, db](DialogRoute& route) -> QWidget* {
    route.setBarrierOpacity(settings_style::kBarrierOpacity);
    return new SettingsDialog(&route, auth, db);
  };
  auto showing = showAppDialog<bool>(context, std::move(builder));
  // Resumes once the route is popped. The bool it yields carries no information here and is
  // dropped.
  co_await std::move(showing);
}

// Null for an unvisited destination even though the stack holds a placeholder page for it.
// Pointers from here and from navItem() are stale after the next buildCard().
QWidget* SettingsDialog::section(SettingsDest dest) const { return sections_[size_t(index(dest))]; }
SettingsNavItem* SettingsDialog::navItem(SettingsDest dest) const { return items_[size_t(index(dest))]; }

void SettingsDialog::onThemeChanged() {
  // Palettes are compared by address. If the card was already built with the active one, a repaint
  // is enough; otherwise the colours handed to child widgets at build time are out of date and the
  // card is built anew.
  if (&AppColors::active() == builtWith_) {
    update();
    return;
  }
  buildCard();
}

void SettingsDialog::buildCard() {
  ++builds_;
  builtWith_ = &AppColors::active();
  if (content_) {
    // Torn down now, so the old sections stop their meters and watches before the new ones start.
    delete content_;
  }
  // Deleting content_ destroyed everything these arrays pointed to. Clearing them matters for
  // sections_, where slots of unvisited destinations are not written again below.
  sections_ = {};
  items_ = {};
  content_ = new QWidget(this);
  layout()->addWidget(content_);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Sidebar.
  auto* sidebar = new PaintedBox({.fill = AppColors::surface()});
  sidebar->setFixedWidth(settings_style::kSidebarWidth);
  auto* side = new QVBoxLayout(sidebar);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* closeRow = new QHBoxLayout;
  closeRow->setContentsMargins(settings_style::kCloseRowMargins);
  close_ = new SidebarCloseButton([this] { close(); });
  closeRow->addWidget(close_);
  closeRow->addStretch(1);
  side->addLayout(closeRow);

  auto* scroll = new ScrollColumn({.margins = settings_style::kNavListMargins});
  QVBoxLayout* items = scroll->column();
  // Each item starts with the right selected state, so a rebuild needs no select() call
  // afterwards. The lambda copies d because it outlives the loop.
  auto addItem = [&](SettingsDest d) {
    auto* item =
        new SettingsNavItem(settingsDestIcon(d), settingsDestLabel(d), d == selected_, [this, d] { select(d); });
    items_[size_t(index(d))] = item;
    items->addWidget(item);
  };
  for (SettingsDest d : {SettingsDest::general, SettingsDest::audio, SettingsDest::voice, SettingsDest::context,
                         SettingsDest::keybindings})
    addItem(d);
  auto* eyebrow = eyebrowText(QStringLiteral("SUPPORT"));
  auto* eyebrowBox = new QWidget;
  auto* eb = new QVBoxLayout(eyebrowBox);
  eb->setContentsMargins(settings_style::kSupportEyebrowMargins);
  eb->addWidget(eyebrow);
  items->addWidget(eyebrowBox);
  addItem(SettingsDest::guide);
  addItem(SettingsDest::contactSupport);
  // Takes up the spare height so the items stay packed at the top; the scroll area's own stretch
  // of 1 pushes the foot actions to the bottom.
  items->addStretch(1);
  side->addWidget(scroll, 1);

  auto* line = new PaintedBox({.fill = AppColors::hairline()});
  line->setFixedHeight(1);
  side->addWidget(line);
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(settings_style::kFootMargins);
  bottom->setSpacing(0);
  signOut_ = new SettingsNavItem(Icons::signOut, QStringLiteral("Sign out"), false, [this] { signOut(); });
  quit_ = new SettingsNavItem(Icons::power, QStringLiteral("Quit"), false, [this] { quit(); });
  // Actions, not sections: read as buttons.
  signOut_->setAccessible({QAccessible::Button, std::nullopt});
  quit_->setAccessible({QAccessible::Button, std::nullopt});
  bottom->addWidget(signOut_);
  bottom->addWidget(quit_);
  side->addLayout(bottom);
  row->addWidget(sidebar);

  auto* divider = new PaintedBox({.fill = AppColors::hairline()});
  divider->setFixedWidth(1);
  row->addWidget(divider);

  stack_ = new QStackedWidget;
  // Every destination gets a page, real or empty, so page numbers match index() from the start. On
  // the first build only general is visited; on a rebuild each visited section is constructed
  // again, so anything it held only in its widgets starts over.
  for (SettingsDest d : kSettingsDests) {
    QWidget* slot = visited_.count(d) ? buildSection(d) : new QWidget;
    if (visited_.count(d)) sections_[size_t(index(d))] = slot;
    stack_->addWidget(slot);
  }
  // Never lands on a placeholder: general starts out visited, and select() marks a destination
  // visited before making it selected_.
  stack_->setCurrentIndex(index(selected_));
  row->addWidget(stack_, 1);
  // A child created under an already visible parent starts hidden, which is the case on a rebuild.
  content_->show();
}

QWidget* SettingsDialog::buildSection(SettingsDest dest) {
  switch (dest) {
    case SettingsDest::general:
      return new GeneralSection(db_);
    case SettingsDest::audio:
      return new AudioSection(db_);
    case SettingsDest::voice:
      return new VoiceSection(db_);
    case SettingsDest::context:
      return new ContextSection(db_);
    case SettingsDest::keybindings:
      return new KeybindingsSection(db_);
    case SettingsDest::guide:
      return new HelpSection([this] {
        // The parent is read before close(), and only this local is used afterwards, so the steps
        // after closing do not depend on the dialog's members.
        QWidget* context = parentWidget();
        close();
        if (context) settingsServices().openOnboarding(context);
      });
    case SettingsDest::contactSupport:
      return new FeedbackSection;
  }
  return new QWidget;
}

void SettingsDialog::select(SettingsDest dest) {
  // Runs once per destination; later visits, and rebuilds, find it in visited_.
  if (!visited_.count(dest)) {
    visited_.insert(dest);
    QWidget* s = buildSection(dest);
    QWidget* old = stack_->widget(index(dest));
    // Inserting before removing keeps the other pages in place. For audio, the new section takes
    // page 1, the placeholder moves to 2, and removing it brings the stack back to seven pages.
    // removeWidget() does not delete the page, hence the explicit delete.
    stack_->insertWidget(index(dest), s);
    stack_->removeWidget(old);
    delete old;
    sections_[size_t(index(dest))] = s;
  }
  selected_ = dest;
  for (SettingsDest d : kSettingsDests) items_[size_t(index(d))]->setSelected(d == dest);
  stack_->setCurrentIndex(index(dest));
}

void SettingsDialog::close() {
  // Makes closing a one-time step: a second call, such as sign-out after the close button, must
  // not pop the route again.
  if (closing_) return;
  closing_ = true;
  // From here on a palette change no longer schedules a rebuild of a card that is going away.
  themeListener_.reset();
  if (route_) route_->pop(false);
}

void SettingsDialog::signOut() {
  // Copied out first so that nothing after close() reads a member of the dialog.
  AuthState* auth = auth_;
  close();
  settingsServices().signOut(auth);
}

// Returns at once; the waiting happens in the spawned task, which touches no member of the dialog
// after it resumes.
void SettingsDialog::quit() { engine::spawn(quitAfterSaves(), "settings quit"); }

QCoro::Task<void> SettingsDialog::quitAfterSaves() {
  // Every change is stored at once, but a store may still be running: let it finish first.
  co_await settingsSavesSettled();
  settingsServices().closeWindow();
}

void SettingsDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the 1 px border falls on whole pixels.
  const QRectF r = boxRect().adjusted(0.5, 0.5, -0.5, -0.5);
  paintBox(p, r, settings_style::kDialogRadius, AppColors::canvas(), AppColors::border(), 1);
}

void SettingsDialog::resizeEvent(QResizeEvent* e) {
  DialogCard::resizeEvent(e);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), settings_style::kDialogRadius, settings_style::kDialogRadius);
  // The sidebar and sections paint square backgrounds that would cover the rounded corners, so the
  // content is clipped to the same radius. A region has whole-pixel edges, so the clip itself is
  // not antialiased.
  content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
