// The page header's layout: title and subtitle in a column, the action at the right a little
// lower than the title, the block at most 960 wide and centred.
#include "components/page_header.h"
#include "components/ui/premium_button.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

QRect in(const QWidget* w, const QWidget* ancestor) { return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size()); }

TEST(AppPageHeader, WithoutActionTitleAndSubtitleTakeTheWidth) {
  AppPageHeader header("Upcoming", "Interviews you have scheduled");
  header.resize(800, header.sizeHint().height());
  header.show();
  EXPECT_EQ(header.action(), nullptr);
  const QRect title = in(header.titleLabel(), &header);
  const QRect subtitle = in(header.subtitleLabel(), &header);
  EXPECT_EQ(title.left(), 32);
  EXPECT_EQ(title.top(), 24);
  EXPECT_EQ(title.width(), 800 - 64);
  EXPECT_EQ(subtitle.top(), title.bottom() + 1 + 6);
  EXPECT_EQ(subtitle.width(), title.width());
}

TEST(AppPageHeader, ActionSitsRightAndLowerInACentredBlock) {
  auto* action = new PremiumButton({.label = QStringLiteral("Schedule session")});
  AppPageHeader header("Upcoming", "Interviews you have scheduled", action);
  header.resize(1240, header.sizeHint().height());
  header.show();
  const QRect title = in(header.titleLabel(), &header);
  const QRect button = in(action, &header);
  EXPECT_EQ(button.top(), title.top() + 3);
  // The block is 960 wide and centred: it ends where a centred 960 block ends.
  const int blockLeft = (1240 - 960) / 2;
  EXPECT_EQ(title.left(), blockLeft);
  EXPECT_EQ(button.right(), blockLeft + 960 - 1);
  EXPECT_LT(title.right(), button.left());
}

}  // namespace
