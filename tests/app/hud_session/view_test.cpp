// The page's own boxes as the hot rectangles see them, offscreen: nothing before attachment, the
// pill alone when compact, and a dialog shown inside the display taking its clicks.
#include "hud_fixture.h"

#include "components/session/active_session_card.h"
#include "components/ui/app_dialog.h"
#include "components/ui/info_bar.h"
#include "components/ui/premium_button.h"

#include <QTest>

#include <QDir>

using namespace hud_test;

namespace {

// Puts an ActiveSessionCard in a plain window with a fake window manager, scheduler, pipeline and
// answer service, and records in published the rectangles the card sets. A test shows the window,
// runs frames() so that layout and scheduled work happen, then compares published with the
// widgets' positions. Two events let a test hold a step open: the window manager's ready event
// delays attachment, and captureBack delays the end of a screenshot.
struct CardRig {
  CallLog log;
  QWidget window;
  std::unique_ptr<FakeWindowManager> wm;
  std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
  FakeAnswers answers;
  std::array<HotRectSlot, 24> published{};
  std::shared_ptr<engine::OnceEvent> captureBack = std::make_shared<engine::OnceEvent>();
  ActiveSessionCard* card = nullptr;

  std::unique_ptr<TempDatabase> database;
  FakePipeline* pipeline = nullptr;

  explicit CardRig(bool withDatabase = false) {
    if (withDatabase) database = std::make_unique<TempDatabase>();
    // The 1440x900 monitor below, inset by 4 on each side. This is why the tests add 4 to window
    // coordinates when they work out a hot rectangle: a box at (10, 20) in the window is expected
    // at (14, 24).
    window.resize(1432, 892);
    wm = std::make_unique<FakeWindowManager>(&window, &log);
    LivePageArgs args;
    args.config = std::make_shared<LaunchConfig>(QStringLiteral("Loop"), InterviewType::technical);
    auto p = std::make_shared<FakePipeline>(&log);
    // A plain pointer for driving the fake from a test; it does not keep the pipeline alive, the
    // shared handle in args does.
    pipeline = p.get();
    args.handle = p;
    args.sessionId = QStringLiteral("s");
    HudSession::Deps d;
    d.scheduler = scheduler;
    d.native.currentMonitorMetrics = [] { return native::MonitorMetrics{0, 0, 1440, 900, 96}; };
    d.native.setClickThroughMode = [](bool) {};
    // Keeps only the latest rectangle of each slot. The lambda holds this, so the rig has to
    // outlive the card.
    d.native.setHotRect = [this](std::uint32_t i, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
      published[i] = HotRectSlot{x, y, w, h};
    };
    // Captures live in the lambda object, not in the coroutine's frame, so back is used before the
    // first suspension. A test may delete the card while the capture is still waiting.
    d.native.captureScreenshot = [back = captureBack]() -> QCoro::Task<native::Bytes> {
      auto w = engine::waitFor(back);
      co_await w;
      co_return native::Bytes(QByteArray("jpeg"));
    };
    FakeWindowManager* manager = wm.get();
    d.windowManager = [manager] { return static_cast<window_manager::WindowManager*>(manager); };
    d.database = [this] { return database ? database->db : ObjectDatabase(); };
    d.llm = answers.service.get();
    card = new ActiveSessionCard(args, std::move(d), &window);
    card->resize(window.size());
  }
  // Members are destroyed in reverse order, so wm and scheduler would go before window and its
  // child card. Deleting a null card is harmless, which lets a test delete the card early.
  ~CardRig() { delete card; }  // before the window manager it calls at teardown
  // Each round runs the event loop before the scheduler's frame, so a frame sees the layout that
  // was pending. Several rounds let work that a frame schedules run in a later one.
  void frames(int n = 4) {
    for (int i = 0; i < n; ++i) {
      spin(20);
      scheduler->frame();
    }
  }
  // A slot counts as used when its width is above zero; the end index is included.
  int usedOrdinary() const {
    int n = 0;
    for (int i = 0; i <= kOrdinaryHotRectSlotEnd; ++i) n += published[i].width > 0;
    return n;
  }
};

}  // namespace

