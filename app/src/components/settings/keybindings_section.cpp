/*
 * Lists the app's actions with their hot keys and records new ones from the keyboard. The
 * section's bindings_ and recording_ decide what the rows show, and changes to them are followed
 * by render(), which pushes both into the rows. A recording row swaps its key caps for a recorder,
 * which filters the application's key events and calls back with a hot key or a cancel. A new hot
 * key is stored first and enters bindings_ only afterwards. The loading and storing coroutines
 * check that the section still exists before they touch it again.
 */
#include "components/settings/keybindings_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/info_bar.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/text_view.h"
#include "fonts_icons.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace look = settings_style::keybindings;

// ---- labels ------------------------------------------------------------------------------------

QString modifierCapLabel(HotKeyModifier modifier) {
  switch (modifier) {
    case HotKeyModifier::alt:
      return QStringLiteral("Alt");
    case HotKeyModifier::capsLock:
      return QStringLiteral("Caps");
    case HotKeyModifier::control:
      return QStringLiteral("Ctrl");
    case HotKeyModifier::fn:
      return QStringLiteral("Fn");
    case HotKeyModifier::meta:
      return QStringLiteral("Super");
    case HotKeyModifier::shift:
      return QStringLiteral("Shift");
  }
  // The switch has no default, so a compiler can warn about a missing enumerator. A value that no
  // case names gives an empty label.
  return {};
}

// The arrows are recognised by the exact text keyLabel() returns, so rewording it there brings the
// words back here. A key without a label shows "?" rather than a blank cap.
QString shortKeyLabel(const KeyboardKey& key) {
  const QString label = keyLabel(key);
  if (label == QLatin1String("Arrow Up")) return QStringLiteral("↑");
  if (label == QLatin1String("Arrow Down")) return QStringLiteral("↓");
  if (label == QLatin1String("Arrow Left")) return QStringLiteral("←");
  if (label == QLatin1String("Arrow Right")) return QStringLiteral("→");
  if (label.isEmpty()) return QStringLiteral("?");
  return label;
}

// Absent modifiers and an empty list look the same: one cap for the key. Control and shift with a
// key give three caps, "Ctrl", "Shift" and the key's label.
QStringList hotKeyCaps(const HotKey& hotKey) {
  QStringList caps;
  if (hotKey.modifiers)
    for (HotKeyModifier m : *hotKey.modifiers) caps << modifierCapLabel(m);
  caps << shortKeyLabel(hotKey.key);
  return caps;
}

