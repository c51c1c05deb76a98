/*
 * Holds what the settings sections share: a replaceable table of outside actions, the path for
 * storing settings, and small text and button widgets. Saves go through saveSettings(), which
 * keeps a running count that settingsSavesSettled() polls, so a caller can wait for the last store
 * before closing the window. The widgets read the palette as they paint, whereas the text helpers
 * fix their style when called.
 */
#include "components/settings/settings_support.h"

#include "auth_state.h"
#include "cloud_sync.h"
#include "components/settings/settings_style.h"
#include "components/ui/kit_paint.h"
#include "components/ui/text_view.h"
#include "components/onboarding/onboarding_dialog.h"
#include "fonts_icons.h"
#include "main_window_ops.h"
#include "model/settings_writer.h"
#include "native/api.h"

#include <engine/task.h>

#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcSettingsStore, "vantrelle.settings")

SettingsServices realServices() {
  SettingsServices s;
  s.setTaskbarHidden = [](bool hidden) { native::setTaskbarHidden(hidden); };
  s.backfillSessions = [](ObjectDatabase db) { return backfillAllSyncedSessions(std::move(db)); };
  s.backfillResumes = [](ObjectDatabase db) { return backfillSyncedResumes(std::move(db)); };
  s.deleteSyncedResume = [](CachedResume r) { return deleteSyncedResume(std::move(r)); };
  s.account = AccountReaders::signedIn();
  s.submitFeedback = [](QString token, QString message) { return native::submitFeedback(token, message); };
  s.signOut = [](AuthState* auth) {
    // Spawned rather than awaited, so the caller can go on while the sign-out runs. A null auth
    // makes this a no-op.
    if (auth) engine::spawn(auth->signOut(), "sign-out from the settings");
  };
  s.closeWindow = [] {
    if (auto* wm = mainWindowManager()) wm->close();
  };
  s.openOnboarding = [](QWidget* context) {
    engine::spawn(showOnboardingDialog(context), "onboarding from the guide");
  };
  return s;
}

// Number of saves in flight. It is a plain int without locking, so saves have to start and finish
// on one thread.
int& pending() {
  static int n = 0;
  return n;
}

// Both parameters are taken by value, so the coroutine owns them after startSettingsSave() has
// returned. The log line is reached only if the save did not throw.
QCoro::Task<void> runSave(ObjectDatabase db, std::function<void(AppSettings&)> change) {
  auto saving = saveSettings(std::move(db), std::move(change));
  co_await std::move(saving);
  qCInfo(lcSettingsStore) << "settings stored";
}

}  // namespace

// Returns a mutable reference to the one shared table, so single entries can be replaced at run
// time. Callers look it up at each use and therefore see the replacement.
SettingsServices& settingsServices() {
  static SettingsServices s = realServices();
  return s;
}

// Assigns into the same object, so references obtained earlier stay valid and see the restored
// entries.
void resetSettingsServices() { settingsServices() = realServices(); }

QCoro::Task<AppSettings> saveSettings(ObjectDatabase db, std::function<void(AppSettings&)> change) {
  // QCoro tasks start running when called, so the count is already up when the caller gets the
  // task back; a settle check right after that will see this save.
  ++pending();
  // Lowers the count from a destructor, so a save that ends in an exception is counted out too.
  // Otherwise settingsSavesSettled() would wait forever.
  struct Done {
    ~Done() { --pending(); }
  } done;
  auto task = updateAppSettings(std::move(db), std::move(change));
  co_return co_await std::move(task);
}

void startSettingsSave(ObjectDatabase db, std::function<void(AppSettings&)> change) {
  engine::spawn(runSave(std::move(db), std::move(change)), "settings save");
}

int pendingSettingsSaves() { return pending(); }

// Polls instead of being notified. With nothing pending it finishes without a delay, and a save
// that starts during the wait extends it.
QCoro::Task<void> settingsSavesSettled() {
  while (pending() > 0) co_await engine::delay(5);
}

// Takes a fraction and rounds to the nearest whole percent: 0.724 gives 72%. Truncating would be
// wrong for values like 0.29, whose product with 100 lands just below 29.
QString percentText(double value) { return QString::number(std::lround(value * 100)) + QStringLiteral("%"); }

TextView* eyebrowText(const QString& text) { return new TextView(text, AppText::eyebrow()); }