TEST(HudViewTest, CompactLeavesOnlyThePillAndADialogInsideTheDisplayTakesItsClicks) {
  CardRig rig;
  // Set before the window is shown, so that attachment waits until ready is set below.
  rig.wm->holdReady = true;
  rig.window.show();
  rig.frames();
  EXPECT_EQ(rig.usedOrdinary(), 0) << "nothing is published before attachment";
  rig.wm->ready->set();
  rig.frames();
  ASSERT_TRUE(rig.card->session().geometry().attached());
  // Measured once in the full layout and used again after the collapse, which is what shows that
  // the pill did not move.
  const QRect header(rig.card->box("hudHeader")->mapTo(&rig.window, QPoint(0, 0)), QSize(420, 46));
  EXPECT_EQ(rig.published[0], (HotRectSlot{header.x() + 4, header.y() + 4, 420, 46}));
  EXPECT_GE(rig.usedOrdinary(), 3);

  rig.card->session().toggleCompact();
  rig.frames();
  EXPECT_EQ(rig.usedOrdinary(), 1);
  EXPECT_EQ(rig.published[0], (HotRectSlot{header.x() + 4, header.y() + 4, 420, 46})) << "the pill stays where it was";
  // Leftover slots must be zeroed, not just ignored, or the hidden boxes would still take clicks.
  for (int i = kAnswerHotRectSlot; i < kHotRectSlots; ++i) EXPECT_EQ(rig.published[i], HotRectSlot{}) << i;
  rig.card->session().toggleCompact();

  // The session-end notice: its card is a hot rectangle, so its OK can be clicked.
  engine::spawn(rig.card->session().handleSessionEnded(native::SessionEndReason::transcriptionLost));
  DialogRoute* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (dialog = rig.window.findChild<DialogRoute*>()) != nullptr; }));
  spin(400);  // the dialog's entry
  // Asks for a new sync once the entry has ended, so slot 0, which held the pill, is compared with
  // the card's settled place.
  rig.card->session().scheduleHotRectSync();
  rig.frames();
  const QRect cardRect(dialog->mapTo(&rig.window, dialog->cardRect().topLeft()), dialog->cardRect().size());
  EXPECT_EQ(rig.published[0],
            (HotRectSlot{cardRect.x() + 4, cardRect.y() + 4, static_cast<std::uint32_t>(cardRect.width()),
                         static_cast<std::uint32_t>(cardRect.height())}));
  rig.window.grab().save(QDir(testing_support::artifactsDir()).filePath("hud_session_ended_dialog.png"));
}

TEST(HudViewTest, EndingWhileAScreenshotIsOutLeavesTheWindowVisible) {
  struct Case {
    const char* name;
    bool pressEnd;  // else the page is torn down without an exit
  };
  for (const Case c : {Case{"End", true}, Case{"teardown", false}}) {
    SCOPED_TRACE(c.name);
    CardRig rig;
    rig.window.show();
    rig.frames();
    ASSERT_TRUE(rig.card->session().geometry().attached());
    engine::spawn(rig.card->session().captureScreenshot());
    rig.frames(3);
    // captureBack is not set yet, so the capture stays out and the window stays see-through until
    // something else restores it.
    ASSERT_EQ(rig.window.windowOpacity(), 0.0) << "the capture makes the display see-through";
    if (c.pressEnd) {
      engine::spawn(rig.card->session().saveSessionAndExit());
      ASSERT_TRUE(waitUntil([&] {
        // The exit's waits run on the fake scheduler's time, so each poll moves it on by 100.
        rig.scheduler->advance(100);
        rig.frames(1);
        return rig.log.count("wm.movable 1") > 0;
      }));
      EXPECT_EQ(rig.window.windowOpacity(), 1.0) << "the window came back see-through";
    }
    // Leaves rig.card null, so the rig's destructor does not delete the card twice.
    delete std::exchange(rig.card, nullptr);
    EXPECT_EQ(rig.window.windowOpacity(), 1.0);
    // Resumes the waiting capture after the card is deleted; it must neither use the page nor
    // change the opacity again.
    rig.captureBack->set();  // the capture comes back to a page that is gone
    spin(20);
    EXPECT_EQ(rig.window.windowOpacity(), 1.0);
  }
}

TEST(HudViewTest, AFailedSaveShowsItsBarWithARetryThatTakesClicksAndStoresTheSession) {
  CardRig rig(/*withDatabase=*/true);
  rig.window.show();
  rig.frames();
  rig.pipeline->say("Interviewer", "What is a B-tree");
  spin(20);
  // Blocks writes only after the line was heard, so there is something to save and the save fails.
  rig.database->setReadOnly(true);
  engine::spawn(rig.card->session().saveSessionAndExit());
  auto* bar = rig.card->findChild<InfoBar*>(QStringLiteral("hudSaveError"));
  // The bar exists from the start and is merely hidden, so the wait below is for its visibility.
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(waitUntil([&] {
    rig.frames(1);
    return bar->isVisible();
  }));
  rig.card->session().scheduleHotRectSync();
  rig.frames();
  // The bar is one of the display's hot rectangles, so its retry can be clicked through the overlay.
  const QRect shown(bar->mapTo(&rig.window, QPoint(0, 0)), bar->size());
  const HotRectSlot want{shown.x() + 4, shown.y() + 4, static_cast<std::uint32_t>(shown.width()),
                         static_cast<std::uint32_t>(shown.height())};
  // The slot is left open: the bar may be in any of them.
  EXPECT_NE(std::find(rig.published.begin(), rig.published.end(), want), rig.published.end());
  QDir().mkpath(testing_support::artifactsDir());
  rig.window.grab().save(QDir(testing_support::artifactsDir()).filePath("hud_save_failed.png"));

  // Writes must work again before the click, or the retry would fail as the first save did.
  rig.database->setReadOnly(false);
  auto* retry = bar->findChild<PremiumButton*>(QStringLiteral("hudSaveRetry"));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    rig.frames(1);
    rig.scheduler->advance(100);
    return rig.database->sessions().size() == 1;
  }));
  EXPECT_TRUE(waitUntil([&] {
    rig.frames(1);
    return !bar->isVisible();
  }));
}
