// The operating system's microphone and screen-recording permissions, read and requested through
// the shell's permissions channel, and the marker of a finished first-run onboarding. Nothing here
// throws: channel failures turn into fallbacks, file failures into "not completed" or silence.
#pragma once

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

inline constexpr const char* kPermissionsChannelName = "com.vantrelle/permissions";
inline constexpr const char* kOnboardingFlagName = "onboarding_completed_v1.flag";

// Compared by identity only; never stored or sent. `unavailable` (screen recording only): the
// desktop session can never allow it, so it is not asked for.
enum class PermissionGrantState { granted, notDetermined, denied, unavailable };

struct PlatformPermissionSnapshot {
  PermissionGrantState microphone = PermissionGrantState::notDetermined;
  PermissionGrantState screenRecording = PermissionGrantState::notDetermined;
  std::optional<QString> micDeviceName{};
  std::optional<QString> systemDeviceName{};

  // Screen recording that can never be granted here is not waited for.
  bool allRequiredGranted() const {
    return microphone == PermissionGrantState::granted && (screenRecording == PermissionGrantState::granted ||
                                                           screenRecording == PermissionGrantState::unavailable);
  }
};

// One call on the permissions channel as its callers tell the outcomes apart: an answer, nobody
// answering (no handler, or the method not implemented), or any other failure.
struct PermissionsReply {
  enum class Outcome { answered, missingHandler, failed };
  Outcome outcome = Outcome::failed;
  engine::EncodableValue value{};

  // The text under `key` of an answered map, or none.
  std::optional<std::string> text(const char* key) const;
};

class PlatformPermissions {
 public:
  // The messenger that carries the channel (the host view's). Without one every call reads as a
  // missing handler. Held weakly.
  static void setMessenger(engine::BinaryMessenger* messenger);

  // Runs a channel method; never throws.
  static QCoro::Task<PermissionsReply> call(std::string method, engine::EncodableValue arguments = {});

  static QCoro::Task<PlatformPermissionSnapshot> check();
  // The grant states alone, the device names left unknown: the core's device listing is not asked,
  // so a check that decides on the grants does not load the sound server's library for the names.
  static QCoro::Task<PlatformPermissionSnapshot> checkGrants();
  // Whether access was granted. Without a channel handler: a 600 ms microphone level stream, the
  // privacy settings, and false.
  static QCoro::Task<bool> requestMicrophone();
  static QCoro::Task<bool> requestScreenRecording();
  // "microphone" or "screenRecording" (anything else counts as screen recording).
  static QCoro::Task<void> openPrivacySettings(QString kind);

  static QCoro::Task<void> markOnboardingCompleted();
  static QCoro::Task<bool> isOnboardingCompleted();

  // Starts a settings program detached; answers whether it started. The fallback of
  // openPrivacySettings when the channel fails. Test seam: an empty launcher restores the default.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
  static void setSettingsLauncher(Launcher launcher);
};
