/*
 * Lets the user pick a microphone and a system audio device, and shows a live level under each
 * choice. AudioSection loads the settings, both device lists and the microphone permission in a
 * coroutine, then build() swaps the loading body for the two groups. Each group's DeviceMeter
 * listens to its own native monitor: a level goes through onLevel() into the peak, the silence
 * count and the dot's target, and then to a repaint of what changed. While frames are running, the
 * meters draw on the shared MeterClock, which holds raw meter pointers, so a meter must be
 * forgotten there before it dies.
 */
#include "components/settings/audio_section.h"

#include "components/settings/settings_support.h"
#include "components/ui/info_bar.h"
#include "components/ui/kit_paint.h"
#include "components/ui/level_meter_math.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_select.h"
#include "components/ui/text_view.h"
#include "core/core_stream.h"
#include "microphone_access.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <engine/lifetime.h>
#include <engine/task.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using native::AudioStreamKind;

// load() passes saved ids through here, so a pinned device that is not listed now shows as the
// none choice. The saved setting itself is not rewritten by that; it changes only when a device is
// chosen.
std::optional<QString> knownDeviceOr(const std::optional<QString>& id,
                                     const std::vector<native::AudioDevice>& devices) {
  if (!id) return std::nullopt;
  for (const auto& d : devices)
    if (d.id == *id) return id;
  return std::nullopt;
}

QString deviceOptionLabel(const std::optional<QString>& id, const std::vector<native::AudioDevice>& devices,
                          const QString& noneLabel) {
  if (!id) return noneLabel;
  for (const auto& d : devices)
    if (d.id == *id) return d.isDefault ? d.name + QStringLiteral(" (default)") : d.name;
  return QStringLiteral("Unavailable device");
}

// The 81 is the 27 gaps of 3 px between 28 bars, so this must change together with kBars and
// kBarGap. A meter 400 px wide leaves a strip of 400 - 26 - 12 - 118 = 244 px, which gives bars of
// (244 - 81) / 28, about 5.8 px.
double meterBarWidth(double stripWidth) { return (stripWidth - 81) / 28.0; }

// ---- DeviceMeter -------------------------------------------------------------------------------

namespace {
constexpr double kStatusWidth = 118;
constexpr double kDotBox = 16, kDotGap = 10, kStripGap = 12, kStripHeight = 12, kBarGap = 3;
TextStyle statusStyle() { return TextStyle{.size = 11.5, .weight = 600}; }
}  // namespace

// One frame clock for every meter: a frame repaints what changed in all of them at once, so the
// two meters of the section flush together. It wakes only when some meter has something to show
// (a level for the strip, or the dot's next visible step), at most at the display's rate, and
// stops as soon as nothing moves.
class MeterClock : public QObject {
 public:
  // The clock is created on first use as a child of the application object, which deletes it. The
  // QPointer then turns null, which is why ticking() and forget() test it and never create a clock
  // themselves.
  static MeterClock& instance() {
    if (!clock_s) clock_s = new MeterClock(QCoreApplication::instance());
    return *clock_s;
  }
  // Whether a frame is coming.
  static bool ticking() { return clock_s && clock_s->timer_.isActive(); }
  // Drops `m` from the frames to come, if a clock runs at all.
  static void forget(DeviceMeter* m) {
    if (clock_s) std::erase_if(clock_s->waiting_, [m](const Wish& w) { return w.meter == m; });
  }
  qint64 now() const { return clock_.elapsed(); }
  // `m` gets the first frame at or after `dueMs` on this clock (the next frame by default).
  void want(DeviceMeter* m, qint64 dueMs = 0) {
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [m](const Wish& w) { return w.meter == m; });
    if (it == waiting_.end())
      waiting_.push_back({m, dueMs});
    else
      it->dueMs = std::min(it->dueMs, dueMs);
    arm();
  }

 private:
  struct Wish {
    DeviceMeter* meter;
    qint64 dueMs;
  };
  explicit MeterClock(QObject* parent) : QObject(parent) {
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 t = now();
      lastFrameMs_ = t;
      std::vector<DeviceMeter*> due;
      // The due wishes leave the list before any frame() runs, because frame() may call want() and
      // grow waiting_. Calling it from inside this loop would change the vector while it is being
      // walked.
      std::erase_if(waiting_, [&](const Wish& w) {
        if (w.dueMs > t) return false;
        due.push_back(w.meter);
        return true;
      });
      for (DeviceMeter* m : due) m->frame(t);
      // Covers the wishes that were not due yet, and stops the timer when none is left.
      arm();
    });
  }
  void arm() {
    if (waiting_.empty()) {
      timer_.stop();
      return;
    }
    qint64 next = waiting_.front().dueMs;
    for (const Wish& w : waiting_) next = std::min(next, w.dueMs);
    // Keeps frames at least 16 ms apart however early a wish is due. With the last frame at 100, a
    // wish due at 0 and the clock at 105, the next frame falls at 116 and the timer gets 11 ms.
    next = std::max(next, lastFrameMs_ + kFrameMs);
    timer_.start(int(std::max<qint64>(0, next - now())));
  }
  static constexpr int kFrameMs = 16;  // the display's rate
  static inline QPointer<MeterClock> clock_s;
  QElapsedTimer clock_;
  QTimer timer_;
  // Starting one frame in the past lets the very first frame come without a wait.
  qint64 lastFrameMs_ = -kFrameMs;
  std::vector<Wish> waiting_;
};

