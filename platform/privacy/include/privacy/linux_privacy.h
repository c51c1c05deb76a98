// Privacy permissions on a Linux desktop, where no permission prompts exist:
// - microphone: "authorized" when the PulseAudio server is reachable and offers a capture source
//   (a source that is not a sink's monitor), "denied" when the server refuses the connection,
//   "notDetermined" when it cannot be asked (no server, time-out, or no capture source);
// - screen: capture works when a capture of the X display's root window succeeds, and never in a
//   Wayland session (there the X display is XWayland's, which shows none of the other windows);
// - panes: the desktop's sound or privacy settings, started with an argument list.
#pragma once

#include "privacy/privacy_backend.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace privacy {

class LinuxPrivacy : public PrivacyBackend {
 public:
  // Starts a program detached with its arguments; answers whether it started.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

  explicit LinuxPrivacy(Launcher launcher = {});

  void microphoneStatus(std::function<void(MicrophoneStatus)> done) override;
  void requestMicrophoneAccess(std::function<void(bool)> done) override;
  bool screenCapturePreflight() override;
  bool screenCaptureUnavailable() override;
  bool requestScreenCaptureAccess() override;
  void queryShareableContent(std::function<void(bool)> done) override;
  void openPane(PrivacyPane pane) override;

  // Probes the sound server on the calling thread (blocks up to timeoutMs).
  static MicrophoneStatus probeSoundServer(int timeoutMs = 2000);
  // Captures one pixel of the display's root window on the calling thread.
  static bool captureDisplay();
  // Whether the desktop session is a Wayland one (WAYLAND_DISPLAY or XDG_SESSION_TYPE says so).
  static bool waylandSession();

  struct Command {
    QString program;
    QStringList arguments;
  };
  // The settings programs tried, in order, for a pane.
  static std::vector<Command> paneCommands(PrivacyPane pane);

 private:
  Launcher launcher_;
};

}  // namespace privacy
