#include "components/upcoming/upcoming_page.h"

#include <QLabel>
#include <QVBoxLayout>

UpcomingPage::UpcomingPage(AuthState& authState, IsarDatabase database, QWidget* parent)
    : QWidget(parent), authState_(authState), database_(std::move(database)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Upcoming sessions"), this), 0, Qt::AlignCenter);
}

UpcomingPage::~UpcomingPage() = default;

void UpcomingPage::setDatabase(IsarDatabase database) { database_ = std::move(database); }
