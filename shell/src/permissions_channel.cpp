/*
 * Answers the UI program's permission calls by asking the backend and, where the user has to act,
 * opening a settings pane. An asynchronous branch is a chain of backend call, hop to the
 * messenger's thread and reply, so results and window are touched on that thread. The handler
 * shares ownership of the backend and holds window and messenger weakly; once the messenger is
 * gone a pending hop is dropped together with its reply.
 */
#include "permissions_channel.h"

#include "engine/method_channel.h"

#include <QMetaObject>

namespace shell {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;
using privacy::MicrophoneStatus;
using privacy::PrivacyBackend;
using privacy::PrivacyPane;

// Runs fn on the messenger's thread; the backend's completions may come from any thread.
template <typename Fn>
void onMessengerThread(engine::BinaryMessenger* messenger, Fn fn) {
  // Queued even when the caller is already on that thread, so fn runs from the event loop and not
  // inside the backend's call.
  QMetaObject::invokeMethod(messenger, std::move(fn), Qt::QueuedConnection);
}

void openPaneIfWindow(const QPointer<QWidget>& window, PrivacyBackend& backend, PrivacyPane pane) {
  if (window) backend.openPane(pane);
}

}  // namespace

void registerPermissionsChannel(engine::BinaryMessenger* messenger, QPointer<QWidget> window,
                                std::shared_ptr<PrivacyBackend> backend) {
  QPointer<engine::BinaryMessenger> target(messenger);
  engine::MethodChannel(messenger, kPermissionsChannel)
      .setMethodCallHandler([window, backend, target](const MethodCall& call, MethodResult result) {
        auto later = [target](auto fn) {
          if (target) onMessengerThread(target.data(), std::move(fn));
        };
        if (call.method == "checkPermissions") {
          backend->microphoneStatus([backend, result, later](MicrophoneStatus status) {
            later([backend, result, status] {
              // A granted preflight wins; the desktop is asked whether capture is unavailable only
              // after it fails.
              const char* screen = backend->screenCapturePreflight()     ? "authorized"
                                   : backend->screenCaptureUnavailable() ? "unavailable"
                                                                         : "notGranted";
              result.success(EncodableMap{
                  {"microphone", privacy::microphoneStatusName(status)},
                  {"screenRecording", screen},
              });
            });
          });
        } else if (call.method == "requestMicrophone") {
          backend->microphoneStatus([window, backend, result, later](MicrophoneStatus status) {
            later([window, backend, result, later, status] {
              // Each named status replies and returns; the reply after the switch covers a value
              // outside them.
              switch (status) {
                case MicrophoneStatus::Authorized:
                  result.success(true);
                  return;
                case MicrophoneStatus::Denied:
                case MicrophoneStatus::Restricted:
                  openPaneIfWindow(window, *backend, PrivacyPane::Microphone);
                  result.success(false);
                  return;
                case MicrophoneStatus::NotDetermined:
                  // Only an undecided status leads to a request. Its completion hops again, since
                  // it too may arrive on another thread.
                  backend->requestMicrophoneAccess(
                      [result, later](bool granted) { later([result, granted] { result.success(granted); }); });
                  return;
              }
              result.success(false);
            });
          });
        } else if (call.method == "requestScreenRecording") {
          if (backend->screenCapturePreflight()) {
            result.success(true);
            return;
          }
          // No settings can help on such a desktop: nothing is asked and nothing opens.
          if (backend->screenCaptureUnavailable()) {
            result.success(false);
            return;
          }
          // This answer is not the reply, it only decides about the pane: when it is true but
          // neither content nor preflight confirms it, the reply is false and no pane opens.
          const bool requestGranted = backend->requestScreenCaptureAccess();
          backend->queryShareableContent([window, backend, result, later, requestGranted](bool hasContent) {
            later([window, backend, result, requestGranted, hasContent] {
              if (hasContent || backend->screenCapturePreflight()) {
                result.success(true);
                return;
              }
              if (!requestGranted) openPaneIfWindow(window, *backend, PrivacyPane::ScreenCapture);
              result.success(false);
            });
          });
        } else if (call.method == "openSystemSettings") {
          // Null when the argument is not a string. That and any text but "microphone" select the
          // screen capture pane.
          const auto* text = call.arguments.get<std::string>();
          const PrivacyPane pane =
              (text && *text == "microphone") ? PrivacyPane::Microphone : PrivacyPane::ScreenCapture;
          openPaneIfWindow(window, *backend, pane);
          // Replies true even when the window is gone and no pane opened.
          result.success(true);
        } else {
          result.notImplemented();
        }
      });
}

}  // namespace shell
