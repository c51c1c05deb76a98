// Planned interviews on the home screen: the "Up next" strip, the card of one planned session,
// its time label and the one way a planned session is started.
#pragma once

#include "isar_store.h"

#include <QString>
#include <QWidget>

#include <functional>

class UpNextCard : public QWidget {
  Q_OBJECT
 public:
  UpNextCard(QString uid, IsarDatabase database, std::function<void()> onViewAll, QWidget* parent = nullptr);
  ~UpNextCard() override;

 private:
  QString uid_;
  IsarDatabase database_;
  std::function<void()> onViewAll_;
};