namespace {

char32_t actionIcon(AppAction a) {
  switch (a) {
    case AppAction::togglePill:
      return Icons::backToWindow;
    case AppAction::endSession:
      return Icons::power;
    case AppAction::answer:
      return Icons::lightning;
    case AppAction::attachScreenshot:
      return Icons::camera;
    case AppAction::requirements:
      return Icons::unknown;
    case AppAction::clarify:
      return Icons::lightbulb;
    case AppAction::architect:
      return Icons::diagram;
    case AppAction::toggleDiagram:
      return Icons::openPane;
    case AppAction::moveWindowUp:
      return Icons::chevronUp;
    case AppAction::moveWindowDown:
      return Icons::chevronDown;
    case AppAction::moveWindowLeft:
      return Icons::chevronLeft;
    case AppAction::moveWindowRight:
      return Icons::chevronRight;
  }
  return 0;
}

// Measuring and painting both take their font from here; with different fonts the caps would not
// fit the size reserved for them.
const TextStyle& capStyle() { return look::kCap; }

// Caps side by side, a "+" between two.
QSize capsSize(const QStringList& caps) {
  // Must add up the same widths as paintCaps, because the widgets are fixed to this size. Two caps
  // need their two widths, one "+" with a gap on each side, and the inset at both ends.
  const QFontMetricsF fm(capStyle().font());
  double w = 0;
  for (int i = 0; i < caps.size(); ++i) {
    if (i) w += look::kPlusGap + fm.horizontalAdvance(QStringLiteral("+")) + look::kPlusGap;
    // A narrow label still gets the minimum cap width; a longer one gets its text width plus
    // padding on both sides.
    w += std::max(look::kCapMinWidth, fm.horizontalAdvance(caps[i]) + 2 * look::kCapPad);
  }
  // Rounded up, since cutting off the fraction would clip the last cap.
  return QSize(int(std::ceil(w)) + 2 * look::kCapsInset, look::kCapsHeight);
}

// Walks x from left to right with the arithmetic of capsSize; a change to gaps or widths belongs
// in both.
void paintCaps(QPainter& p, const QStringList& caps, double height) {
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  p.setFont(capStyle().font());
  const QFontMetricsF fm(p.font());
  double x = look::kCapsInset;
  for (int i = 0; i < caps.size(); ++i) {
    if (i) {
      x += look::kPlusGap;
      const double pw = fm.horizontalAdvance(QStringLiteral("+"));
      p.setPen(pal.textMuted);
      p.drawText(QRectF(x, 0, pw, height), Qt::AlignCenter, QStringLiteral("+"));
      x += pw + look::kPlusGap;
    }
    const double w = std::max(look::kCapMinWidth, fm.horizontalAdvance(caps[i]) + 2 * look::kCapPad);
    const QRectF box(x, look::kCapInsetV, w, height - 2 * look::kCapInsetV);
    paintBox(p, box, look::kCapRadius, pal.surfaceHigh, pal.border, 1);
    p.setPen(pal.textPrimary);
    p.drawText(box, Qt::AlignCenter, caps[i]);
    x += w;
  }
}

// Shows a fixed list of caps. It has no setter: KeyBindRow::set replaces the widget when the caps
// change.
class KeyCaps : public QWidget {
 public:
  explicit KeyCaps(QStringList caps) : caps_(std::move(caps)) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
  QSize sizeHint() const override { return capsSize(caps_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintCaps(p, caps_, height());
  }

 private:
  QStringList caps_;
};

// An empty result means an ordinary key, one that can complete a shortcut. AltGr counts as alt and
// both Super keys as meta. Caps lock is reported as a modifier too, which keeps onKey from
// recording it as the key.
std::optional<HotKeyModifier> modifierOfKey(int key) {
  switch (key) {
    case Qt::Key_Control:
      return HotKeyModifier::control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return HotKeyModifier::alt;
    case Qt::Key_Shift:
      return HotKeyModifier::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return HotKeyModifier::meta;
    case Qt::Key_CapsLock:
      return HotKeyModifier::capsLock;
    default:
      return std::nullopt;
  }
}

// The scan code is tried first because it names the physical key whatever the keyboard layout. The
// Qt key is the fallback, with the keypad flag added so that the keypad's 5 (0x20000035) differs
// from the main one (0x35). Null when neither lookup finds the key.
const KeyInfo* physicalKeyOf(const QKeyEvent* e) {
  if (e->nativeScanCode() != 0)
    if (const KeyInfo* k = keyByX11Keycode(e->nativeScanCode())) return k;
  std::uint64_t id = std::uint64_t(e->key());
  if (e->modifiers() & Qt::KeypadModifier) id |= std::uint64_t(Qt::KeypadModifier);
  return keyByKeyId(id);
}

}  // namespace

// ---- HotKeyRecorder ----------------------------------------------------------------------------

HotKeyRecorder::HotKeyRecorder(std::function<void(HotKey)> onRecorded, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), onRecorded_(std::move(onRecorded)), onCancel_(std::move(onCancel)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Covers destruction while still shown: by the time the QWidget destructor runs, this class's
// hideEvent can no longer be reached.
HotKeyRecorder::~HotKeyRecorder() { listen(false); }

void HotKeyRecorder::listen(bool on) {
  // Repeated show or hide events change nothing, so the filter is installed once. qApp is null
  // when no application object exists.
  if (on == listening_ || !qApp) return;
  listening_ = on;
  if (on)
    qApp->installEventFilter(this);
  else {
    qApp->removeEventFilter(this);
    // Releases are not seen once the filter is gone, so a key kept here would count as held at the
    // next recording.
    heldKeys_.clear();
  }
}

void HotKeyRecorder::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  listen(true);
}

void HotKeyRecorder::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  listen(false);
}

QList<HotKeyModifier> HotKeyRecorder::held() const {
  QList<HotKeyModifier> out;
  // The outer loop fixes the order, whatever order the keys were pressed in. The break counts a
  // modifier once: left control, right control and shift give control, shift.
  for (HotKeyModifier m : {HotKeyModifier::control, HotKeyModifier::alt, HotKeyModifier::shift, HotKeyModifier::meta})
    for (const auto& [key, held] : heldKeys_)
      if (held == m) {
        out << m;
        break;
      }
  return out;
}

