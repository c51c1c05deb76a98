#include "components/onboarding/audio_level_meter.h"

#include "components/onboarding/onboarding_style.h"
#include "components/ui/level_meter_math.h"
#include "core/core_stream.h"
#include "theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcLevelMeter, "vantrelle.onboarding", QtWarningMsg)

namespace {
using namespace onboarding_style;
const char* nameOf(native::AudioStreamKind kind) {
  return kind == native::AudioStreamKind::microphone ? "microphone" : "systemAudio";
}
}  // namespace

AudioLevelMeter::AudioLevelMeter(native::AudioStreamKind kind, QString hint, QWidget* parent,
                                 std::shared_ptr<native::AudioMonitor> monitor)
    : QWidget(parent), kind_(kind), hint_(std::move(hint)), monitor_(std::move(monitor)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // It paints the group's fill under itself, so that a level's repaint stops here instead of
  // repainting the see-through row, the group and the card behind it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (!monitor_) {
    try {
      monitor_ = native::AudioMonitor::create();
    } catch (...) {
      // No core to meter with: the bar says so.
      failed_ = true;
    }
  }
}

AudioLevelMeter::~AudioLevelMeter() {
  levels_.cancel();
  try {
    if (monitor_) monitor_->stop();
  } catch (...) {
  }
}

void AudioLevelMeter::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (listening_ || !monitor_) return;
  listening_ = true;
  qCInfo(lcLevelMeter) << "level meter" << nameOf(kind_) << "listening";
  QPointer<AudioLevelMeter> self(this);
  try {
    levels_ = answers::unwrapCore(monitor_->levels(kind_))
                  .listen(
                      [self](double level) {
                        if (self) self->onLevel(level);
                      },
                      [self](std::exception_ptr) {
                        if (self) self->onFailure();
                      });
  } catch (...) {
    onFailure();
  }
}

void AudioLevelMeter::onLevel(double level) {
  const int before = shownFill();
  const bool wasWorking = working();
  peak_ = level_meter::nextPeak(peak_, level);
  // Values come 25 times a second per meter; repaint only what the bar shows differently.
  if (working() != wasWorking) {
    // What the bar shows, for whoever reads the log: it rose over silence or fell back to it.
    qCInfo(lcLevelMeter).noquote() << "level meter" << nameOf(kind_) << (working() ? "working" : "quiet")
                                   << QStringLiteral("fill=%1").arg(fill(), 0, 'f', 2);
    update();
  } else if (const int after = shownFill(); after != before) {
    const int from = std::min(before, after), to = std::max(before, after);
    update(QRect(from - 2, 0, to - from + 4, height()));
  }
}

int AudioLevelMeter::shownFill() const { return int(std::round(barWidth() * fill())); }

double AudioLevelMeter::labelWidth() const {
  const QFontMetricsF fm(kMeterLabel.font());
  // The label's room is that of its longest text, so the bar keeps its length as the label changes.
  return std::max({fm.horizontalAdvance(hint_), fm.horizontalAdvance(QStringLiteral("Unavailable")),
                   fm.horizontalAdvance(QStringLiteral("Working"))});
}

double AudioLevelMeter::barWidth() const { return std::max(0.0, width() - labelWidth_ - kMeterLabelGap); }

void AudioLevelMeter::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (labelWidth_ < 0) labelWidth_ = labelWidth();
}

void AudioLevelMeter::onFailure() {
  qCInfo(lcLevelMeter) << "level meter" << nameOf(kind_) << "unavailable";
  failed_ = true;
  update();
}

bool AudioLevelMeter::working() const { return level_meter::isWorking(peak_, failed_); }

double AudioLevelMeter::fill() const { return level_meter::fillFraction(peak_); }

QString AudioLevelMeter::label() const {
  if (failed_) return QStringLiteral("Unavailable");
  if (working()) return QStringLiteral("Working");
  return hint_;
}

QColor AudioLevelMeter::color() const {
  if (failed_) return AppColors::danger();
  if (working()) return AppColors::success();
  return AppColors::textMuted();
}

QColor AudioLevelMeter::backdrop() {
  // Composed the way the group paints its fill over the card, so that it matches to the bit.
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(AppColors::surfaceHigh());
  QPainter(&pixel).fillRect(pixel.rect(), withOpacity(AppColors::surface(), kGroupFillOpacity));
  return pixel.pixelColor(0, 0);
}

QSize AudioLevelMeter::sizeHint() const { return QSize(kMeterWidth, int(kMeterHeight)); }

QSize AudioLevelMeter::minimumSizeHint() const { return QSize(kMeterMinWidth, int(kMeterHeight)); }

void AudioLevelMeter::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  p.fillRect(e->rect(), backdrop());
  p.setRenderHint(QPainter::Antialiasing);
  if (labelWidth_ < 0) labelWidth_ = labelWidth();
  const double bar = barWidth();
  const QRectF track(0, (height() - kMeterBarHeight) / 2, bar, kMeterBarHeight);
  const QColor c = color();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(AppColors::overlay(), kMeterTrackOpacity));
  p.drawRoundedRect(track, kMeterBarHeight / 2, kMeterBarHeight / 2);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(shownFill(), kMeterBarHeight)), kMeterBarHeight / 2,
                    kMeterBarHeight / 2);
  if (!e->rect().intersects(QRect(int(bar), 0, width() - int(bar), height()))) return;
  p.setFont(kMeterLabel.font());
  p.setPen(c);
  p.drawText(QRectF(bar + kMeterLabelGap, 0, labelWidth_, height()), Qt::AlignLeft | Qt::AlignVCenter, label());
}
