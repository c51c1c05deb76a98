// The start-up update check of a home screen: the shell's updater first; only when that request
// fails, the native core's update information and the program's own dialog.
#pragma once

#include "native/api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace engine {
class BinaryMessenger;
}

// The file whose presence turns every update check off: the executable's directory path followed
// by the literal text "\AppxManifest.xml" (a backslash; no separator conversion).
QString updateMarkerPath(const QString& executablePath);

// Runs the check for the home screen `context`; completes when it is over and never fails. A
// dialog shows only while `context` is still there when the native answer comes.
QCoro::Task<void> checkForUpdate(QWidget* context);

// Takes the shell updater's announcements of a newer version on `messenger` (the channel
// "com.vantrelle/update_dialog", method "showUpdate"): its update framework has no interface of
// its own here, so each shows the update dialog over the home screen whose check ran last, while
// that screen is shown and no update dialog is up already.
void installUpdateAnnouncements(engine::BinaryMessenger* messenger);

// Test seams: the updater channel's checkInBackground (fails when the channel does), the native
// core's update information, and the executable's path. Absent: the real ones.
struct UpdateCheckSeams {
  std::function<QCoro::Task<void>(QWidget* context)> checkInBackground;
  std::function<QCoro::Task<std::optional<native::UpdateInfo>>()> checkUpdate;
  std::function<QString()> executablePath;
};
void setUpdateCheckSeams(UpdateCheckSeams seams);