namespace {
// Rounds a level of 0..1 to one of the dot's steps, so 0.5 gives 32 and 0.505 (32.32) gives 32
// too. Animation and painting must both round here, or frames would be asked for that change
// nothing.
int pulseStep(double level) { return int(std::lround(level * DeviceMeter::kPulseSteps)); }
}  // namespace

// The pulse dot in its 16 px box; its glow reaches 2 px past the box at full level.
class MeterPulseDot : public QWidget {
 public:
  explicit MeterPulseDot(DeviceMeter* meter) : QWidget(meter), meter_(meter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The extra 2 px hold the glow on the right: at full level its radius is 6 + 2 + 2 = 10 around
    // x = 8, which ends at 18. The height is read once, so the meter must have its fixed height
    // before the dot is made.
    setGeometry(0, 0, int(kDotBox) + 2, meter->height());
  }
  // The step the dot was last painted at.
  int shownStep = -1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The widget is declared opaque, so Qt clears nothing behind it and the whole rectangle has to
    // be filled before the dot is drawn.
    p.fillRect(rect(), DeviceMeter::backdrop());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = meter_->statusColor();
    // Recorded at paint time, so that frame() compares against what is really on screen and not
    // against a step that was only asked for.
    shownStep = pulseStep(meter_->pulseLevel());
    const double n = shownStep / DeviceMeter::kPulseSteps;
    const double d = 5 * n + 7;
    const QPointF centre(kDotBox / 2, height() / 2.0);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(c, (0.5 * n + 0.25) * 0.5));
    p.drawEllipse(centre, d / 2 + 2 * n + 2, d / 2 + 2 * n + 2);
    p.setBrush(c);
    p.drawEllipse(centre, d / 2, d / 2);
  }

 private:
  DeviceMeter* meter_;
};

DeviceMeter::DeviceMeter(AudioStreamKind kind, std::optional<QString> deviceId, QWidget* parent)
    : QWidget(parent), kind_(kind), deviceId_(std::move(deviceId)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(16);
  // It paints the dialog's backdrop under itself, so that a level's repaint stops here instead of
  // repainting the see-through section, the dialog and its shadow behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The dot has to exist before start(), since the levels and errors that start() subscribes to
  // end in pulseTo(), which uses dot_.
  dot_ = new MeterPulseDot(this);
  start();
}

DeviceMeter::~DeviceMeter() {
  // The clock keeps a plain pointer to the meter, so a wish left behind would have it call frame()
  // on a destroyed object.
  MeterClock::forget(this);
  stop();
}

