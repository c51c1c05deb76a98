#include "updater_channel.h"

#include "main_window.h"

#include "engine/method_channel.h"

namespace shell {

void registerUpdaterChannel(engine::BinaryMessenger* messenger, QPointer<MainWindow> window) {
  engine::MethodChannel(messenger, kUpdaterChannel)
      .setMethodCallHandler([window](const engine::MethodCall& call, engine::MethodResult result) {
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
          window->setUpdaterStarted(true);
        }
        updater.checkInBackground();
        result.success();
      });
}

}  // namespace shell
