#include "update_check.h"

#include "components/update_dialog.h"
#include "components/ui/app_dialog.h"

#include <engine/host_view.h>
#include <engine/lifetime.h>
#include <engine/method_channel.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include <stdexcept>

namespace {

UpdateCheckSeams& seams() {
  static UpdateCheckSeams s;
  return s;
}

QCoro::Task<void> channelCheck(QWidget* context) {
  engine::HostView* host = nullptr;
  for (QWidget* w = context; w && !host; w = w->parentWidget()) host = qobject_cast<engine::HostView*>(w);
  if (!host) throw std::runtime_error("No host view carries the updater channel.");
  engine::MethodChannel channel(host->messenger(), "com.vantrelle/updater");
  auto calling = channel.invoke("checkInBackground");
  co_await std::move(calling);
}

QCoro::Task<void> fallback(QWidget* context) {
  auto alive = engine::watch(context);
  auto checking = seams().checkUpdate ? seams().checkUpdate() : native::checkUpdate();
  const std::optional<native::UpdateInfo> info = co_await std::move(checking);
  if (!info || !alive || !context->isVisible()) co_return;
  const native::UpdateInfo shown = *info;
  auto showing = showAppDialog<bool>(
      context, [shown](DialogRoute& route) -> QWidget* { return new UpdateDialog(shown, route); }, !shown.required);
  co_await std::move(showing);
}

}  // namespace

void setUpdateCheckSeams(UpdateCheckSeams s) { seams() = std::move(s); }

QString updateMarkerPath(const QString& executablePath) {
  return QFileInfo(executablePath).path() + QStringLiteral("\\AppxManifest.xml");
}

QCoro::Task<void> checkForUpdate(QWidget* context) {
  auto alive = engine::watch(context);
  const QString exe = seams().executablePath ? seams().executablePath() : QCoreApplication::applicationFilePath();
  if (QFileInfo::exists(updateMarkerPath(exe))) co_return;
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