void DeviceMeter::setDevice(AudioStreamKind kind, std::optional<QString> deviceId) {
  if (kind == kind_ && deviceId == deviceId_) return;
  kind_ = kind;
  deviceId_ = std::move(deviceId);
  // The old subscription is cancelled before start() resets the state, so that levels of the
  // previous device do not count toward the new one.
  stop();
  start();
}

void DeviceMeter::start() {
  monitor_ = native::AudioMonitor::create();
  ++starts_;
  error_.reset();
  peak_ = 0;
  // Starting at the limit makes receiving() false until the first level above kSilence arrives, so
  // a fresh meter reads "No signal yet".
  silent_ = kSilentEvents;
  pulse_ = pulseTarget_ = 0;
  // Ends any glide of the previous device. A wish may still wait on the clock, but frame() skips
  // the dot while this is -1.
  pulseStart_ = -1;
  update();
  // The callbacks hold a guarded pointer, so an event delivered after the meter is gone is
  // dropped.
  QPointer<DeviceMeter> self(this);
  subscription_ = answers::unwrapCore(monitor_->levels(kind_, deviceId_))
                      .listen(
                          [self](double level) {
                            if (self) self->onLevel(level);
                          },
                          [self](std::exception_ptr e) {
                            if (!self) return;
                            // Rethrowing is the way to read the message out of an exception_ptr.
                            // Only start() clears error_ again, so the meter stays at
                            // "Unavailable" until its device or kind changes.
                            try {
                              std::rethrow_exception(e);
                            } catch (const std::exception& x) {
                              self->error_ = QString::fromUtf8(x.what());
                            } catch (...) {
                              self->error_ = QStringLiteral("unknown failure");
                            }
                            self->pulseTo(0);
                            self->update();
                          });
}

void DeviceMeter::stop() {
  subscription_.cancel();
  // monitor_ is emptied before the native stop runs, so running() is already false if that throws,
  // and a second stop() finds nothing to do.
  if (auto m = std::exchange(monitor_, nullptr)) {
    try {
      m->stop();
    } catch (...) {
      // The core is already gone: nothing left to stop.
    }
  }
}

void DeviceMeter::onLevel(double level) {
  peak_ = level_meter::nextPeak(peak_, level);
  // One level above kSilence resets the count, and 20 quiet ones in a row end receiving(). Short
  // pauses in speech therefore do not flip the status: after 19 quiet levels it still reads
  // "Receiving audio".
  silent_ = level > kSilence ? 0 : silent_ + 1;
  // While frames are being drawn the strip follows at the next one, together with the dots and
  // the other meter; otherwise at once, without a wake-up of its own.
  const bool ticking = MeterClock::ticking();
  // The clock's state has to be read before this call, because pulseTo() may start the clock
  // itself, and the strip would then wait for a frame instead of following at once.
  pulseTo(receiving() && !error_ ? normalized() : 0.0);
  if (!ticking) {
    repaintChanges();
    return;
  }
  levelPending_ = true;
  // A hidden meter asks for no frame. When it is shown again, paintEvent() draws from the current
  // values anyway.
  if (isVisible()) MeterClock::instance().want(this);
}

void DeviceMeter::pulseTo(double target) {
  if (target == pulseTarget_) return;
  pulseTarget_ = target;
  if (!isVisible() || pulseStep(target) == pulseStep(pulse_)) {
    // Hidden, or no pixel of the dot would move: nothing to animate.
    if (pulseStep(target) != pulseStep(pulse_)) dot_->update();
    pulse_ = target;
    pulseStart_ = -1;
    return;
  }
  // A glide interrupted by a new target goes on from the level reached so far, so the dot does not
  // jump back.
  pulseFrom_ = pulse_;
  pulseStart_ = MeterClock::instance().now();
  MeterClock::instance().want(this, nextStepMs());
}

