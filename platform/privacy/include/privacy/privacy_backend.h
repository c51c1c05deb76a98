// What the shell asks the operating system about privacy permissions. The base class is the
// do-nothing default (nothing granted, nothing opened); LinuxPrivacy answers on Linux, and tests
// script the answers with their own subclass.
#pragma once

#include <functional>
#include <string>

namespace privacy {

// The values of the operating system's microphone authorisation status. A backend may report a
// value outside this list; it reads as not determined.
enum class MicrophoneStatus : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// "authorized", "denied", "restricted", or "notDetermined" for any other value.
std::string microphoneStatusName(MicrophoneStatus status);

enum class PrivacyPane { Microphone, ScreenCapture };

class PrivacyBackend {
 public:
  virtual ~PrivacyBackend() = default;

  // The completions below may run on any thread, exactly once each.
  virtual void microphoneStatus(std::function<void(MicrophoneStatus)> done) { done(MicrophoneStatus::NotDetermined); }
  // Asks for microphone access (where the system has a prompt, it shows it); done(granted).
  virtual void requestMicrophoneAccess(std::function<void(bool)> done) { done(false); }

  // Whether the screen can be captured now; never prompts.
  virtual bool screenCapturePreflight() { return false; }
  // Whether this desktop session can never allow capture, whatever the user does (a Wayland
  // session, where only XWayland's own windows are reachable): nothing is worth asking for then.
  virtual bool screenCaptureUnavailable() { return false; }
  // Asks for screen-capture access; answers whether it was granted.
  virtual bool requestScreenCaptureAccess() { return false; }
  // Whether a query of the shareable on-screen content returns anything.
  virtual void queryShareableContent(std::function<void(bool)> done) { done(false); }

  // Opens the desktop's settings at the pane; a failure to open is ignored.
  virtual void openPane(PrivacyPane) {}
};

}  // namespace privacy
