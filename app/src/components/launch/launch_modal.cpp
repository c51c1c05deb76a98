#include "components/launch/launch_modal.h"

#include "components/ui/app_dialog.h"

QCoro::Task<void> LaunchModal::show(QWidget* context, IsarDatabase db) {
  (void)db;
  co_await showNoticeDialog(context, QStringLiteral("New session"), QStringLiteral("Starting a session comes soon."));
}