qint64 DeviceMeter::nextStepMs() const {
  // The eased glide's step flips where its level crosses half a step past the one shown now.
  const double dir = pulseTarget_ > pulseFrom_ ? 1 : -1;
  const double boundary = (pulseStep(pulse_) + 0.5 * dir) / kPulseSteps;
  // The divisor is not zero: pulseTo() starts a glide only when start and target round to
  // different steps.
  const double share = (boundary - pulseFrom_) / (pulseTarget_ - pulseFrom_);
  // No further step lies before the target, so one last frame at the end settles pulse_ on it and
  // ends the glide.
  if (share >= 1) return pulseStart_ + kPulseMs;
  const double t = 1 - std::cbrt(1 - std::max(0.0, share));
  return pulseStart_ + qint64(std::ceil(t * kPulseMs));
}

void DeviceMeter::frame(qint64 nowMs) {
  // A frame may come for a pending level alone, with no glide running.
  if (pulseStart_ >= 0) {
    const double t = std::clamp(double(nowMs - pulseStart_) / kPulseMs, 0.0, 1.0);
    // Cubic ease-out: halfway through the time the dot has covered 1 - 0.5³ = 0.875 of the way.
    // nextStepMs() inverts exactly this curve, so the two must change together.
    const double eased = 1 - std::pow(1 - t, 3);
    pulse_ = t >= 1 ? pulseTarget_ : pulseFrom_ + (pulseTarget_ - pulseFrom_) * eased;
    if (t >= 1)
      pulseStart_ = -1;
    else
      MeterClock::instance().want(this, nextStepMs());
    if (pulseStep(pulse_) != dot_->shownStep) dot_->update();
  }
  if (std::exchange(levelPending_, false)) repaintChanges();
}

void DeviceMeter::repaintChanges() {
  // A new colour or status changes every lit bar, the dot and the text alike.
  if (statusColor() != shownColor_ || statusText() != shownStatus_) {
    update();
    return;
  }
  const int lit = litBars();
  // Only the bars between the old and new count change. Going from 14 lit to 10 repaints bars 10
  // to 13. The shown values are set in paintEvent(), so several changes before one paint are all
  // measured from what is on screen.
  if (lit != shownBars_) update(barsArea(std::min(lit, shownBars_), std::max(lit, shownBars_)));
}

QColor DeviceMeter::backdrop() { return AppColors::canvas(); }

QRect DeviceMeter::barsArea(int from, int to) const {
  const double left = kDotBox + kDotGap;
  const double w = meterBarWidth(width() - left - kStripGap - kStatusWidth);
  if (w <= 0 || to <= from) return {};
  // The lower bound matters before the first paint, when shownBars_ is still -1. The last gap is
  // taken off because the range ends at the right edge of bar to - 1.
  const double x0 = left + std::max(0, from) * (w + kBarGap), x1 = left + to * (w + kBarGap) - kBarGap;
  // One more pixel on each side takes in the antialiased edges of bars that lie at fractional
  // positions.
  return QRectF(x0, 0, x1 - x0, height()).toAlignedRect().adjusted(-1, 0, 1, 0);
}

QRect DeviceMeter::statusArea() const { return QRect(int(width() - kStatusWidth), 0, int(kStatusWidth), height()); }

double DeviceMeter::normalized() const { return peak_ <= 0 ? 0.0 : level_meter::scaled(peak_); }

QString DeviceMeter::statusText() const {
  if (error_) return QStringLiteral("Unavailable");
  if (receiving()) return QStringLiteral("Receiving audio");
  return QStringLiteral("No signal yet");
}

QColor DeviceMeter::statusColor() const {
  if (error_) return AppColors::danger();
  if (receiving()) return AppColors::success();
  return AppColors::textMuted();
}

// An error leaves peak_ as it was, so the strip has to be emptied here. Otherwise a normalised
// level of 0.5 lights 14 bars.
int DeviceMeter::litBars() const { return error_ ? 0 : int(std::lround(normalized() * kBars)); }

