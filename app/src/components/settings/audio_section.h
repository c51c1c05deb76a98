// Which capture device each audio source uses (or follow the system), with a live level meter
// under each choice and a warning heading the section when the microphone is blocked.
#pragma once

#include "components/settings/settings_section.h"
#include "object_store.h"
#include "native/api.h"

#include <engine/stream.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

class InfoBar;
class PremiumSelectBase;
class DeviceMeter;
class MeterPulseDot;
class MeterClock;

// The id when a listed device has exactly that id, else none.
std::optional<QString> knownDeviceOr(const std::optional<QString>& id, const std::vector<native::AudioDevice>& devices);
// The label of an option: the none label, the device's name (with " (default)" for the system
// default), or "Unavailable device" for an id no listed device has.
QString deviceOptionLabel(const std::optional<QString>& id, const std::vector<native::AudioDevice>& devices,
                          const QString& noneLabel);

// The level meter under a device choice: owns one native monitor from its start until it stops.
class DeviceMeter : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kSilence = 0.0005;
  static constexpr int kSilentEvents = 20;
  static constexpr int kBars = 28;
  static constexpr int kPulseMs = 120;
  // The dot is drawn from its level in steps this fine: a finer step changes no pixel of it.
  static constexpr double kPulseSteps = 64;

  // monitorFactory: absent, a native monitor.
  DeviceMeter(native::AudioStreamKind kind, std::optional<QString> deviceId, QWidget* parent = nullptr);
  ~DeviceMeter() override;

  native::AudioStreamKind kind() const { return kind_; }
  const std::optional<QString>& deviceId() const { return deviceId_; }
  // Restarts only when the device or the kind differs.
  void setDevice(native::AudioStreamKind kind, std::optional<QString> deviceId);
  bool running() const { return bool(monitor_); }
  // How many monitors this meter has started.
  int starts() const { return starts_; }

  double peak() const { return peak_; }
  int silentCount() const { return silent_; }
  bool receiving() const { return silent_ < kSilentEvents; }
  const std::optional<QString>& error() const { return error_; }
  // The peak on the -60..0 dB scale, 0..1.
  double normalized() const;
  QString statusText() const;
  QColor statusColor() const;
  // Bars lit now.
  int litBars() const;
  // The level the pulse dot is drawn at now: it follows the normalised level while receiving.
  double pulseLevel() const { return pulse_; }

  void onLevel(double level);
  // What lies behind the meter in the settings dialog, which it paints under itself.
  static QColor backdrop();

  QSize sizeHint() const override { return {400, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  friend class MeterClock;
  void start();
  void stop();
  // Moves the dot toward `target` over kPulseMs, or at once when hidden or when no pixel differs.
  void pulseTo(double target);
  // When, on the frame clock, the dot's glide next shows a step other than the one it shows now.
  qint64 nextStepMs() const;
  // One frame of the shared clock: the dot's next step and the strip's changes since the last frame.
  void frame(qint64 nowMs);
  // Asks for a repaint of only what shows differently from the last paint.
  void repaintChanges();
  // Bars `from` to `to` (excluded) of the strip.
  QRect barsArea(int from, int to) const;
  QRect statusArea() const;

  native::AudioStreamKind kind_;
  std::optional<QString> deviceId_;
  std::shared_ptr<native::AudioMonitor> monitor_;
  engine::Subscription subscription_;
  double peak_ = 0;
  int silent_ = kSilentEvents;
  std::optional<QString> error_;
  int starts_ = 0;
  int shownBars_ = -1;
  QColor shownColor_;
  QString shownStatus_;
  // The dot's animation: from pulseFrom_ at pulseStart_ (ms of the clock; -1: still) to pulseTo_.
  double pulse_ = 0, pulseFrom_ = 0, pulseTarget_ = 0;
  qint64 pulseStart_ = -1;
  // A level arrived since the last frame.
  bool levelPending_ = false;
  // Its own widget, so that the steps of its animation repaint the dot alone.
  MeterPulseDot* dot_ = nullptr;
};

// The bar strip's geometry: each bar's width for a strip W px wide (<= 0: nothing drawn).
double meterBarWidth(double stripWidth);

class AudioSection : public SettingsSection {
  Q_OBJECT
 public:
  explicit AudioSection(ObjectDatabase db, QWidget* parent = nullptr);

  bool loading() const { return loading_; }
  bool micAllowed() const { return micAllowed_; }
  const std::optional<QString>& micId() const { return micId_; }
  const std::optional<QString>& systemId() const { return systemId_; }
  DeviceMeter* micMeter() const { return micMeter_; }
  DeviceMeter* systemMeter() const { return systemMeter_; }
  PremiumSelectBase* micSelect() const { return micSelect_; }
  PremiumSelectBase* systemSelect() const { return systemSelect_; }
  InfoBar* micWarning() const { return warning_; }

  void chooseMic(std::optional<QString> id);
  void chooseSystem(std::optional<QString> id);

 private:
  QCoro::Task<void> load();
  void build();
  QWidget* group(const QString& title, const QString& description, const QString& noneLabel,
                 const std::vector<native::AudioDevice>& devices, const std::optional<QString>& selected,
                 native::AudioStreamKind kind, std::function<void(std::optional<QString>)> onChanged,
                 PremiumSelectBase** select, DeviceMeter** meter);

  ObjectDatabase db_;
  bool loading_ = true;
  bool micAllowed_ = true;
  std::vector<native::AudioDevice> mics_, outputs_;
  std::optional<QString> micId_, systemId_;
  DeviceMeter* micMeter_ = nullptr;
  DeviceMeter* systemMeter_ = nullptr;
  PremiumSelectBase* micSelect_ = nullptr;
  PremiumSelectBase* systemSelect_ = nullptr;
  InfoBar* warning_ = nullptr;
};
