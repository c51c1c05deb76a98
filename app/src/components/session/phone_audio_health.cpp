/*
 * Turns polled counters of the phone's audio into a status line and its colour. Each poll feeds
 * the health record, tells the owner and then arms the next timer, until stop() ends the watch for
 * good.
 */
#include "components/session/phone_audio_health.h"

#include "companion_signalling.h"
#include "core/llm_service.h"
#include "theme.h"

#include <engine/failure_log.h>

#include <QDebug>

#include <cmath>

// The differences are taken before the previous counters are overwritten. The rate is the count
// since the last poll, so it depends on the poll interval.
void PhoneAudioHealth::apply(const native::RemoteAudioStatus& polled) {
  const std::uint64_t received = companionCounterDelta(previousReceived, polled.received);
  const std::uint64_t dropped = companionCounterDelta(previousDropped, polled.dropped);
  previousReceived = polled.received;
  previousDropped = polled.dropped;
  status = polled;
  receivedPerSecond = static_cast<std::int64_t>(received);
  droppedDelta = dropped;
}

QString PhoneAudioHealth::text() const {
  if (!status || status->received == 0) return QStringLiteral("Phone: waiting for audio");
  if (receivedPerSecond == 0) return QStringLiteral("Phone: no audio received");
  // A level that is not finite counts as 0, as lround has no usable result for it. A level of 0.42
  // with 50 received and 3 dropped gives "Phone: 50/s · 42% · 3 dropped".
  const double level = std::isfinite(status->level) ? status->level : 0.0;
  QString out = QStringLiteral("Phone: %1/s \u00B7 %2%").arg(receivedPerSecond).arg(std::lround(level * 100));
  if (droppedDelta > 0) out += QStringLiteral(" \u00B7 %1 dropped").arg(droppedDelta);
  return out;
}

QColor PhoneAudioHealth::color() const {
  if (!status) return AppPalette::hud().textSecondary;
  if (receivedPerSecond <= 0) return AppPalette::hud().danger;
  return droppedDelta == 0 ? AppPalette::hud().textSecondary : AppPalette::hud().danger;
}

PhoneAudioWatch::PhoneAudioWatch(HudScheduler& scheduler, std::function<native::RemoteAudioStatus()> poll,
                                 std::function<void()> changed)
    : scheduler_(scheduler), poll_(std::move(poll)), changed_(std::move(changed)) {}

PhoneAudioWatch::~PhoneAudioWatch() { stop(); }

void PhoneAudioWatch::start() {
  if (stopped_ || timer_) return;
  pollOnce();
}

void PhoneAudioWatch::pollOnce() {
  timer_.reset();
  if (stopped_) return;
  // A poll that throws is logged and the next one is still scheduled, so one failure does not end
  // the watch.
  try {
    health_.apply(poll_());
    if (changed_) changed_();
  } catch (...) {
    engine::logFailure("Remote audio health check failed: ", std::current_exception());
  }
  if (stopped_) return;  // changed_ may have torn the page down
  timer_ = scheduler_.startTimer(kPhoneAudioPollMs, [this, alive = lifetime_.watch()] {
    if (alive) pollOnce();
  });
}

void PhoneAudioWatch::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (timer_) scheduler_.cancelTimer(*timer_);
  timer_.reset();
}