void HotKeyRecorder::setShown(QList<HotKeyModifier> list) {
  if (list == shown_) return;
  shown_ = std::move(list);
  // The size hint depends on the number of caps, so the layout has to ask for it again; a repaint
  // alone would draw into the old width.
  updateGeometry();
  update();
}

// Returning true eats the event for the whole application, returning false lets it travel on.
bool HotKeyRecorder::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Accepted here, so no shortcut of the window fires; the key press then comes to us.
      event->accept();
      return true;
    case QEvent::KeyPress:
      return onKey(static_cast<QKeyEvent*>(event), true);
    case QEvent::KeyRelease:
      // Releases are let through, so a widget that saw a press before recording began still gets
      // its end. The filter can meet one release twice, for the window and then for the widget;
      // erasing a key twice does no harm.
      onKey(static_cast<QKeyEvent*>(event), false);
      return false;
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
      // Keys released while another program had the keyboard never reach us.
      heldKeys_.clear();
      setShown({});
      return false;
    default:
      return QObject::eventFilter(watched, event);
  }
}

bool HotKeyRecorder::onKey(QKeyEvent* e, bool down) {
  // Dropped for presses and releases alike. The repeated release of a held modifier would
  // otherwise remove it from heldKeys_.
  if (e->isAutoRepeat()) return true;
  // Identifies the key itself rather than its meaning. Left and right shift get separate entries,
  // and a key that reports another key() on release than on press is still found.
  const quint32 physical = e->nativeScanCode() ? e->nativeScanCode() : quint32(e->key());
  const std::optional<HotKeyModifier> modifier = modifierOfKey(e->key());
  if (!down) {
    heldKeys_.erase(physical);
    setShown(held());
    return false;
  }
  if (modifier) {
    // Caps lock is never part of a shortcut: pressing it only refreshes the caps.
    if (*modifier != HotKeyModifier::capsLock) heldKeys_[physical] = *modifier;
    setShown(held());
    return true;
  }
  // Taken from the recorder's own record, not from the event's modifier flags.
  const QList<HotKeyModifier> mods = held();
  // Only a bare Escape cancels. With control held, Escape is recorded like any other key.
  if (e->key() == Qt::Key_Escape && mods.isEmpty()) {
    if (onCancel_) onCancel_();
    return true;
  }
  const KeyInfo* info = physicalKeyOf(e);
  if (!info) return true;  // a key the table cannot name cannot be grabbed either
  HotKey hk;
  // Each recording gets a fresh identifier, even when the same keys are typed again.
  hk.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  hk.key = KeyboardKey::physical(info->usageCode);
  // Set even when no modifier is held: the list is then empty, not absent.
  hk.modifiers = mods;
  hk.scope = HotKeyScope::system;
  // The recorder does not stop itself; it listens until its owner hides it.
  if (onRecorded_) onRecorded_(hk);
  return true;
}

// Builds the same caps as paintEvent, and the two must stay alike. The "…" stands for the key
// still to come, so there is a cap to show before anything is held.
QSize HotKeyRecorder::sizeHint() const {
  QStringList caps;
  for (HotKeyModifier m : shown_) caps << modifierCapLabel(m);
  caps << QStringLiteral("…");
  return capsSize(caps);
}

void HotKeyRecorder::paintEvent(QPaintEvent*) {
  QStringList caps;
  for (HotKeyModifier m : shown_) caps << modifierCapLabel(m);
  caps << QStringLiteral("…");
  QPainter p(this);
  paintCaps(p, caps, height());
}

// ---- KeyBindRow --------------------------------------------------------------------------------

KeyBindRow::KeyBindRow(AppAction action, QWidget* parent)
    : Pressable(parent), action_(action), tint_(this, look::kTintMs) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(look::kRowPadding);
  row_->setSpacing(look::kRowGap);
  // An empty widget that only reserves the space; paintEvent draws the icon at the same place,
  // worked out from the row's padding.
  auto* icon = new QWidget;
  icon->setFixedSize(look::kIconBox, look::kIconBox);
  row_->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(look::kTextGap);
  texts->addWidget(
      plainText(AppActionMeta::label(action), look::kLabelSize, AppColors::textPrimary(), look::kLabelWeight));
  description_ = plainText(AppActionMeta::description(action), look::kDescriptionSize, AppColors::textSecondary());
  texts->addWidget(description_);
  warning_ = plainText(QStringLiteral("No modifier: during a session this key is taken from every other program."),
                       look::kWarningSize, AppColors::gold());
  warning_->hide();
  texts->addWidget(warning_);
  row_->addLayout(texts, 1);
}

