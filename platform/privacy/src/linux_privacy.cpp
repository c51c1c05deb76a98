/*
 * Answers permission questions by trying the thing itself: the microphone by asking the sound
 * server for a real input, the screen by reading one pixel from the X server. The microphone calls
 * and the shareable-content query run on Qt's global thread pool and call done there, while the
 * screen preflight and request block their caller. A Wayland session is ruled out before the
 * display is touched. Settings panes are opened by trying programs in order until one starts.
 */
#include "privacy/linux_privacy.h"

#include <QProcess>
#include <QThreadPool>

#include <pulse/pulseaudio.h>
#include <xcb/xcb.h>
#include <xcb_reply/xcb_reply.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace privacy {
namespace {

struct ProbeState {
  bool listed = false;
  int captureSources = 0;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* state = static_cast<ProbeState*>(userdata);
  // libpulse calls once per source, then once more with a non-zero eol and no entry; a negative
  // eol reports an error and ends the wait as well.
  if (eol != 0) {
    state->listed = true;
    return;
  }
  // A monitor source only replays what an output plays. With speakers and no microphone the list
  // holds just the monitor, the count stays 0 and the probe does not answer Authorized.
  if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++state->captureSources;
}

// The sound server's client library, opened at the first probe: linked, it and its codecs would
// load with the program before its first frame.
struct Pulse {
#define PULSE_FUNCTIONS(X)                                                                                  \
  X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll) \
  X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_unref) X(pa_context_connect)                     \
  X(pa_context_disconnect) X(pa_context_get_state) X(pa_context_errno)                                    \
  X(pa_context_get_source_info_list) X(pa_operation_get_state) X(pa_operation_cancel) X(pa_operation_unref)
#define PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  PULSE_FUNCTIONS(PULSE_MEMBER)
#undef PULSE_MEMBER
  bool loaded = false;

  // Null when the library or one of its functions is missing.
  static const Pulse* get() {
    // Initialised once, even when several pool threads probe together; a failed load is remembered
    // too and not tried again.
    static const Pulse pulse = [] {
      Pulse p;
      void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);  // kept for the process
      if (!handle) return p;
      bool all = true;
// After the first missing function the && skips the remaining lookups and leaves their pointers
// null, so get() must not hand the table out unless loaded is true.
#define PULSE_BIND(name) all = all && (p.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)));
      PULSE_FUNCTIONS(PULSE_BIND)
#undef PULSE_BIND
      p.loaded = all;
      return p;
    }();
    return pulse.loaded ? &pulse : nullptr;
  }
#undef PULSE_FUNCTIONS
};

bool startDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace

LinuxPrivacy::LinuxPrivacy(Launcher launcher) : launcher_(launcher ? std::move(launcher) : Launcher(startDetached)) {}

