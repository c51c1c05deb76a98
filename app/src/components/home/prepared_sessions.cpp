/*
 * Builds the strip from moved-in arguments and gives it a fixed height of zero, so it takes no
 * vertical room.
 */
#include "components/home/prepared_sessions.h"

UpNextCard::UpNextCard(QString uid, IsarDatabase database, std::function<void()> onViewAll, QWidget* parent)
    : QWidget(parent), uid_(std::move(uid)), database_(std::move(database)), onViewAll_(std::move(onViewAll)) {
  setFixedHeight(0);
}

UpNextCard::~UpNextCard() = default;
