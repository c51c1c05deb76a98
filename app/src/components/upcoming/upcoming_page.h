// The "Upcoming sessions" page: every scheduled interview of the signed-in account, live from the
// cloud, in the ready, timeline and earlier sections.
#pragma once

#include "isar_store.h"

#include <QWidget>

class AuthState;

class UpcomingPage : public QWidget {
  Q_OBJECT
 public:
  UpcomingPage(AuthState& authState, IsarDatabase database, QWidget* parent = nullptr);
  ~UpcomingPage() override;

  // The home screen passes the database open at each of its builds.
  void setDatabase(IsarDatabase database);

 private:
  AuthState& authState_;
  IsarDatabase database_;
};
