/*
 * Builds a page's title block from two labels and an optional button. The outer layout holds the
 * side margins and one width-capped block; inside it a row puts the text column before the action.
 * The labels get their parent when the layouts take them in.
 */
#include "components/page_header.h"

#include "components/page_style.h"
#include "components/ui/premium_button.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Only the WindowText colour changes; the label's other palette roles stay as they were.
void styleLabel(QLabel* label, const TextStyle& style) {
  label->setFont(style.font());
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, style.color);
  label->setPalette(p);
}
}  // namespace

AppPageHeader::AppPageHeader(QString title, QString subtitle, PremiumButton* action, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), subtitle_(new QLabel(subtitle)), action_(action) {
  setObjectName(QStringLiteral("AppPageHeader"));
  styleLabel(title_, AppText::displaySm());
  styleLabel(subtitle_, defaultTextStyle().withColor(AppColors::textSecondary()));
  title_->setWordWrap(true);
  subtitle_->setWordWrap(true);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(page_style::kHeaderMargins);
  auto* block = new QWidget;
  block->setMaximumWidth(page_style::kHeaderMaxWidth);
  // Added without an alignment, so a capped block is centred: a 1200 px header leaves 1136 inside
  // the margins, and 960 sits 88 in from each.
  outer->addWidget(block);

  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(page_style::kHeaderActionGap);
  auto* column = new QVBoxLayout;
  column->setSpacing(page_style::kHeaderLineGap);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  row->addLayout(column, 1);
  row->setAlignment(column, Qt::AlignTop);
  if (action_) {
    auto* actionColumn = new QVBoxLayout;
    actionColumn->setContentsMargins(0, page_style::kHeaderActionTop, 0, 0);
    actionColumn->addWidget(action_);
    actionColumn->addStretch();
    row->addLayout(actionColumn);
  }
  // Maximum keeps the header from growing taller than its size hint.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}
