/*
 * Shows the microphone, screen recording and system audio rows and keeps them in line with what
 * the platform reports. Actions change a few state members and call render(), which derives the
 * three rows from these and the last snapshot; refresh() alone replaces the snapshot. Requests and
 * the screenshot test are coroutines of one shape: set a busy flag, render, wait for the platform,
 * wait for refresh(), clear the flag, render. The first show starts the first reading, and
 * returning to the application repeats it.
 */
#include "components/onboarding/permissions_step.h"

#include "components/onboarding/audio_level_meter.h"
#include "components/onboarding/onboarding_list.h"
#include "components/onboarding/onboarding_style.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "engine/lifetime.h"
#include "engine/task.h"
#include "fonts_icons.h"
#include "theme.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include <cmath>

using native::AudioStreamKind;

namespace {
// Screen capture here depends on the session, not on a setting the user can change.
const QString kScreenBlocked = QStringLiteral("Blocked. Screen capture works in an X11 session only.");
const QString kScreenHint = QStringLiteral("For coding problems (Alt + S).");
const QString kScreenUnavailable = QStringLiteral(
    "Not on this Wayland desktop: Vantrelle works without screenshots here. Log in to an X11 session to use them.");
const QString kFootnote = QStringLiteral("No restart needed: changes show up here when you switch back to Vantrelle.");
}  // namespace

// Rounds to the nearest KB with halves going up: 1536 bytes give 2, and fewer than 512 give 0.
QString screenshotResultText(qint64 bytes) {
  return QStringLiteral("Captured a %1 KB screenshot").arg(std::lround(double(bytes) / 1024.0));
}

PermissionsStep::PermissionsStep(QWidget* parent) : QWidget(parent) {
  // Created once and handed to the rows again at each render(), so they outlive the rows' content.
  // They stay empty until render() at the end of this constructor fills them in.
  micButton_ = new PremiumButton({});
  screenButton_ = new PremiumButton({});
  systemButton_ = new PremiumButton({});
  micRow_ = new OnboardingItem({});
  screenRow_ = new OnboardingItem({});
  systemRow_ = new OnboardingItem({});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(onboarding_style::kPermissionsGap);
  column->addWidget(new OnboardingGroup({micRow_, screenRow_, systemRow_}));
  column->addWidget(new TextView(kFootnote, AppText::caption().withColor(AppColors::textTertiary())));
  // Grants are changed outside this application, so becoming active again is the moment to read
  // them. Before the first show started_ is false and nothing is read.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && started_) engine::spawn(refresh(), "permissions refresh");
  });
  render();
}

// render() keeps at most one of the two alive, so the order of the test does not matter; null when
// no test runs.
AudioLevelMeter* PermissionsStep::meter() const { return micMeter_ ? micMeter_.data() : systemMeter_.data(); }

void PermissionsStep::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (started_) return;
  started_ = true;
  engine::spawn(refresh(), "permissions refresh");
}

// The old snapshot stays in use during the wait, so the rows keep their state until the new one
// arrives. The widget can go away meanwhile, and no member may be touched before the watch has
// been tested.
QCoro::Task<void> PermissionsStep::refresh() {
  auto alive = engine::watch(this);
  auto checking = PlatformPermissions::check();
  PlatformPermissionSnapshot snapshot = co_await std::move(checking);
  if (!alive) co_return;
  snapshot_ = std::move(snapshot);
  render();
}

// The busy flag stays set across refresh(), so the button goes on loading until the new grant is
// known, not merely until the request has returned.
QCoro::Task<void> PermissionsStep::requestMic() {
  auto alive = engine::watch(this);
  micRequesting_ = true;
  render();
  auto requesting = PlatformPermissions::requestMicrophone();
  co_await std::move(requesting);
  if (!alive) co_return;
  auto refreshing = refresh();
  co_await std::move(refreshing);
  if (!alive) co_return;
  micRequesting_ = false;
  // A fresh grant starts the microphone test at once, which replaces a running system audio test.
  if (snapshot_ && snapshot_->microphone == PermissionGrantState::granted) tested_ = AudioStreamKind::microphone;
  render();
}

QCoro::Task<void> PermissionsStep::requestScreen() {
  auto alive = engine::watch(this);
  screenRequesting_ = true;
  // Clears the last test's result, so the row shows its hint again while the request runs.
  testText_.reset();
  render();
  auto requesting = PlatformPermissions::requestScreenRecording();
  co_await std::move(requesting);
  if (!alive) co_return;
  auto refreshing = refresh();
  co_await std::move(refreshing);
  if (!alive) co_return;
  screenRequesting_ = false;
  render();
}

// Takes a real screenshot and reports its size. The outcome starts out as the failure and is
// changed only once an image has arrived, so an exception needs no handling of its own. It is
// carried in locals because co_await is not allowed inside a catch handler, and is published after
// refresh() together with the cleared busy flag.
QCoro::Task<void> PermissionsStep::testScreenshot() {
  auto alive = engine::watch(this);
  screenshotTesting_ = true;
  testText_.reset();
  render();
  bool worked = false;
  QString text = kScreenBlocked;
  try {
    auto capturing = native::captureScreenshot();
    const native::Bytes image = co_await std::move(capturing);
    worked = true;
    text = screenshotResultText(image.size());
  } catch (...) {
  }
  if (!alive) co_return;
  auto refreshing = refresh();
  co_await std::move(refreshing);
  if (!alive) co_return;
  screenshotTesting_ = false;
  testWorked_ = worked;
  testText_ = text;
  render();
}