void KeyBindRow::set(const HotKey& hotKey, bool recording, std::function<void(HotKey)> onRecorded,
                     std::function<void()> onCancel) {
  const QStringList caps = hotKeyCaps(hotKey);
  // When nothing visible changed, the trailing widget stays, so rendering the section again does
  // not interrupt a running recorder. The callbacks passed in are then dropped, which works
  // because render() gives a row equivalent ones each time.
  const bool same = trailing_ && recording == recording_ && caps == caps_;
  recording_ = recording;
  caps_ = caps;
  description_->setText(recording ? QStringLiteral("Hold the modifiers, then press the key. Esc cancels.")
                                  : AppActionMeta::description(action_));
  // A missing modifier list and an empty one both mean a single key.
  warning_->setVisible(!recording && (!hotKey.modifiers || hotKey.modifiers->isEmpty()));
  tint_.animateTo(recording ? 1 : 0);
  // Text, warning and tint are already up to date here; only the replacement of the widget is
  // skipped.
  if (same) return;
  if (trailing_) {
    row_->removeWidget(trailing_);
    trailing_->hide();
    // Deletion has to wait: a cancel arrives from inside the recorder's own key handler, which
    // must return first. Hiding it above has already taken its event filter off.
    trailing_->deleteLater();
  }
  // Cleared before the new widget is chosen, so recorder() never returns one that is due for
  // deletion.
  recorder_ = nullptr;
  if (recording) {
    recorder_ = new HotKeyRecorder(std::move(onRecorded), std::move(onCancel));
    trailing_ = recorder_;
  } else {
    trailing_ = new KeyCaps(caps);
  }
  row_->addWidget(trailing_, 0, Qt::AlignVCenter);
  // The show event is also what makes a new recorder start listening.
  trailing_->show();
}

void KeyBindRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const double t = tint_.value();
  const double h = hoverTween().value();
  // The hover colour fades as the recording tint comes in: fully hovered and halfway through the
  // animation, it has half its opacity, and at the end none.
  QColor fill = withOpacity(pal.overlay, look::kHoverOpacity * h * (1 - t));
  if (t > 0) fill = mixColor(fill, withOpacity(pal.accent, look::kRecordingOpacity), t);
  paintBox(p, QRectF(rect()).adjusted(0, look::kRowInsetV, 0, -look::kRowInsetV), look::kRowRadius, fill,
           Qt::transparent, 0);
  const QMargins pad = look::kRowPadding;
  paintIcon(p, actionIcon(action_), QRectF(pad.left(), pad.top(), look::kIconBox, look::kIconBox), look::kIconSize,
            pal.textSecondary);
}

// ---- KeybindingsSection ------------------------------------------------------------------------

namespace {
// One entry per action, in the order of kAppActions. Used as the starting state and as the target
// of a reset.
HotKeyBindings defaultBindings() {
  HotKeyBindings b;
  for (AppAction a : kAppActions) b.emplace_back(a, AppActionMeta::defaultHotKey(a));
  return b;
}
}  // namespace

KeybindingsSection::KeybindingsSection(ObjectDatabase db, QWidget* parent)
    : SettingsSection(QStringLiteral("Keybindings"),
                      QStringLiteral("Global shortcuts, reachable even when Vantrelle isn't focused"),
                      new PlainButton(QStringLiteral("Reset all"), [this] { resetAll(); }), parent),
      db_(std::move(db)),
      bindings_(defaultBindings()) {
  // Unchecked cast: action() has to return the PlainButton given to the base class above.
  reset_ = static_cast<PlainButton*>(action());
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(look::kListGap);
  for (AppActionCategory cat : {AppActionCategory::general, AppActionCategory::window}) {
    if (cat == AppActionCategory::window) col->addSpacing(look::kCategoryGap);
    auto* head = eyebrowText(cat == AppActionCategory::general ? QStringLiteral("General") : QStringLiteral("Window"));
    col->addWidget(head);
    col->addSpacing(look::kEyebrowGap);
    // Goes through all actions once per category, so within a category the rows keep the order of
    // kAppActions.
    for (AppAction a : kAppActions) {
      if (AppActionMeta::category(a) != cat) continue;
      auto* row = new KeyBindRow(a);
      row->setOnPressed([this, a] { toggle(a); });
      rows_[a] = row;
      col->addWidget(row);
    }
  }
  setBody(scrollingBody(content));
  // Shows the defaults at once; load() replaces them when the stored settings have been read.
  render();
  engine::spawn(load(), "keybindings load");
}