// Starts from the default style and overrides only size, weight and colour. The view has no parent
// until the caller adds it to a layout.
TextView* plainText(const QString& text, double size, QColor color, int weight) {
  TextStyle s = defaultTextStyle();
  s.size = size;
  s.weight = weight;
  s.color = color;
  return new TextView(text, s);
}

// ---- ToggleSwitch ------------------------------------------------------------------------------

ToggleSwitch::ToggleSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : Pressable(parent), value_(value), onChanged_(std::move(onChanged)), knob_(this, settings_style::kToggleMs) {
  // Jumps, so a switch that starts on does not slide there when it first appears.
  knob_.jumpTo(value ? 1 : 0);
  setFixedSize(sizeHint());
  setOnPressed([this] {
    // The value flips before the callback, which therefore receives the new state.
    setValue(!value_);
    if (onChanged_) onChanged_(value_);
  });
}

// Does not call onChanged_, so code can bring the switch in line with a stored value without
// triggering another save.
void ToggleSwitch::setValue(bool v) {
  if (v == value_) return;
  value_ = v;
  knob_.animateTo(v ? 1 : 0);
  update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const double t = knob_.value();
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QColor fill = mixColor(pal.surfaceHigh, pal.accent, t);
  const QColor border = mixColor(pal.border, pal.accentBright, t);
  paintBox(p, track, track.height() / 2, fill, border, 1);
  const double inset = settings_style::kToggleKnobInset;
  const double d = track.height() - 2 * inset;
  // The knob's travel is what remains of the track after both insets and the knob. At 38 by 22 the
  // track is 37 by 21, the knob 21 - 6 = 15 wide and the travel 37 - 6 - 15 = 16, so x goes from
  // 3.5 when off to 19.5 when on.
  const double x = track.left() + inset + t * (track.width() - 2 * inset - d);
  p.setPen(Qt::NoPen);
  // The knob's colour switches at the halfway point, while track and border blend gradually.
  p.setBrush(t > 0.5 ? settings_style::kToggleKnobOn : pal.textSecondary);
  p.drawEllipse(QRectF(x, track.top() + inset, d, d));
  if (keyboardFocus()) paintFocusRing(p, track, track.height() / 2, pal.accentBright);
}

// ---- IconGhostButton ---------------------------------------------------------------------------

IconGhostButton::IconGhostButton(char32_t icon, std::function<void()> onPressed, QString tooltip, bool danger,
                                 QWidget* parent)
    : Pressable(parent), icon_(icon), danger_(danger) {
  setToolTip(tooltip);
  setFixedSize(sizeHint());
  setOnPressed(std::move(onPressed));
}

void IconGhostButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  if (hovered() || pressedDown())
    paintBox(p, QRectF(rect()), settings_style::kIconButtonRadius, pal.surfaceHigh, Qt::transparent, 0);
  // The danger flag affects only the icon's colour; the hover background is the same for both
  // kinds.
  paintIcon(p, icon_, QRectF(rect()), settings_style::kIconButtonIcon, danger_ ? pal.danger : pal.textSecondary);
}

// ---- PlainButton -------------------------------------------------------------------------------

namespace {
// Used for both measuring and painting, so the width from sizeHint() fits the drawn label.
const TextStyle& plainButtonStyle() { return settings_style::kPlainButton; }
}  // namespace

PlainButton::PlainButton(QString label, std::function<void()> onPressed, QWidget* parent)
    : Pressable(parent), label_(std::move(label)) {
  setOnPressed(std::move(onPressed));
}

QSize PlainButton::sizeHint() const {
  const QFontMetricsF fm(plainButtonStyle().font());
  // Rounded up so the label is not cut off: an advance of 61.2 gives 62 + 2 * 12 = 86.
  return QSize(int(std::ceil(fm.horizontalAdvance(label_))) + 2 * settings_style::kPlainButtonPad,
               settings_style::kPlainButtonHeight);
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  // At rest only the label is drawn; the tint appears under the pointer or while pressed.
  if (hovered() || pressedDown())
    paintBox(p, QRectF(rect()), settings_style::kPlainButtonRadius,
             withOpacity(pal.accent, settings_style::kPlainButtonHoverOpacity), Qt::transparent, 0);
  p.setFont(plainButtonStyle().font());
  p.setPen(pal.accentBright);
  p.drawText(rect(), Qt::AlignCenter, label_);
}
