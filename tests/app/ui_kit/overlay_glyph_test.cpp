/*
 * Tests the button that scrolls a list back to its top, and the painted brand glyph. The overlay
 * is driven through a real scroll bar: moving the bar shows or hides the button, and pressing the
 * button moves the bar over time, so those checks run the event loop. The glyph is painted into
 * plain images without a window and probed at points of its design square.
 */
#include "components/ui/brand_glyph.h"
#include "components/ui/glass_button.h"
#include "components/ui/scroll_to_top_overlay.h"
#include "fonts_icons.h"
#include "theme.h"

#include <gtest/gtest.h>
#include <test_loop.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

using testing_support::waitUntil;

namespace {

class ScrollOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAppFonts();
    // The content is 6000 tall in a view of 300, which leaves a scroll range wide enough for the
    // values used here, up to 3000; setValue would clamp anything beyond it.
    stack.resize(400, 300);
    list = new QScrollArea(&stack);
    list->setGeometry(stack.rect());
    auto* content = new QWidget();
    content->setFixedSize(380, 6000);
    list->setWidget(content);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  }
  QScrollBar* bar() { return list->verticalScrollBar(); }
  QWidget stack;
  QScrollArea* list;
};

TEST_F(ScrollOverlay, ShowsStrictlyBeyondTheThresholdAndOnlyRebuildsOnCrossing) {
  // The overlay is a child of the fixture's widget but lives in the test body. It is destroyed
  // first and leaves its parent then, so it is not deleted twice.
  ScrollToTopOverlay overlay({.controller = bar()}, &stack);
  bar()->setValue(500);
  EXPECT_FALSE(overlay.buttonVisible());
  bar()->setValue(501);
  EXPECT_TRUE(overlay.buttonVisible());
  EXPECT_TRUE(overlay.isVisible());
  // Placed 16 from the right and bottom edges of the stack, with its tooltip.
  EXPECT_EQ(overlay.geometry().right() + 1, 400 - 16);
  // QRect::bottom() is top + height - 1, so one is added to get the real edge: 283 + 1 = 284 = 300
  // - 16.
  EXPECT_EQ(overlay.geometry().bottom() + 1, 300 - 16);
  EXPECT_EQ(overlay.button()->toolTip(), "Back to top");
  const int rebuilds = overlay.rebuilds();
  // All four values lie beyond 500, the lowest being 650, so the threshold is not crossed and
  // nothing may be rebuilt.
  for (int v : {900, 2000, 650, 3000}) bar()->setValue(v);
  EXPECT_EQ(overlay.rebuilds(), rebuilds);
  bar()->setValue(100);
  EXPECT_FALSE(overlay.buttonVisible());
  EXPECT_EQ(overlay.rebuilds(), rebuilds + 1);
}

TEST_F(ScrollOverlay, PressScrollsToTheTopAndHidesOnTheWayUp) {
  ScrollToTopOverlay overlay({.controller = bar()}, &stack);
  bar()->setValue(3000);
  ASSERT_TRUE(overlay.buttonVisible());
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(overlay.button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !overlay.buttonVisible(); }, 1000));
  EXPECT_GT(bar()->value(), 0);  // hidden while still on its way up
  EXPECT_LE(bar()->value(), 500);
  ASSERT_TRUE(waitUntil([&] { return bar()->value() == 0; }, 1000));
  // The clock starts before the click. The 40 allows for timers firing a little early, and the 400
  // below for a busy machine.
  EXPECT_GE(clock.elapsed(), ScrollToTopOverlay::kScrollMs - 40);
  EXPECT_LT(clock.elapsed(), ScrollToTopOverlay::kScrollMs + 400);
}

TEST_F(ScrollOverlay, HiddenAtCreationAndAfterAControllerChange) {
  bar()->setValue(2000);
  ScrollToTopOverlay overlay({.controller = bar()}, &stack);
  EXPECT_FALSE(overlay.buttonVisible());  // until the next scroll event
  bar()->setValue(2100);
  EXPECT_TRUE(overlay.buttonVisible());

  // Goes away before the overlay, being declared after it. By then the overlay has been rebuilt
  // without a controller and no longer refers to it.
  QScrollBar other(Qt::Vertical);
  other.setRange(0, 5000);
  other.setValue(4000);
  overlay.rebuild({.controller = &other});
  EXPECT_FALSE(overlay.buttonVisible());
  // Differs from the bar's current 2100 on purpose: setting an equal value emits no signal and
  // would prove nothing.
  bar()->setValue(2500);  // the old list no longer counts
  EXPECT_FALSE(overlay.buttonVisible());
  other.setValue(4100);
  EXPECT_TRUE(overlay.buttonVisible());

  // No list attached: no error and no button.
  overlay.rebuild({.controller = nullptr});
  EXPECT_FALSE(overlay.buttonVisible());
  QTest::mouseClick(overlay.button(), Qt::LeftButton);
}

QImage render(double size) {
  // Starts fully transparent, so the alpha shows where the glyph left the image unpainted.
  // Rounding up keeps a fractional size from being cut off.
  QImage img(int(std::ceil(size)), int(std::ceil(size)), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  BrandGlyph::paint(p, size);
  return img;
}

TEST(BrandGlyph, PaintsOneScaledGeometryInFixedColours) {
  const QColor green(0x00, 0x4E, 0x23), offWhite(0xF9, 0xF9, 0xF8);
  // Points of the 64-unit design square and the colour they must show.
  const struct {
    const char* what;
    QPointF at;
    std::optional<QColor> color;  // none: transparent
    double minSize = 0;           // the gap is finer than a pixel below this size
  } points[] = {
      {"rounded corner", {1, 1}, std::nullopt},
      {"square", {8, 32}, green},
      {"diamond top", {32, 14}, offWhite},
      {"chevron", {25, 32}, green},
      {"between chevron and small diamond", {32, 32}, offWhite, 64},
      {"small diamond", {39, 32}, green},
  };
  for (double size : {22.0, 48.0, 64.0, 128.0}) {
    const QImage img = render(size);
    for (const auto& pt : points) {
      if (size < pt.minSize) continue;
      // Scales the design point to the image and rounds to the nearest pixel: at size 22 the
      // chevron's (25, 32) becomes (8.59, 11) and so pixel (9, 11).
      const QPoint px((pt.at * (size / 64.0)).toPoint());
      const QColor got = img.pixelColor(px);
      if (!pt.color) {
        EXPECT_LT(got.alpha(), 40) << pt.what << " at " << size;
      } else {
        // The three channel differences are added up and may reach 39 together, which leaves room
        // for smoothed edges at small sizes.
        EXPECT_LT(std::abs(got.red() - pt.color->red()) + std::abs(got.green() - pt.color->green()) +
                      std::abs(got.blue() - pt.color->blue()),
                  40)
            << pt.what << " at " << size;
      }
    }
  }
  // The palette has no say.
  AppColors::setActive(AppPalette::dark());
  const QImage dark = render(48);
  AppColors::setActive(AppPalette::light());
  EXPECT_EQ(dark, render(48));
}

}  // namespace