// Falls back to the action's default when bindings_ has no entry for it, so callers always get a
// hot key.
HotKey KeybindingsSection::binding(AppAction action) const {
  for (const auto& [a, hk] : bindings_)
    if (a == action) return hk;
  return AppActionMeta::defaultHotKey(action);
}

KeyBindRow* KeybindingsSection::row(AppAction action) const {
  auto it = rows_.find(action);
  return it == rows_.end() ? nullptr : it->second;
}

// Null when nothing is being recorded. Otherwise recording_ must name an action that has a row,
// since the row is used without a test.
HotKeyRecorder* KeybindingsSection::recorder() const { return recording_ ? row(*recording_)->recorder() : nullptr; }

void KeybindingsSection::render() {
  for (auto& [a, row] : rows_) {
    const AppAction action = a;
    // An empty recording_ equals no action, so at most one row is told to record.
    row->set(
        binding(a), recording_ == a, [this, action](HotKey hk) { recorded(action, std::move(hk)); },
        [this] { cancel(); });
  }
}

QCoro::Task<void> KeybindingsSection::load() {
  auto alive = engine::watch(this);
  auto read = readAppSettings(db_);
  std::optional<AppSettings> s = co_await std::move(read);
  if (!alive) co_return;
  // Set even when there was no record to read: it means the attempt is over, and the defaults then
  // stay.
  loaded_ = true;
  if (!s) co_return;
  bindings_ = decodeHotKeys(s->hotkeysJson);
  render();
}

void KeybindingsSection::toggle(AppAction action) {
  // A single optional holds the recording row, so starting one stops another. While answer
  // records, toggling clarify moves the recording there, and toggling clarify again ends it.
  recording_ = recording_ == action ? std::nullopt : std::optional<AppAction>(action);
  render();
}

void KeybindingsSection::cancel() {
  recording_.reset();
  render();
}

void KeybindingsSection::recorded(AppAction action, HotKey hotKey) {
  // A refused key ends the recording and leaves both the stored and the shown binding as they
  // were.
  if (isUnsafeHotKey(hotKey.key)) {
    recording_.reset();
    render();
    showInfoBar(this, InfoBarSeverity::error, QStringLiteral("Shortcut not saved"),
                QStringLiteral("Numpad keys share a code with a main-keyboard key and can't be registered as a "
                               "shortcut. Pick a different key."),
                kSettingsBarMs);
    return;
  }
  // recording_ stays set while the key is being stored, so the row keeps its recording look until
  // saveHotKey has finished.
  engine::spawn(saveHotKey(action, std::move(hotKey)), "hot key save");
}

// The hot key is taken by value, because the coroutine still needs it after the caller has
// returned.
QCoro::Task<void> KeybindingsSection::saveHotKey(AppAction action, HotKey hotKey) {
  auto alive = engine::watch(this);
  // The change is made on a copy, so bindings_ keeps the old key until the store call is done.
  HotKeyBindings next = bindings_;
  for (auto& [a, hk] : next)
    if (a == action) hk = hotKey;
  auto storing = persist(next);
  co_await std::move(storing);
  if (!alive) co_return;
  for (auto& [a, hk] : bindings_)
    if (a == action) hk = hotKey;
  recording_.reset();
  render();
}

void KeybindingsSection::resetAll() { engine::spawn(runReset(), "hot keys reset"); }

// Stores the complete default list before showing it, in the same order as saveHotKey, and ends a
// recording in progress.
QCoro::Task<void> KeybindingsSection::runReset() {
  auto alive = engine::watch(this);
  HotKeyBindings defaults = defaultBindings();
  auto storing = persist(defaults);
  co_await std::move(storing);
  if (!alive) co_return;
  bindings_ = defaults;
  recording_.reset();
  render();
}

QCoro::Task<void> KeybindingsSection::persist(HotKeyBindings bindings) {
  const QString json = encodeHotKeys(bindings);
  // The text is captured by value, so the change does not depend on this function's locals. It
  // sets the hot key field and no other setting.
  auto saving = saveSettings(db_, [json](AppSettings& s) { s.hotkeysJson = json; });
  co_await std::move(saving);
}
