/*
 * Builds the page for appearance, window and sync settings, shows the stored values and saves
 * changes. The controls start from defaults; load copies the stored values into the fields, and
 * refresh pushes the fields into the controls. In the other direction a control calls a setter,
 * which updates its field and starts a save that changes that one setting. The theme differs: its
 * current value lives in the shared appThemeMode, which the select listens to. The opacity slider
 * holds a whole step from 0 to 10 and reports movement and its end separately, so that a drag is
 * stored once.
 */
#include "components/settings/general_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/info_bar.h"
#include "components/ui/kit_paint.h"
#include "components/ui/painted_box.h"
#include "components/ui/premium_select.h"
#include "components/ui/text_view.h"
#include "model/settings_writer.h"
#include "oauth.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace look = settings_style::general;

namespace {

Q_LOGGING_CATEGORY(lcGeneral, "vantrelle.settings")

// This desktop's app switcher, named inside two texts.
const QString kSwitcher = QStringLiteral("taskbar and Alt+Tab switcher");

QWidget* rowHeader(const QString& title, const QString& description) {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(look::kRowTextGap);
  l->addWidget(plainText(title, look::kRowTitleSize, AppColors::textPrimary(), look::kRowTitleWeight));
  l->addWidget(plainText(description, look::kRowDescriptionSize, AppColors::textSecondary()));
  return box;
}

QWidget* switchRow(QWidget* header, ToggleSwitch* toggle) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(look::kSwitchRowGap);
  l->addWidget(header, 1);
  l->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

QString themeLabel(ThemeMode m) {
  switch (m) {
    case ThemeMode::system:
      return QStringLiteral("Use system setting");
    case ThemeMode::light:
      return QStringLiteral("Light");
    case ThemeMode::dark:
      return QStringLiteral("Dark");
  }
  // Reached only by a value outside the three modes. The switch has no default case, so a compiler
  // can warn when a mode is added without a label.
  return {};
}

// The value pill: bright accent text in an accent-tinted pill.
class ValuePill : public PaintedBox {
 public:
  explicit ValuePill(TextView* text)
      : PaintedBox({.fill = withOpacity(AppColors::accent(), look::kPillFillOpacity),
                    .border = withOpacity(AppColors::accentBright(), look::kPillBorderOpacity),
                    .radius = look::kPillRadius}) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(look::kPillPadding);
    l->addWidget(text);
  }
};

// The back-fill stops when it reads sync as off, so it starts only once the switch is stored.
QCoro::Task<void> storeSyncOnThenBackfill(ObjectDatabase db) {
  auto storing = saveSettings(db, [](AppSettings& s) { s.syncEnabled = true; });
  // Waiting here fixes the order. If the save throws, the coroutine ends and no back-fill starts.
  co_await std::move(storing);
  // This is the last use of `db`, so it can be moved; the save above needed it intact.
  auto backfilling = settingsServices().backfillSessions(std::move(db));
  co_await std::move(backfilling);
}

}  // namespace

// ---- OpacitySlider -----------------------------------------------------------------------------

OpacitySlider::OpacitySlider(double value, std::function<void(double)> onChanged,
                             std::function<void(double)> onChangeEnd, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)), onChangeEnd_(std::move(onChangeEnd)) {
  // setValue does not call onChanged_, so creating the slider reports no change.
  setValue(value);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(look::kSliderHeight);
}

// The label is a child of the window, not of the slider, so it would outlive the slider without
// this. If the window has already deleted it, the QPointer is null and the delete does nothing.
OpacitySlider::~OpacitySlider() { delete label_.data(); }

// Converts an opacity to the nearest step: 0.9 gives 0.4 / 0.05, which rounds to 8, and 0.83 gives
// about 6.6, so step 7 or 0.85. Rounding also absorbs small floating-point errors. Values outside
// the range go to the nearest end, as 0.3 does to step 0.
void OpacitySlider::setValue(double v) {
  step_ = std::clamp(int(std::lround((v - 0.5) / 0.05)), 0, 10);
  update();
}

// Maps a horizontal position to the nearest step. With an inset of 10 and a width of 220 the track
// runs from 10 to 210, so x = 75 gives 65 / 200 = 0.325 and step 3. Positions beyond the track
// give 0 or 10, which lets a drag run past the ends. The minimum of 1.0 avoids dividing by zero
// when the widget is no wider than its insets.
int OpacitySlider::stepAt(double x) const {
  const double left = look::kSliderInset, right = width() - look::kSliderInset;
  const double t = std::clamp((x - left) / std::max(1.0, right - left), 0.0, 1.0);
  return int(std::lround(t * 10));
}