// tested_ holds a single kind, so pressing Test in one audio row ends the test in the other.
void PermissionsStep::toggleTest(AudioStreamKind kind) {
  if (tested_ == kind)
    tested_.reset();
  else
    tested_ = kind;
  render();
}

// Before the first snapshot both grants count as not determined and no device is known: the rows
// offer Allow, and system audio reports no output device.
void PermissionsStep::render() {
  const PermissionGrantState mic = snapshot_ ? snapshot_->microphone : PermissionGrantState::notDetermined;
  const PermissionGrantState screen = snapshot_ ? snapshot_->screenRecording : PermissionGrantState::notDetermined;
  const std::optional<QString> micName = snapshot_ ? snapshot_->micDeviceName : std::nullopt;
  const std::optional<QString> systemName = snapshot_ ? snapshot_->systemDeviceName : std::nullopt;

  // At most one meter, and only while its kind is tested.
  if (tested_ != AudioStreamKind::microphone && micMeter_) delete micMeter_.data();
  // Deleted at once and before the other kind's meter is created, so the two never exist together.
  // This also clears the row's guarded pointer, and the rebuild below finds no old meter to hide.
  if (tested_ != AudioStreamKind::systemAudio && systemMeter_) delete systemMeter_.data();
  if (tested_ == AudioStreamKind::microphone && !micMeter_)
    micMeter_ = new AudioLevelMeter(AudioStreamKind::microphone, QStringLiteral("Say something"));
  if (tested_ == AudioStreamKind::systemAudio && !systemMeter_)
    systemMeter_ = new AudioLevelMeter(AudioStreamKind::systemAudio, QStringLiteral("Play any sound"));

  auto testButton = [this](PremiumButton* button, AudioStreamKind kind) {
    button->rebuild({.onPressed = [this, kind] { toggleTest(kind); },
                     .label = tested_ == kind ? QStringLiteral("Stop") : QStringLiteral("Test"),
                     .variant = PremiumButtonVariant::secondary});
  };

  QString micSubtitle;
  switch (mic) {
    case PermissionGrantState::granted:
      micSubtitle = micName.value_or(QStringLiteral("No input device found"));
      testButton(micButton_, AudioStreamKind::microphone);
      break;
    // Unavailable is treated like not yet asked, so the user can still send a request.
    case PermissionGrantState::notDetermined:
    case PermissionGrantState::unavailable:
      micSubtitle = QStringLiteral("So Vantrelle can hear you.");
      micButton_->rebuild({.onPressed = [this] { engine::spawn(requestMic(), "microphone request"); },
                           .label = QStringLiteral("Allow"),
                           .loading = micRequesting_});
      break;
    case PermissionGrantState::denied:
      micSubtitle = QStringLiteral("Blocked. Turn it on in your sound settings.");
      micButton_->rebuild({.onPressed =
                               [] {
                                 engine::spawn(PlatformPermissions::openPrivacySettings(QStringLiteral("microphone")),
                                               "microphone settings");
                               },
                           .label = QStringLiteral("Open Settings")});
      break;
  }
  micRow_->rebuild({.title = QStringLiteral("Microphone"),
                    .icon = Icons::microphone,
                    .done = mic == PermissionGrantState::granted,
                    .subtitle = micSubtitle,
                    .trailing = micButton_,
                    .meter = micMeter_.data()});

  const bool screenGranted = screen == PermissionGrantState::granted;
  const bool screenUnavailable = screen == PermissionGrantState::unavailable;
  // The button is given up while screen capture is unavailable; a later snapshot that says
  // otherwise needs a new one.
  if (!screenUnavailable && !screenButton_) screenButton_ = new PremiumButton({});
  if (screenUnavailable) {
    // Said once, with nothing to press: no setting can change it.
  } else if (screenGranted) {
    screenButton_->rebuild({.onPressed = [this] { engine::spawn(testScreenshot(), "screenshot test"); },
                            .label = QStringLiteral("Test"),
                            .variant = PremiumButtonVariant::secondary,
                            .loading = screenshotTesting_});
  } else {
    screenButton_->rebuild({.onPressed = [this] { engine::spawn(requestScreen(), "screen recording request"); },
                            .label = QStringLiteral("Allow"),
                            .loading = screenRequesting_});
  }
  std::optional<QColor> screenColor;
  // Without a test result the colour stays unset and the row uses its default for the hint.
  if (testText_) screenColor = testWorked_ ? AppColors::success() : AppColors::danger();
  // The check mark needs a grant and a successful test, so a grant alone leaves the camera icon.
  // During a repeated test the last outcome still decides.
  screenRow_->rebuild({.title = QStringLiteral("Screen recording"),
                       .icon = Icons::camera,
                       .done = screenGranted && testWorked_,
                       .subtitle = screenUnavailable ? kScreenUnavailable : testText_.value_or(kScreenHint),
                       .subtitleColor = screenUnavailable ? std::nullopt : screenColor,
                       .trailing = screenUnavailable ? nullptr : screenButton_.data()});
  // The row has scheduled the button for deletion, but it lives on until control returns to the
  // event loop. Clearing the pointer now keeps a render() before that from reusing it.
  if (screenUnavailable) screenButton_ = nullptr;  // the row lets go of it

  // System audio has no grant to ask for, so Test is offered in every state, and the check mark
  // depends on an output device being known.
  testButton(systemButton_, AudioStreamKind::systemAudio);
  systemRow_->rebuild({.title = QStringLiteral("System audio"),
                       .icon = Icons::volume,
                       .done = systemName.has_value(),
                       .subtitle = systemName.value_or(QStringLiteral("No output device found")),
                       .trailing = systemButton_,
                       .meter = systemMeter_.data()});
}
