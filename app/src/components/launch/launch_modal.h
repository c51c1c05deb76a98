// The new-session dialog: title, company, round type, resume and projects, job description,
// language and the phone options, then the start of the live session.
#pragma once

#include "isar_store.h"

#include <QCoro/QCoroTask>

class QWidget;

class LaunchModal {
 public:
  // Opens the dialog over `context`'s window; completes when the dialog closes.
  static QCoro::Task<void> show(QWidget* context, IsarDatabase db);
};