// Reports only a real change of step, so mouse moves within one step cause no repaint and no
// callback.
void OpacitySlider::moveTo(int step) {
  if (step == step_) return;
  step_ = step;
  update();
  placeLabel();
  if (onChanged_) onChanged_(value());
}

// The label floats over whatever stands above the slider, so it lives on the window.
void OpacitySlider::placeLabel() {
  // Outside a drag the label is hidden but kept, and the next drag uses it again.
  if (!dragging_) {
    if (label_) label_->hide();
    return;
  }
  const AppPalette& pal = AppColors::active();
  if (!label_) {
    auto* box = new PaintedBox(PaintedBoxProps{pal.accent, Qt::transparent, 0, look::kDragLabelRadius}, window());
    box->setObjectName(QStringLiteral("opacityDragLabel"));
    // The label must not take mouse events from the widgets it floats over.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(look::kDragLabelPadding);
    l->addWidget(new TextView(QString(), look::kDragLabel.withColor(onColor(pal.accent, pal))));
    label_ = box;
  }
  auto* text = label_->findChild<TextView*>();
  text->setText(percentText(value()));
  // The size has to follow the new text before the move below, which uses the label's width and
  // height to centre it over the thumb.
  label_->adjustSize();
  const double left = look::kSliderInset, right = width() - look::kSliderInset;
  // Must match the thumb position in paintEvent, or the label drifts away from the thumb. With an
  // inset of 10 and a width of 220, step 8 gives 10 + 200 * 0.8 = 170.
  const double x = left + (right - left) * step_ / 10.0;
  // Mapped to window coordinates, because the label is positioned relative to the window.
  const QPoint thumbTop = mapTo(window(), QPoint(int(std::lround(x)), int(height() / 2.0 - look::kThumbDragRadius)));
  label_->move(thumbTop.x() - label_->width() / 2, thumbTop.y() - look::kDragLabelGap - label_->height());
  label_->show();
  label_->raise();
}

void OpacitySlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  // Called here as well because moveTo returns early when the press lands on the current step, and
  // the label should show in that case too.
  placeLabel();
  moveTo(stepAt(e->position().x()));
}

void OpacitySlider::mouseMoveEvent(QMouseEvent* e) {
  if (dragging_) moveTo(stepAt(e->position().x()));
}

void OpacitySlider::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  moveTo(stepAt(e->position().x()));
  // Cleared before the callback: refresh leaves a dragging slider alone, and endOpacityDrag, which
  // calls it, needs the slider to take the final value.
  dragging_ = false;
  placeLabel();
  update();
  // Runs even when the step is the same as before the press, so a plain click also ends in a save.
  if (onChangeEnd_) onChangeEnd_(value());
}

// A key press counts as a whole change, so it reports both the new value and the end. The label
// stays hidden because dragging_ is not set.
void OpacitySlider::keyPressEvent(QKeyEvent* e) {
  int to = step_;
  if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
    to = std::max(0, step_ - 1);
  else if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
    to = std::min(10, step_ + 1);
  else
    return QWidget::keyPressEvent(e);
  // At either end of the range the key is consumed but nothing is reported or saved.
  if (to == step_) return;
  moveTo(to);
  if (onChangeEnd_) onChangeEnd_(value());
}

void OpacitySlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const double left = look::kSliderInset, right = width() - look::kSliderInset, cy = height() / 2.0;
  const double x = left + (right - left) * step_ / 10.0;
  const double track = look::kTrackHeight;
  // Painted from back to front: the full track, the filled part up to the thumb, the ticks, the
  // thumb and last the focus ring.
  paintBox(p, QRectF(left, cy - track / 2, right - left, track), track / 2, pal.surfaceHigh, Qt::transparent, 0);
  paintBox(p, QRectF(left, cy - track / 2, x - left, track), track / 2, pal.accent, Qt::transparent, 0);
  p.setPen(Qt::NoPen);
  // Eleven ticks mark steps 0 to 10. At step 8, ticks 0 to 8 get the passed colour and the last
  // two the muted one.
  for (int i = 0; i <= 10; ++i) {
    const double tx = left + (right - left) * i / 10.0;
    p.setBrush(withOpacity(i <= step_ ? settings_style::kSliderTickPassed : pal.textMuted, look::kTickOpacity));
    p.drawEllipse(QPointF(tx, cy), look::kTickRadius, look::kTickRadius);
  }
  p.setBrush(pal.accentBright);
  const double thumb = dragging_ ? look::kThumbDragRadius : look::kThumbRadius;
  p.drawEllipse(QPointF(x, cy), thumb, thumb);
  const double ring = look::kThumbFocusRadius;
  if (hasFocus()) paintFocusRing(p, QRectF(x - ring, cy - ring, 2 * ring, 2 * ring), ring, pal.accentBright);
}

