/*
 * Joins the window's updater to the UI program in both directions: announcements go out as
 * showUpdate calls, and checkInBackground calls come in. The first such call starts the updater,
 * and the window keeps the started flag.
 */
#include "updater_channel.h"

#include "main_window.h"

#include "engine/method_channel.h"

#include <QLoggingCategory>

namespace shell {

namespace {
Q_LOGGING_CATEGORY(lcUpdaterChannel, "vantrelle.updater", QtInfoMsg)
}

void registerUpdaterChannel(engine::BinaryMessenger* messenger, QPointer<MainWindow> window) {
  if (window) {
    QPointer<engine::BinaryMessenger> target(messenger);
    window->updaterController().updater().setAnnouncer([target](const updater::Announcement& a) {
      if (!target) return;
      const engine::EncodableMap info{
          {"version", a.version.toStdString()},
          {"notes", a.notes.toStdString()},
          {"url", a.downloadUrl.toString(QUrl::FullyEncoded).toStdString()},
          {"required", a.required},
      };
      // The reply is only looked at for failure, which is logged; the announcement is not sent
      // again.
      engine::MethodChannel(target.data(), kUpdateDialogChannel)
          .invokeMethod("showUpdate", info, [](const engine::MethodResponse& r) {
            if (r.kind != engine::MethodResponse::Kind::Success)
              qCWarning(lcUpdaterChannel) << "the program did not take the update announcement";
          });
    });
  }
  engine::MethodChannel(messenger, kUpdaterChannel)
      .setMethodCallHandler([window](const engine::MethodCall& call, engine::MethodResult result) {
        // Once the window is gone its updater is too, so even the known method is answered as not
        // implemented.
        if (call.method != "checkInBackground" || !window) {
          result.notImplemented();
          return;
        }
        updater::Updater& updater = window->updaterController().updater();
        if (!window->updaterStarted()) {
          if (const auto error = updater.start()) {
            result.error(updater::kErrorCode, error->description);
            return;
          }
          // Set only after a start without error, so a failed start is tried again on the next
          // call.
          window->setUpdaterStarted(true);
        }
        updater.checkInBackground();
        // Confirms that a check was asked for, not what it found.
        result.success();
      });
}

}  // namespace shell