MicrophoneStatus LinuxPrivacy::probeSoundServer(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers connecting and listing together, so a slow connection leaves less time for
  // the list.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const Pulse* pa = Pulse::get();
  if (!pa) return MicrophoneStatus::NotDetermined;
  std::unique_ptr<pa_mainloop, decltype(pa->pa_mainloop_free)> loop(pa->pa_mainloop_new(), pa->pa_mainloop_free);
  if (!loop) return MicrophoneStatus::NotDetermined;
  // Declared after the loop so that it is released first: the context works through the loop's
  // API.
  std::unique_ptr<pa_context, decltype(pa->pa_context_unref)> context(
      pa->pa_context_new(pa->pa_mainloop_get_api(loop.get()), "Vantrelle permission check"), pa->pa_context_unref);
  if (!context) return MicrophoneStatus::NotDetermined;
  // Never start a sound server just to ask it something.
  if (pa->pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return MicrophoneStatus::NotDetermined;

  auto iterate = [&]() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // The timeout is in microseconds: 250 ms left becomes 250000. Without it the poll could block
    // past the deadline.
    pa->pa_mainloop_prepare(loop.get(), static_cast<int>(left * 1000));
    pa->pa_mainloop_poll(loop.get());
    pa->pa_mainloop_dispatch(loop.get());
    return true;
  };

  MicrophoneStatus result = MicrophoneStatus::NotDetermined;
  for (;;) {
    const pa_context_state_t state = pa->pa_context_get_state(context.get());
    if (state == PA_CONTEXT_READY) break;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      // Only a refusal by the server counts as Denied; an absent server or a lost connection says
      // nothing about permission.
      const int error = pa->pa_context_errno(context.get());
      return (error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY) ? MicrophoneStatus::Denied
                                                                 : MicrophoneStatus::NotDetermined;
    }
    if (!iterate()) return MicrophoneStatus::NotDetermined;
  }

  ProbeState probe;
  pa_operation* op = pa->pa_context_get_source_info_list(context.get(), onSource, &probe);
  if (op) {
    while (!probe.listed && pa->pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!iterate()) break;
    }
    // After a timeout the request may still be running. Cancelling it keeps onSource from being
    // called with the address of probe once this function has returned.
    pa->pa_operation_cancel(op);
    pa->pa_operation_unref(op);
  }
  if (probe.listed && probe.captureSources > 0) result = MicrophoneStatus::Authorized;
  pa->pa_context_disconnect(context.get());
  return result;
}

bool LinuxPrivacy::captureDisplay() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even when it fails, and that one must be disconnected too, so
  // the guard precedes the error test.
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> guard(connection, xcb_disconnect);
  if (xcb_connection_has_error(connection)) return false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The display name picks the screen: for :0.1 screenNumber is 1 and the iterator moves on once.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || !it.data || it.data->width_in_pixels == 0) return false;
  xcb_generic_error_t* error = nullptr;
  // A refused read comes back as an error without an image, so a single pixel of the root window
  // settles the question.
  auto image = xcb_reply::own(xcb_get_image_reply(
      connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, it.data->root, 0, 0, 1, 1, ~0u), &error));
  auto failure = xcb_reply::own(error);
  return image && !failure;
}

void LinuxPrivacy::microphoneStatus(std::function<void(MicrophoneStatus)> done) {
  // The probe talks to another process; keep it off the UI thread.
  QThreadPool::globalInstance()->start([done = std::move(done)] { done(probeSoundServer()); });
}

void LinuxPrivacy::requestMicrophoneAccess(std::function<void(bool)> done) {
  // There is no prompt to show: access is whatever the sound server allows now.
  QThreadPool::globalInstance()->start(
      [done = std::move(done)] { done(probeSoundServer() == MicrophoneStatus::Authorized); });
}

bool LinuxPrivacy::waylandSession() {
  // Either variable is enough. WAYLAND_DISPLAY set to an empty string counts as unset, and the
  // session type then decides.
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool LinuxPrivacy::screenCapturePreflight() { return !waylandSession() && captureDisplay(); }

bool LinuxPrivacy::screenCaptureUnavailable() { return waylandSession(); }

bool LinuxPrivacy::requestScreenCaptureAccess() { return screenCapturePreflight(); }

void LinuxPrivacy::queryShareableContent(std::function<void(bool)> done) {
  const bool wayland = waylandSession();
  // The task captures no pointer to this object, so the backend may be destroyed before it runs.
  QThreadPool::globalInstance()->start([done = std::move(done), wayland] { done(!wayland && captureDisplay()); });
}

std::vector<LinuxPrivacy::Command> LinuxPrivacy::paneCommands(PrivacyPane pane) {
  if (pane == PrivacyPane::Microphone) {
    return {{"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}}, {"pavucontrol", {"--tab=4"}}};
  }
  return {{"gnome-control-center", {"privacy"}}, {"systemsettings", {}}};
}

void LinuxPrivacy::openPane(PrivacyPane pane) {
  for (const Command& command : paneCommands(pane)) {
    // True from the launcher means only that the program started; the rest of the list is then
    // left alone.
    if (launcher_(command.program, command.arguments)) return;
  }
}

}  // namespace privacy