// ---- GeneralSection ----------------------------------------------------------------------------

GeneralSection::GeneralSection(ObjectDatabase db, QWidget* parent)
    : SettingsSection(QStringLiteral("General"), QStringLiteral("Appearance and window behavior"), nullptr, parent),
      db_(std::move(db)) {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  col->addWidget(eyebrowText(QStringLiteral("APPEARANCE")));
  col->addSpacing(look::kEyebrowGap);
  col->addWidget(rowHeader(QStringLiteral("App theme"),
                           QStringLiteral("Theme for the app window. The in-session HUD stays dark so it reads over "
                                          "whatever you're sharing.")));
  col->addSpacing(look::kSelectGap);
  auto* theme = new PremiumSelect<ThemeMode>({.value = appThemeMode().value(),
                                              .items = {ThemeMode::system, ThemeMode::light, ThemeMode::dark},
                                              .label = themeLabel,
                                              .onChanged = [this](const ThemeMode& m) { setThemeMode(m); }});
  theme->setMaximumWidth(look::kSelectMaxWidth);
  theme->setAccessibleName(themeLabel(appThemeMode().value()));
  theme_ = theme;
  col->addWidget(theme_, 0, Qt::AlignLeft);
  // Keeps the select in line with the shared theme mode whoever changes it, including setThemeMode
  // below. The guard is a member, and members are destroyed before the QWidget base deletes its
  // children, so it goes before the select its callback points to.
  themeListener_ = engine::ListenerGuard(appThemeMode(), [theme] {
    auto props = theme->props();
    props.value = appThemeMode().value();
    theme->rebuild(props);
    theme->setAccessibleName(themeLabel(appThemeMode().value()));
  });

  col->addSpacing(look::kRowGap);
  auto* opacityRow = new QHBoxLayout;
  opacityRow->setSpacing(look::kSwitchRowGap);
  opacityRow->addWidget(rowHeader(QStringLiteral("HUD opacity"),
                                  QStringLiteral("How solid the active session panel is over the desktop blur - lower "
                                                 "is more see-through")),
                        1);
  // Shows the default of 0.9 until load has read the stored value.
  pill_ = plainText(percentText(opacity_), look::kPillTextSize, AppColors::accentBright(), look::kPillTextWeight);
  pill_->setSingleLine(true);
  opacityRow->addWidget(new ValuePill(pill_), 0, Qt::AlignVCenter);
  col->addLayout(opacityRow);
  col->addSpacing(look::kSliderGap);
  slider_ = new OpacitySlider(
      opacity_, [this](double v) { dragOpacity(v); }, [this](double v) { endOpacityDrag(v); });
  col->addWidget(slider_);

  col->addSpacing(look::kGroupGap);
  col->addWidget(eyebrowText(QStringLiteral("PRIVACY & SYNC")));
  col->addSpacing(look::kEyebrowGap);
  hideSwitch_ = new ToggleSwitch(false, [this](bool v) { setHide(v); });
  col->addWidget(switchRow(
      rowHeader(QStringLiteral("Hide from taskbar"),
                QStringLiteral("Keeps Vantrelle out of the ") + kSwitcher +
                    QStringLiteral(" at all times. Screen shares still see the window itself on this desktop, so "
                                   "share a single window rather than the whole screen.")),
      hideSwitch_));
  notice_ =
      new InfoBar({.severity = InfoBarSeverity::info,
                   .title = QStringLiteral("Reaching the window"),
                   .message = QStringLiteral("While no session is running, the window won't show in the ") + kSwitcher +
                              QStringLiteral(". Keep it in view, or click it directly, to return to it.")});
  // The notice sits in a box of its own so that its top gap disappears with it. refresh finds this
  // box through notice_->parentWidget(), so the notice must stay its direct child.
  auto* noticeBox = new QWidget;
  auto* nb = new QVBoxLayout(noticeBox);
  nb->setContentsMargins(0, look::kNoticeGap, 0, 0);
  nb->addWidget(notice_);
  col->addWidget(noticeBox);
  noticeBox->setVisible(false);

  const QString dashboard = webBaseUrl() + QStringLiteral("/dashboard");
  col->addSpacing(look::kRowGap);
  transcriptSwitch_ = new ToggleSwitch(false, [this](bool v) { setSyncTranscripts(v); });
  col->addWidget(switchRow(
      rowHeader(QStringLiteral("Sync transcripts to the dashboard"),
                QStringLiteral("Each finished session's transcript is mirrored to your account so you can read it on "
                               "the web dashboard at %1. Off, what was said stays on this machine only.")
                    .arg(dashboard)),
      transcriptSwitch_));
  col->addSpacing(look::kRowGap);
  resumeSwitch_ = new ToggleSwitch(false, [this](bool v) { setSyncResumes(v); });
  col->addWidget(switchRow(
      rowHeader(QStringLiteral("Sync resumes to the dashboard"),
                QStringLiteral("Each resume you add is uploaded, file and summary, to your account so you can read "
                               "and download it on the web dashboard at %1. Resumes already in the library sync "
                               "their summary only, because the app no longer holds their file.")
                    .arg(dashboard)),
      resumeSwitch_));

  setBody(scrollingBody(content));
  engine::spawn(load(), "general settings load");
}