void DeviceMeter::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette& pal = AppColors::active();
  const QColor c = statusColor();
  // These three record what is now on screen, and repaintChanges() compares against them. They
  // must be the values drawn below, or a later change would go unnoticed.
  shownBars_ = litBars();
  shownColor_ = c;
  shownStatus_ = statusText();
  // Only what the repaint asked for is drawn: a level mostly moves a few bars.
  const QRect dirty = e->rect();
  p.fillRect(dirty, backdrop());
  const double left = kDotBox + kDotGap;
  const double w = meterBarWidth(width() - left - kStripGap - kStatusWidth);
  const double h = kStripHeight, top = (height() - h) / 2.0;
  if (w > 0) {
    const QColor track = withOpacity(pal.overlay, 0.07);
    for (int i = 0; i < kBars; ++i) {
      const QRectF bar(left + i * (w + kBarGap), top, w, h);
      if (!bar.intersects(dirty)) continue;
      // Lit bars shift toward gold along the strip: bar 14 takes a share of 14 / 28 * 0.55 =
      // 0.275, and the last one about 0.53.
      const QColor fill = i < shownBars_ ? mixColor(c, pal.gold, double(i) / kBars * 0.55) : track;
      paintBox(p, bar, std::min(h / 2, w / 2), fill, Qt::transparent, 0);
    }
  }
  if (!dirty.intersects(statusArea())) return;
  p.setFont(statusStyle().font());
  p.setPen(c);
  p.drawText(QRectF(statusArea()), Qt::AlignRight | Qt::AlignVCenter,
             p.fontMetrics().elidedText(shownStatus_, Qt::ElideRight, int(kStatusWidth)));
}

// ---- AudioSection ------------------------------------------------------------------------------

namespace {
const QString kMicNone = QStringLiteral("System default input");
const QString kSystemNone = QStringLiteral("All apps (no device pinned)");

std::vector<native::AudioDevice> toVector(const native::List<native::AudioDevice>& list) {
  return std::vector<native::AudioDevice>(list.begin(), list.end());
}
}  // namespace

AudioSection::AudioSection(ObjectDatabase db, QWidget* parent)
    : SettingsSection(QStringLiteral("Audio"), QStringLiteral("Capture devices for your mic and the system audio"),
                      nullptr, parent),
      db_(std::move(db)) {
  setBody(loadingBody());
  // Loading runs on after the constructor returns, so until build() the meters and selects are
  // null and loading() is true.
  engine::spawn(load(), "audio settings load");
}

QCoro::Task<void> AudioSection::load() {
  // The section can be destroyed during any of the waits below, so this is tested after each one,
  // before a member is touched again. The members are filled only after the last wait, so no
  // half-loaded state can be seen.
  auto alive = engine::watch(this);
  auto read = readAppSettings(db_);
  std::optional<AppSettings> s = co_await std::move(read);
  if (!alive) co_return;
  auto micList = native::listAudioDevices(AudioStreamKind::microphone);
  auto mics = co_await std::move(micList);
  if (!alive) co_return;
  auto outList = native::listAudioDevices(AudioStreamKind::systemAudio);
  auto outputs = co_await std::move(outList);
  if (!alive) co_return;
  auto asking = MicrophoneAccess::isAllowed();
  const bool allowed = co_await std::move(asking);
  if (!alive) co_return;
  mics_ = toVector(mics);
  outputs_ = toVector(outputs);
  micAllowed_ = allowed;
  micId_ = knownDeviceOr(s ? s->micDeviceId : std::nullopt, mics_);
  systemId_ = knownDeviceOr(s ? s->systemDeviceId : std::nullopt, outputs_);
  loading_ = false;
  build();
}

