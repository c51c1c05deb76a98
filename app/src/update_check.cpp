/*
 * Takes two routes to one update dialog. checkForUpdate records the home screen and asks the shell
 * over a method channel; if that request throws, fallback asks the native core and shows the
 * dialog itself. A request that succeeds shows nothing here: a dialog then comes by a separate
 * showUpdate call, which takeAnnouncement matches with the recorded screen. Both routes end in
 * showUpdateDialog, which records the dialog so that a further announcement is turned down while
 * it exists.
 */
#include "update_check.h"

#include "components/update_dialog.h"
#include "components/ui/app_dialog.h"

#include <engine/host_view.h>
#include <engine/lifetime.h>
#include <engine/method_channel.h>
#include <engine/task.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace {

UpdateCheckSeams& seams() {
  static UpdateCheckSeams s;
  return s;
}

QCoro::Task<void> channelCheck(QWidget* context) {
  engine::HostView* host = nullptr;
  // The walk starts at the context itself and stops at the nearest host; a null context ends in
  // the throw below, which sends checkForUpdate to its fallback.
  for (QWidget* w = context; w && !host; w = w->parentWidget()) host = qobject_cast<engine::HostView*>(w);
  if (!host) throw std::runtime_error("No host view carries the updater channel.");
  engine::MethodChannel channel(host->messenger(), "com.vantrelle/updater");
  auto calling = channel.invoke("checkInBackground");
  co_await std::move(calling);
}

// The home screen whose check ran last: the one the shell's announcements show over.
QPointer<QWidget>& announcementContext() {
  static QPointer<QWidget> context;
  return context;
}

// The update dialog up now, if any: one at a time.
QPointer<UpdateDialog>& shownDialog() {
  static QPointer<UpdateDialog> dialog;
  return dialog;
}

QCoro::Task<void> showUpdateDialog(QWidget* context, native::UpdateInfo shown) {
  auto showing = showAppDialog<bool>(
      context,
      [shown](DialogRoute& route) -> QWidget* {
        auto* dialog = new UpdateDialog(shown, route);
        // A QPointer clears itself when the dialog is deleted, so nothing has to reset this for
        // the next announcement.
        shownDialog() = dialog;
        return dialog;
      },
      !shown.required);
  co_await std::move(showing);
}

QCoro::Task<void> fallback(QWidget* context) {
  auto alive = engine::watch(context);
  auto checking = seams().checkUpdate ? seams().checkUpdate() : native::checkUpdate();
  const std::optional<native::UpdateInfo> info = co_await std::move(checking);
  // The screen may be destroyed during the wait, so alive is tested before context is touched.
  if (!info || !alive || !context->isVisible()) co_return;
  auto showing = showUpdateDialog(context, *info);
  co_await std::move(showing);
}

// A missing key and a value of another type both give an empty string, so the version test in
// takeAnnouncement covers both.
std::string textOf(const engine::EncodableMap& map, const char* key) {
  const auto it = map.find(engine::EncodableValue(key));
  const std::string* text = it == map.end() ? nullptr : it->second.get<std::string>();
  return text ? *text : std::string();
}

// One announcement: shown when a home screen is there to carry it; answers whether it was.
bool takeAnnouncement(const engine::EncodableValue& arguments) {
  const auto* map = arguments.get<engine::EncodableMap>();
  QWidget* context = announcementContext();
  if (!map || !context || !context->isVisible() || shownDialog()) return false;
  native::UpdateInfo info;
  info.version = QString::fromStdString(textOf(*map, "version"));
  info.notes = QString::fromStdString(textOf(*map, "notes"));
  info.url = QString::fromStdString(textOf(*map, "url"));
  const auto required = map->find(engine::EncodableValue("required"));
  // A flag that is missing or not a bool counts as false.
  info.required = required != map->end() && required->second.get<bool>() && *required->second.get<bool>();
  if (info.version.isEmpty()) return false;
  engine::spawn(showUpdateDialog(context, std::move(info)), "announced update");
  return true;
}

}  // namespace

void setUpdateCheckSeams(UpdateCheckSeams s) { seams() = std::move(s); }

void installUpdateAnnouncements(engine::BinaryMessenger* messenger) {
  if (!messenger) return;
  engine::MethodChannel(messenger, "com.vantrelle/update_dialog")
      .setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
        if (call.method != "showUpdate") {
          result.notImplemented();
          return;
        }
        result.success(takeAnnouncement(call.arguments));
      });
}

QString updateMarkerPath(const QString& executablePath) {
  return QFileInfo(executablePath).path() + QStringLiteral("\\AppxManifest.xml");
}

QCoro::Task<void> checkForUpdate(QWidget* context) {
  auto alive = engine::watch(context);
  const QString exe = seams().executablePath ? seams().executablePath() : QCoreApplication::applicationFilePath();
  if (QFileInfo::exists(updateMarkerPath(exe))) co_return;
  // Recorded before the request goes out, so that an announcement arriving while it is pending
  // finds this screen.
  announcementContext() = context;
  // C++ forbids co_await inside a catch handler, so the failure is only noted there and the
  // fallback runs after it.
  bool channelFailed = false;
  try {
    auto asking = seams().checkInBackground ? seams().checkInBackground(context) : channelCheck(context);
    co_await std::move(asking);
  } catch (...) {
    // The shell could not take the check: the program asks the core itself.
    channelFailed = true;
  }
  if (!channelFailed || !alive) co_return;
  try {
    auto falling = fallback(context);
    co_await std::move(falling);
  } catch (...) {
    // Silent by design: a failed check or dialog shows nothing.
  }
}