// Without stored settings the defaults stay in place, and loaded_ is true all the same: it means
// the read has finished, not that values were found.
QCoro::Task<void> GeneralSection::load() {
  auto alive = engine::watch(this);
  auto read = readAppSettings(db_);
  std::optional<AppSettings> s = co_await std::move(read);
  if (!alive) co_return;
  loaded_ = true;
  if (!s) co_return;
  opacity_ = s->hudOpacity;
  hide_ = s->hideFromTaskbar;
  syncTranscripts_ = s->syncEnabled;
  syncResumes_ = s->syncResumes;
  refresh();
}

void GeneralSection::refresh() {
  pill_->setText(percentText(opacity_));
  // Leaves the slider alone during a drag; otherwise a settings read that finishes then would pull
  // the thumb away from the pointer.
  if (!slider_->dragging()) slider_->setValue(opacity_);
  hideSwitch_->setValue(hide_);
  transcriptSwitch_->setValue(syncTranscripts_);
  resumeSwitch_->setValue(syncResumes_);
  // Toggles the wrapper around the notice, not the notice itself, so the gap goes too.
  notice_->parentWidget()->setVisible(hide_);
}

// Applies the mode to the running app first, which also updates the select through its listener,
// and then stores it by name.
void GeneralSection::setThemeMode(ThemeMode mode) {
  appThemeMode().setValue(mode);
  const QString name = themeModeName(mode);
  startSettingsSave(db_, [name](AppSettings& s) { s.themeMode = name; });
}

void GeneralSection::dragOpacity(double value) {
  opacity_ = value;
  pill_->setText(percentText(opacity_));
}

void GeneralSection::endOpacityDrag(double value) {
  // The stored value is exactly (50 + 5i) / 100, never an accumulated float.
  const double stored = double(50 + 5 * int(std::lround((value - 0.5) / 0.05))) / 100.0;
  opacity_ = stored;
  refresh();
  startSettingsSave(db_, [stored](AppSettings& s) { s.hudOpacity = stored; });
}

void GeneralSection::setHide(bool value) {
  hide_ = value;
  refresh();
  try {
    // Has to come before the save, because an exception here must skip it.
    settingsServices().setTaskbarHidden(value);
  } catch (const std::exception& e) {
    // Not stored: the next start-up would hide or show the window against what the core did.
    qCWarning(lcGeneral) << "Hiding from the taskbar failed:" << e.what();
    return;
  }
  startSettingsSave(db_, [value](AppSettings& s) { s.hideFromTaskbar = value; });
}

void GeneralSection::setSyncTranscripts(bool value) {
  syncTranscripts_ = value;
  refresh();
  if (!value) {
    // Turning sync off only stores the flag; no back-fill is started.
    startSettingsSave(db_, [](AppSettings& s) { s.syncEnabled = false; });
    return;
  }
  showInfoBar(this, InfoBarSeverity::info, QStringLiteral("Syncing existing sessions"),
              QStringLiteral("Your saved sessions are being mirrored to the dashboard in the background."),
              kSettingsBarMs);
  // The save is part of this coroutine because the back-fill has to wait for it. The coroutine has
  // its own copy of the database handle and does not use the section, so it can go on after the
  // page is closed.
  engine::spawn(storeSyncOnThenBackfill(db_), "session back-fill");
}

void GeneralSection::setSyncResumes(bool value) {
  syncResumes_ = value;
  refresh();
  startSettingsSave(db_, [value](AppSettings& s) { s.syncResumes = value; });
  // Only turning the switch on starts a back-fill; turning it off just saves the flag.
  if (value) engine::spawn(settingsServices().backfillResumes(db_), "resume back-fill");
}
