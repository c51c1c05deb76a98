// The health of the phone's audio link while the phone is the microphone: counters polled once a
// second, turned into the header's status text and its colour.
#pragma once

#include "components/session/hud_services.h"
#include "native/api.h"

#include <engine/lifetime.h>

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

inline constexpr int kPhoneAudioPollMs = 1000;

struct PhoneAudioHealth {
  std::optional<native::RemoteAudioStatus> status;  // the last poll's
  std::optional<std::uint64_t> previousReceived;
  std::optional<std::uint64_t> previousDropped;
  std::int64_t receivedPerSecond = 0;
  std::uint64_t droppedDelta = 0;

  // Takes one poll's counters (the differences are 0 on the first poll; a counter that went down
  // started again, so its difference is its new count).
  void apply(const native::RemoteAudioStatus& polled);
  QString text() const;
  QColor color() const;
};

// Polls at once, then every second until stop().
class PhoneAudioWatch {
 public:
  PhoneAudioWatch(HudScheduler& scheduler, std::function<native::RemoteAudioStatus()> poll,
                  std::function<void()> changed);
  ~PhoneAudioWatch();
  PhoneAudioWatch(const PhoneAudioWatch&) = delete;
  PhoneAudioWatch& operator=(const PhoneAudioWatch&) = delete;

  void start();
  void stop();
  const PhoneAudioHealth& health() const { return health_; }

 private:
  void pollOnce();

  HudScheduler& scheduler_;
  std::function<native::RemoteAudioStatus()> poll_;
  std::function<void()> changed_;
  PhoneAudioHealth health_;
  std::optional<HudScheduler::TimerId> timer_;
  bool stopped_ = false;
  engine::Lifetime lifetime_;
};
