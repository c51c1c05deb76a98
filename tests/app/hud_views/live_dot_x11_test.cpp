// The pill's live dot on a real X server with a compositor: its pulse reaches the screen without
// repainting the pill through the toolkit, and never shows through what lies over it.
#include "components/session/hud_pill.h"

#include "paint_probes.h"
#include "test_loop.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>

using testing_support::PaintLog;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// A translucent display window holding a live pill, as the session's display holds it.
struct LivePill {
  LivePill() : window(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(200, 150, HudPill::kWidth + 40, HudPill::kHeight + 40);
    pill = new HudPill(&window);
    pill->move(20, 20);
    HudPill::State state;
    state.live = true;
    pill->setState(state);
    window.show();
    EXPECT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000));
    spin(300);
  }
  QPoint dotCentre() const {
    HudLiveDot* dot = pill->liveDot();
    return dot->mapToGlobal(dot->rect().center());
  }
  QWidget window;
  HudPill* pill = nullptr;
};

// The green of the screen's pixel at `at`, read every 40 ms for `ms`: the lowest and highest seen.
std::pair<int, int> greenRange(testing_support::XDisplay& x, QPoint at, int ms) {
  int low = 255, high = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    spin(40);
    const int g = int((x.pixel(at) >> 8) & 0xff);
    low = std::min(low, g);
    high = std::max(high, g);
  }
  return {low, high};
}

TEST(HudLiveDotX11, ThePulseReachesTheScreenWithoutRepaintingThePill) {
  testing_support::XDisplay x;
  LivePill rig;
  PaintLog pillPaints(rig.pill);
  PaintLog dotPaints(rig.pill->liveDot());
  // One whole pulse, up and down: the dot's green on the screen moves with its opacity (0.65 to 1).
  const auto [low, high] = greenRange(x, rig.dotCentre(), 2 * HudLiveDot::kPulseMs + 400);
  EXPECT_GE(high, 150) << "the dot at full opacity is not on the screen";
  EXPECT_GE(high - low, 30) << "the pulse does not reach the screen: green " << low << " to " << high;
  EXPECT_TRUE(rig.pill->liveDot()->lastStepStamped());
  // Filling the stamps of the steps draws the dot's square off screen, once per step; after the
  // first pulse nothing is repainted for it.
  pillPaints.paints = dotPaints.paints = 0;
  spin(2 * HudLiveDot::kPulseMs);
  EXPECT_EQ(pillPaints.paints, 0) << "the pill repainted for its dot's pulse";
  EXPECT_EQ(dotPaints.paints, 0) << "the dot repainted for its pulse";
}

TEST(HudLiveDotX11, WhatLiesOverTheDotKeepsItsPixelsAndTheDotRepaintsInstead) {
  testing_support::XDisplay x;
  LivePill rig;
  spin(2 * HudLiveDot::kPulseMs + 200);  // every step of the pulse has been put on the screen
  // A later sibling of the pill over its dot, as the diagram window or a sliding panel can be.
  QWidget cover(&rig.window);
  cover.setAutoFillBackground(true);
  QPalette p = cover.palette();
  p.setColor(QPalette::Window, QColor(200, 30, 30));
  cover.setPalette(p);
  const QPoint dot = rig.pill->liveDot()->mapTo(&rig.window, QPoint(0, 0));
  cover.setGeometry(dot.x() - 2, dot.y() - 2, 18, 18);
  cover.show();
  spin(300);
  const auto [low, high] = greenRange(x, rig.dotCentre(), 2 * HudLiveDot::kPulseMs);
  EXPECT_LE(high, 40) << "the dot showed through what covers it: green up to " << high;
  EXPECT_EQ((x.pixel(rig.dotCentre()) >> 16) & 0xff, 200u);
  EXPECT_FALSE(rig.pill->liveDot()->lastStepStamped());
  // Uncovered, the pulse is on the screen again.
  cover.hide();
  const auto [low2, high2] = greenRange(x, rig.dotCentre(), 2 * HudLiveDot::kPulseMs);
  EXPECT_GE(high2 - low2, 30) << "green " << low2 << " to " << high2;
}

}  // namespace