// Builds one titled choice with its meter and hands both back through `select` and `meter`. With
// no devices `select` is set to null, but the meter is still made and starts listening at once.
// The returned box has no parent until the caller adds it to a layout.
QWidget* AudioSection::group(const QString& title, const QString& description, const QString& noneLabel,
                             const std::vector<native::AudioDevice>& devices, const std::optional<QString>& selected,
                             AudioStreamKind kind, std::function<void(std::optional<QString>)> onChanged,
                             PremiumSelectBase** select, DeviceMeter** meter) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(eyebrowText(title));
  col->addSpacing(4);
  col->addWidget(plainText(description, 11.5, AppColors::textSecondary()));
  col->addSpacing(12);
  if (devices.empty()) {
    col->addWidget(plainText(QStringLiteral("No active devices found."), 12.5, AppColors::danger()));
    *select = nullptr;
  } else {
    // The first option is the empty id, which stands for following the system and is labelled with
    // `noneLabel`.
    std::vector<std::optional<QString>> items{std::nullopt};
    for (const auto& d : devices) items.push_back(d.id);
    auto* s = new PremiumSelect<std::optional<QString>>(
        {.value = selected,
         .items = items,
         .label = [devices,
                   noneLabel](const std::optional<QString>& id) { return deviceOptionLabel(id, devices, noneLabel); },
         .onChanged = [onChanged](const std::optional<QString>& id) { onChanged(id); }});
    *select = s;
    col->addWidget(s);
  }
  col->addSpacing(12);
  *meter = new DeviceMeter(kind, selected);
  col->addWidget(*meter);
  return box;
}

void AudioSection::build() {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // warning_ stays null when access is allowed, so micWarning() also tells whether the warning is
  // shown.
  if (!micAllowed_) {
    auto* open =
        new PremiumButton({.onPressed = [] { engine::spawn(MicrophoneAccess::openSettings(), "sound settings"); },
                           .label = QStringLiteral("Open System Settings"),
                           .variant = PremiumButtonVariant::secondary});
    warning_ = new InfoBar({.severity = InfoBarSeverity::warning,
                            .title = QStringLiteral("Microphone access is blocked by the sound server"),
                            .message = QStringLiteral("Your sound server is refusing microphone access for Vantrelle. "
                                                      "Please turn it on in your sound settings."),
                            .actions = {open}});
    col->addWidget(warning_);
    col->addSpacing(24);
  }
  col->addWidget(group(
      QStringLiteral("MICROPHONE"),
      QStringLiteral("The input your own answers are transcribed from. Pinning one skips following "
                     "the system default."),
      kMicNone, mics_, micId_, AudioStreamKind::microphone,
      [this](std::optional<QString> id) { chooseMic(std::move(id)); }, &micSelect_, &micMeter_));
  col->addSpacing(30);
  col->addWidget(group(
      QStringLiteral("SYSTEM AUDIO"),
      QStringLiteral("The output the interviewer is heard on. Pick whatever your meeting app plays to. "
                     "Left automatic, every other app on the machine is captured instead."),
      kSystemNone, outputs_, systemId_, AudioStreamKind::systemAudio,
      [this](std::optional<QString> id) { chooseSystem(std::move(id)); }, &systemSelect_, &systemMeter_));
  col->addSpacing(26);
  col->addWidget(
      plainText(QStringLiteral("Changing a device mid-session isn't picked up yet. Set these before you launch."), 11.5,
                AppColors::textSecondary()));
  setBody(scrollingBody(content));
}

// Needs build() to have run, since micMeter_ is null before that. The select may be null when no
// device was found; the cast then gives null and only the rebuild is skipped.
void AudioSection::chooseMic(std::optional<QString> id) {
  micId_ = id;
  if (auto* s = dynamic_cast<PremiumSelect<std::optional<QString>>*>(micSelect_)) {
    auto props = s->props();
    props.value = id;
    s->rebuild(props);
  }
  micMeter_->setDevice(AudioStreamKind::microphone, id);
  // The change is passed as an edit of this one field, with the id copied into it, so it does not
  // depend on the section's own members.
  startSettingsSave(db_, [id](AppSettings& s) { s.micDeviceId = id; });
}

// Same steps and the same precondition as chooseMic(), for the system audio select, meter and
// setting.
void AudioSection::chooseSystem(std::optional<QString> id) {
  systemId_ = id;
  if (auto* s = dynamic_cast<PremiumSelect<std::optional<QString>>*>(systemSelect_)) {
    auto props = s->props();
    props.value = id;
    s->rebuild(props);
  }
  systemMeter_->setDevice(AudioStreamKind::systemAudio, id);
  startSettingsSave(db_, [id](AppSettings& s) { s.systemDeviceId = id; });
}
