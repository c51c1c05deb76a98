/*
 * Lays out a fixed header over one replaceable body. The constructor puts an empty widget in the
 * body's place, and setBody() swaps it for real content, such as what scrollingBody() or
 * loadingBody() returns, while the header stays untouched.
 */
#include "components/settings/settings_section.h"

#include "components/settings/settings_style.h"
#include "components/settings/settings_support.h"
#include "components/ui/progress_ring.h"
#include "components/ui/scroll_column.h"
#include "components/ui/text_view.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsSection::SettingsSection(QString title, QString subtitle, QWidget* action, QWidget* parent)
    : QWidget(parent), action_(action) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(settings_style::kSectionHeaderMargins);
  header->setSpacing(settings_style::kSectionHeaderSpacing);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(settings_style::kSectionTitleGap);
  // The colours are read from the active palette here, once; a section has to be constructed again
  // to take on another palette.
  title_ = new TextView(std::move(title), settings_style::kSectionTitle.withColor(AppColors::textPrimary()));
  subtitle_ = new TextView(std::move(subtitle), settings_style::kSectionSubtitle.withColor(AppColors::textSecondary()));
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  header->addLayout(texts, 1);
  if (action_) header->addWidget(action_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  body_ = new QWidget;
  column->addWidget(body_, 1);
}

// The new body must be non-null and different from the current one, which is scheduled for
// deletion here.
void SettingsSection::setBody(QWidget* body) {
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (body_) {
    column->removeWidget(body_);
    // Deletion waits for the event loop, so a body may be replaced from one of its own handlers.
    // Hiding it at once keeps it from showing over the new body until then.
    body_->deleteLater();
    body_->hide();
  }
  body_ = body;
  column->addWidget(body_, 1);
}

QWidget* SettingsSection::scrollingBody(QWidget* content) {
  auto* scroll = new ScrollColumn({.margins = settings_style::kSectionBodyMargins});
  scroll->column()->addWidget(content);
  // Absorbs spare height, so short content stays at the top instead of spreading out.
  scroll->column()->addStretch(1);
  return scroll;
}

QWidget* SettingsSection::loadingBody() { return new ProgressRing; }
