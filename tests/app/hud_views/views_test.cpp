// The heads-up display's views offscreen: nothing before attachment, the header by microphone,
// the live dot's pulse, the panel's state surviving compact, the transcript dock, the rail, the footer's table and the
// answer view's states; each kind rendered once to a PNG.
#include "../hud_session/hud_fixture.h"
#include "../diagram_view/diagram_fixture.h"

#include "components/session/active_session_card.h"
#include "components/session/answer_pages.h"
#include "components/session/answer_rail.h"
#include "components/session/current_answer_view.h"
#include "components/session/diagram_panel.h"
#include "components/session/hud_pill.h"
#include "components/session/hud_view_kit.h"
#include "components/session/screenshot_attachment_strip.h"
#include "components/session/session_footer.h"
#include "components/session/transcript_dock.h"
#include "components/ui/markdown_view.h"
#include "components/ui/premium_button.h"
#include "components/ui/text_view.h"
#include "picture_probes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <engine/clock.h>

#include <set>

using namespace hud_test;
using testing_support::artifactsDir;

namespace {

// Drives a whole ActiveSessionCard against fakes, with time moved by hand. The constructor wires
// the fakes into the card, start() shows the window and lets the card attach, answer() plays one
// question with its reply, and grab() takes a picture. The fakes are members, so they outlive the
// card, which the destructor deletes first.
struct CardRig {
  CallLog log;
  QWidget window;
  std::unique_ptr<FakeWindowManager> wm;
  std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
  FakeAnswers answers;
  // Borrowed from the shared pointer that goes into args.handle, so it must not be deleted here.
  // Tests speak through it with say().
  FakePipeline* pipeline = nullptr;
  // The last rectangle published for each slot. A slot that was not published yet keeps its
  // default value, which is what tests compare with HotRectSlot{} to see that nothing was
  // published there.
  std::array<HotRectSlot, 24> published{};
  int publishCalls = 0;
  ActiveSessionCard* card = nullptr;

  // The first two flags choose the microphone, which decides what the header offers. The round
  // matters for the system design tests, and micBlocked makes the permission check refuse, which
  // ends in an audio error.
  explicit CardRig(bool phoneMic = false, bool headphones = false, InterviewType round = InterviewType::technical,
                   bool micBlocked = false) {
    // Sized before the card is made, because the card takes its own size from the window at the
    // end of this constructor.
    window.resize(1440, 900);
    wm = std::make_unique<FakeWindowManager>(&window, &log);
    LivePageArgs args;
    args.config = std::make_shared<LaunchConfig>(QStringLiteral("Loop"), round);
    auto p = std::make_shared<FakePipeline>(&log);
    pipeline = p.get();
    args.handle = p;
    args.sessionId = QStringLiteral("s");
    args.usePhoneMicrophone = phoneMic;
    args.remoteMicOnHeadphones = headphones;
    HudSession::Deps d;
    d.scheduler = scheduler;
    // The monitor is 8 px wider and taller than the 1440 × 900 window. Half of that is the 4 px by
    // which the diagram window test expects a published rectangle to be offset from its place in
    // the card.
    d.native.currentMonitorMetrics = [] { return native::MonitorMetrics{0, 0, 1448, 908, 96}; };
    d.native.setClickThroughMode = [](bool) {};
    // Captures this, so the rig has to stay at one address. It can be neither copied nor moved: it
    // holds widgets and a unique_ptr, and it declares its own destructor.
    d.native.setHotRect = [this](std::uint32_t i, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
      ++publishCalls;
      published[i] = HotRectSlot{x, y, w, h};
    };
    // The plain pointer is taken out first so that the lambda does not depend on the rig. The cast
    // to the base gives the lambda the return type that the dependency expects.
    FakeWindowManager* manager = wm.get();
    d.windowManager = [manager] { return static_cast<window_manager::WindowManager*>(manager); };
    d.database = [] { return ObjectDatabase(); };
    d.llm = answers.service.get();
    // The source text is ignored, so whatever diagram a test streams is drawn as the same six
    // nodes: 0 leads to 1, 1 splits to 2 and 3, both join again at 4, and 4 leads to 5.
    d.diagramParser = [](const QString&) {
      return diagram_view_test::graph(6, {{0, 1}, {1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}});
    };
    // Set only for the refusing case; otherwise the dependency keeps its default. The answer comes
    // from a coroutine, so a test has to wait for the resulting error and can't read it straight
    // after start().
    if (micBlocked) d.microphoneAllowed = []() -> QCoro::Task<bool> { co_return false; };
    card = new ActiveSessionCard(args, std::move(d), &window);
    card->resize(window.size());
  }
  // The window is the card's parent and would delete it too, but only after members declared
  // later, such as the scheduler and the answers, were gone. Deleting the card here comes before
  // all of that and also takes it off the window's list of children.
  ~CardRig() { delete card; }
  // Handles events for 20 ms and then runs one scheduler frame by hand, n times over. Events go
  // first so that posted work and resumed coroutines are in place when the frame looks at them.
  // The default of 4 takes at least 80 ms.
  void frames(int n = 4) {
    for (int i = 0; i < n; ++i) {
      spin(20);
      scheduler->frame();
    }
  }
  // The assertion returns from this helper and not from the calling test. It needs the frames
  // before it, since attachment completes while they run.
  void start() {
    window.show();
    frames();
    ASSERT_TRUE(card->session().geometry().attached());
  }
  // One asked and answered turn.
  void answer(const QString& question, const QString& text) {
    // The order and the pauses matter. The question has to reach the session before the request is
    // spawned, and the request has to open its stream before chunk() and last() can address it.
    // Closing the stream ends the answer, and the final frames bring it to the screen.
    pipeline->say(QStringLiteral("Interviewer"), question);
    spin(10);
    engine::spawn(card->session().executeRequest(ResponseMode::answer));
    spin(10);
    answers.chunk(text);
    answers.last().close();
    spin(30);
    frames(2);
  }
  // Starts transparent and leaves out the window's own background, so a pixel that no widget drew
  // keeps alpha 0. The attachment test relies on this, and overBusyBackground needs it to show
  // through.
  QImage grab() {
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  }
};

QImage overBusyBackground(const QImage& hud) {
  // Something busy under the glass, so the translucency shows.
  QImage out(hud.size(), QImage::Format_ARGB32_Premultiplied);
  // The image starts with undefined pixels. The tiles below cover all of it, those at the right
  // and bottom edges being clipped.
  QPainter p(&out);
  // x and y are multiples of 40, so the sum counts tiles: (0, 0) gives 0 and is light, (40, 0)
  // gives 1 and is blue, (40, 40) gives 2 and is light again. That makes a checkerboard.
  for (int y = 0; y < out.height(); y += 40)
    for (int x = 0; x < out.width(); x += 40)
      p.fillRect(x, y, 40, 40, ((x + y) / 40) % 2 ? QColor(0x3B82F6) : QColor(0xF8FAFC));
  p.setPen(Qt::black);
  p.setFont(QFont(QStringLiteral("Sans"), 14));
  for (int y = 30; y < out.height(); y += 60)
    p.drawText(20, y, QStringLiteral("def main(): print('a busy editor window underneath')  # 1234567890"));
  // Drawn last with the painter's default blending, so translucent parts of the display mix with
  // the tiles and the text beneath them.
  p.drawImage(0, 0, hud);
  return out;
}

// The pictures are for people to look at and are not compared with stored ones. A picture that
// can't be written does fail the test, though without stopping it.
void save(const QImage& image, const QString& name) {
  QDir().mkpath(artifactsDir() + "/hud_views");
  EXPECT_TRUE(image.save(artifactsDir() + "/hud_views/" + name + ".png"));
}

// The same count gives the same text in each call. Words 0, 17, 34 and so on are bold and the
// others are numbered modulo 50, so word 50 reads "word0". The bold words make the Markdown mix
// weights inside a wrapped paragraph.
QString longAnswer(int words) {
  QStringList out;
  for (int i = 0; i < words; ++i)
    out << (i % 17 == 0 ? QStringLiteral("**key**") : QStringLiteral("word%1").arg(i % 50));
  return out.join(' ');
}

// One widget with its children onto a transparent image, as a repaint of its area draws it.
QImage rendered(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // A widget can be rendered without ever having been shown, which lets the tests below compare a
  // used widget with a fresh one off screen.
  w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Counts the paint events of the widgets it is installed on.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    // The comparison adds 1 for a paint event and 0 for others. Returning false afterwards lets
    // the event go on to the widget, so counting does not change what is drawn.
    paints += e->type() == QEvent::Paint;
    return false;
  }
};

// Where an image has ink and how much (summed coverage).
struct Ink {
  QRect bounds;
  double mass = 0;
};
// A blank image gives a null rectangle and a mass of 0. Otherwise the bounds grow pixel by pixel
// from the first one with any coverage, and a pixel of alpha 51 adds 0.2 to the mass.
Ink inkOf(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (const int a = qAlpha(image.pixel(x, y)); a > 0) {
        ink.bounds |= QRect(x, y, 1, 1);
        ink.mass += a / 255.0;
      }
  return ink;
}

}  // namespace

TEST(HudViews, NothingIsPaintedOrPublishedBeforeAttachment) {
  CardRig rig;
  // Makes the fake window manager hold back its ready signal, so the card stays unattached however
  // many frames run, until the test sets the signal itself.
  rig.wm->holdReady = true;
  rig.window.show();
  rig.frames();
  const QImage before = rig.grab();
  bool blank = true;
  // Samples one pixel in seven in both directions and stops at the first one that was painted.
  // That is quick enough for a full window and still fine enough to hit anything the size of a
  // control.
  for (int y = 0; y < before.height() && blank; y += 7)
    for (int x = 0; x < before.width() && blank; x += 7) blank = qAlpha(before.pixel(x, y)) == 0;
  EXPECT_TRUE(blank) << "a pixel was painted before attachment";
  for (const HotRectSlot& s : rig.published) EXPECT_EQ(s, HotRectSlot{});
  EXPECT_FALSE(rig.card->pill()->isVisibleTo(&rig.window));

  // Releasing the signal is the single thing that changes between the two halves, so whatever
  // appears after these frames was waiting for attachment.
  rig.wm->ready->set();
  rig.frames();
  EXPECT_TRUE(rig.card->pill()->isVisibleTo(&rig.window));
  EXPECT_GT(rig.published[0].width, 0u);
  save(overBusyBackground(rig.grab()), "hud_empty");
}

TEST(HudViews, HeaderShowsPhoneAudioAndSwapByMicrophone) {
  struct Case {
    bool phoneMic, headphones;
    bool status, swap;
  };
  // A status is handed over in all three cases, but the header keeps it only with a phone
  // microphone. The swap button needs more: a phone microphone without headphones.
  for (const Case c :
       {Case{false, false, false, false}, Case{true, true, true, false}, Case{true, false, true, true}}) {
    SCOPED_TRACE(testing::Message() << "phone " << c.phoneMic << " headphones " << c.headphones);
    CardRig rig(c.phoneMic, c.headphones);
    rig.start();
    rig.card->setPhoneAudioStatus(PhoneAudioStatus{QStringLiteral("Phone mic live"), QColor(0x10B981)});
    HudPill* pill = rig.card->pill();
    EXPECT_EQ(pill->state().phoneAudio.has_value(), c.status);
    if (c.status) {
      EXPECT_EQ(pill->state().phoneAudio->text, QStringLiteral("Phone mic live"));
    }
    EXPECT_EQ(pill->button("hudSwap") != nullptr, c.swap);
    EXPECT_NE(pill->button("hudEnd"), nullptr);
    EXPECT_EQ(pill->button("hudReopenDiagram"), nullptr) << "no diagram was drawn";
    // The click goes through the real button to the session. The picture is then cut out around
    // the pill with a margin of 10 px at the left and top.
    if (c.swap) {
      QTest::mouseClick(pill->button("hudSwap"), Qt::LeftButton);
      EXPECT_TRUE(rig.card->session().speakersSwapped());
      const QPoint at = rig.card->pill()->mapTo(&rig.window, QPoint(0, 0)) - QPoint(10, 10);
      save(overBusyBackground(rig.grab()).copy(QRect(at, QSize(440, 66))), "pill_phone");
    }
  }
  // Minutes are not carried into hours: 65 × 60 + 7 seconds reads 65:07, and 75 × 60 reads 75:00.
  // Both parts are padded to two digits, so 9 seconds reads 00:09.
  for (auto [secs, text] : {std::pair{9, "00:09"}, std::pair{65 * 60 + 7, "65:07"}, std::pair{75 * 60, "75:00"}})
    EXPECT_EQ(HudPill::elapsedText(secs), QString::fromLatin1(text));
}

// The live dot pulses all through a session: at its own slow frame rate, not the 60 frames a
// second of an animation, which kept the header repainting while the session only listened; a
// listening session affords the header about five repaints a second.
TEST(HudViews, LiveDotPulsesAtItsOwnFrameRateAndRestsWhenNotLive) {
  PaintCounter counter;
  QWidget window;
  window.resize(60, 40);
  HudLiveDot dot(&window);
  dot.installEventFilter(&counter);
  window.show();
  // Lets the first paint of the window pass before the dot goes live, so the colour read next
  // belongs to the pulse.
  spin(50);
  dot.setLive(true);
  const QColor first = dot.color();
  EXPECT_TRUE(waitUntil([&] { return dot.color() != first; }, 5000)) << "the dot does not pulse";

  counter.paints = 0;
  QElapsedTimer clock;
  clock.start();
  spin(1000);
  // The bounds are taken from the time that really passed, since a busy machine may spin longer
  // than asked. The second one allows 5 × 1000 / 1000 + 2 = 7 paints in exactly one second; the
  // small constants allow for paints at the edges of the interval.
  EXPECT_LE(counter.paints, clock.elapsed() / HudLiveDot::kPulseFrameMs + 3);
  EXPECT_LE(counter.paints, clock.elapsed() * 5 / 1000 + 2) << "the dot repaints more than five times a second";

  dot.setLive(false);
  EXPECT_EQ(dot.color(), AppPalette::hud().textMuted);
  // Going to rest changes the colour and may cause one more repaint. It is drained here so that
  // the count below starts from a dot that has settled.
  spin(100);
  counter.paints = 0;
  spin(300);
  EXPECT_EQ(counter.paints, 0) << "the dot repaints while not live";
}

// The clock ticks once a second all through a session: the tick repaints its readout, not the
// pill's glass, name and buttons around it.
TEST(HudViews, TheClocksTickRepaintsOnlyItsReadout) {
  // Adds up the area painted on the pill itself and counts paints of its buttons apart, so a tick
  // that repaints too much shows up either as a wide region or as a button paint.
  struct PaintRegions : QObject {
    QRegion pill;
    int buttons = 0;
    QObject* pillObject = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        if (o == pillObject)
          pill += static_cast<QPaintEvent*>(e)->region();
        else
          ++buttons;
      }
      return false;
    }
  } painted;
  QWidget window;
  window.resize(480, 80);
  HudPill pill(&window);
  painted.pillObject = &pill;
  pill.installEventFilter(&painted);
  for (const char* key : {"hudCollapse", "hudEnd"}) pill.button(key)->installEventFilter(&painted);
  window.show();
  spin(100);
  // Showing the window painted everything once. Both records are cleared so that they hold just
  // what the new time causes.
  painted.pill = QRegion();
  painted.buttons = 0;
  pill.setElapsed(61);
  spin(100);
  ASSERT_FALSE(painted.pill.isEmpty()) << "the new time was not painted";
  EXPECT_EQ(painted.buttons, 0) << "the buttons were painted again";
  // The pill is 480 px wide here, so a limit of 80 px tells a repaint of the readout from one of
  // the whole glass.
  EXPECT_LE(painted.pill.boundingRect().width(), 80) << "painted " << painted.pill.boundingRect().width() << " px wide";
}

// While the session listens, each new second of the clock is painted in a step of the live dot's
// pulse, never in a repaint of its own: every repaint of the display is a flush to the X server.
TEST(HudViews, AListeningClockTicksInTheLiveDotsFrames) {
  CardRig rig;
  rig.start();
  HudPill* pill = rig.card->pill();
  HudLiveDot* dot = pill->liveDot();
  ASSERT_TRUE(dot->live());
  // Each repaint of the window starts with its update request; what it painted is noted per repaint.
  struct Repaints : QObject {
    QObject *window = nullptr, *pill = nullptr, *dot = nullptr;
    int dotRight = 0;
    int current = 0;
    // Both sets hold repaint numbers, the values of current at the time. A number in readout that
    // is missing from dotSteps is a repaint made for the clock alone.
    std::set<int> readout, dotSteps;
    bool eventFilter(QObject* o, QEvent* e) override {
      // The window gets an update request before its widgets are painted, so raising the number
      // here gives all paints of one repaint the same number.
      if (o == window && e->type() == QEvent::UpdateRequest) ++current;
      if (e->type() != QEvent::Paint) return false;
      if (o == dot) dotSteps.insert(current);
      // The pill is also painted underneath the dot when just the dot changes. A paint counts as
      // the readout's only if it reaches past the dot's right edge.
      if (o == pill && static_cast<QPaintEvent*>(e)->rect().right() > dotRight) readout.insert(current);
      return false;
    }
  } repaints;
  repaints.window = &rig.window;
  repaints.pill = pill;
  repaints.dot = dot;
  repaints.dotRight = dot->geometry().right();
  for (QObject* o : {repaints.window, repaints.pill, repaints.dot}) o->installEventFilter(&repaints);
  const QString before = pill->elapsed();
  // The session's clock runs as the wall clock does.
  QElapsedTimer running;
  running.start();
  const std::int64_t start = rig.scheduler->t;
  // Any stretch of 2.6 seconds holds at least two full-second boundaries, wherever in a second it
  // starts, which is why two readout repaints can be demanded below. The fake clock is moved with
  // real time and no scheduler frame is run.
  while (running.elapsed() < 2600) {
    rig.scheduler->t = start + running.elapsed();
    spin(10);
  }
  EXPECT_NE(pill->elapsed(), before) << "the clock did not tick";
  EXPECT_GE(repaints.readout.size(), 2u) << "the readout was not painted each second";
  for (int r : repaints.readout) EXPECT_TRUE(repaints.dotSteps.count(r)) << "repaint " << r << " painted the clock alone";
  EXPECT_EQ(pill->elapsed(), HudPill::elapsedText(rig.card->session().startedAt().secsTo(engine::wallNow())));
}

// The readout follows the clock it is given as each second ends, within a step of the pulse while
// the dot is live and by its own timer while the dot rests.
// The readout follows the clock it is given as each second ends, within a step of the pulse while
// the dot is live and by its own timer while the dot rests.
TEST(HudViews, TheReadoutShowsEachNewSecondLiveOrNot) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "resting");
    QWidget window;
    window.resize(480, 80);
    HudPill pill(&window);
    HudPill::State s;
    s.live = live;
    pill.setState(s);
    window.show();
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The clock starts at 59,600 ms, so the readout shows 00:59 at first and is due to change 400
    // ms later, at 60,000 ms. Taking 400 from the elapsed time therefore gives the delay with
    // which 01:00 appeared.
    pill.followClock([&] { return 59'600 + sinceStart.elapsed(); });
    EXPECT_EQ(pill.elapsed(), QStringLiteral("00:59"));
    ASSERT_TRUE(waitUntil([&] { return pill.elapsed() == QStringLiteral("01:00"); }, 3000));
    const qint64 late = sinceStart.elapsed() - 400;
    EXPECT_GE(late, 0) << "the new second showed before it began";
    // One step of the pulse is the delay allowed by design while live; the further 150 ms covers a
    // slow machine and the polling of waitUntil.
    EXPECT_LE(late, HudLiveDot::kPulseFrameMs + 150) << "the new second showed " << late << " ms late";
    // A second change shows that the readout goes on following the clock and was not updated just
    // once.
    ASSERT_TRUE(waitUntil([&] { return pill.elapsed() == QStringLiteral("01:01"); }, 3000));
  }
}

TEST(HudViews, CompactThenExpandComesBackToTheSamePageAndOffset) {
  CardRig rig;
  rig.start();
  for (int i = 0; i < 3; ++i) rig.answer(QStringLiteral("Question %1").arg(i), longAnswer(900));
  AnswerPages* pages = rig.card->answerPages();
  ASSERT_EQ(pages->pageCount(), 3);
  EXPECT_EQ(pages->currentPage(), 2) << "a new answer shows its page";
  QScrollArea* last = pages->pageScroll(2);
  // A scroll bar cuts a value down to its maximum, so the long text has to be laid out before 240
  // can be set and later expected back.
  ASSERT_TRUE(waitUntil([&] { return last->verticalScrollBar()->maximum() > 300; }));
  last->verticalScrollBar()->setValue(240);

  // The panel fades out over 200 ms and is gone after it: the hide is timed from the click, so a
  // slow machine that spins past the fade cannot make an instant hide look like a fade.
  struct HideClock : QObject {
    QElapsedTimer sinceClick;
    qint64 hiddenAfter = -1;
    bool eventFilter(QObject*, QEvent* e) override {
      // Keeps the time of the first hide only, so a later one can't replace it. A value of -1
      // means that no hide was seen, which also fails the check for 150 ms.
      if (e->type() == QEvent::Hide && hiddenAfter < 0) hiddenAfter = sinceClick.elapsed();
      return false;
    }
  } hide;
  rig.card->box("hudFooter")->installEventFilter(&hide);
  // Started before the click, so the time measured can't come out shorter than the fade itself.
  hide.sinceClick.start();
  QTest::mouseClick(rig.card->pill()->button("hudCollapse"), Qt::LeftButton);
  rig.frames();
  EXPECT_TRUE(rig.card->session().geometry().compact);
  ASSERT_TRUE(waitUntil([&] { return !rig.card->box("hudFooter")->isVisibleTo(&rig.window); }, 1000));
  EXPECT_GE(hide.hiddenAfter, 150) << "the panel went without fading";
  rig.card->box("hudFooter")->removeEventFilter(&hide);
  save(overBusyBackground(rig.grab()), "hud_compact");
  // A tap on the compact pill expands it.
  QTest::mouseClick(rig.card->pill(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 23));
  rig.frames();
  ASSERT_FALSE(rig.card->session().geometry().compact);
  EXPECT_EQ(pages->currentPage(), 2);
  EXPECT_EQ(last->verticalScrollBar()->value(), 240);

  // An earlier page also comes back as it was.
  rig.card->answerRail()->ticks()[0]->onClick(0);
  ASSERT_TRUE(waitUntil([&] { return !pages->settling(); }));
  EXPECT_EQ(pages->currentPage(), 0);
  rig.card->toggleCompact();
  rig.frames();
  rig.card->toggleCompact();
  rig.frames();
  EXPECT_EQ(pages->currentPage(), 0);
  EXPECT_EQ(rig.card->session().visibleIndex(), 0);
}

TEST(HudViews, DockShowsTheNewest40LinesAndKeepsEachLinesWidget) {
  TranscriptDock dock;
  dock.resize(264, 600);
  std::deque<LiveSegment> segments;
  const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0));
  for (int i = 0; i < 45; ++i) {
    segments.push_back({.speaker = i % 2 ? Speaker::candidate : Speaker::interviewer,
                        .startedAt = t0.addSecs(i * 2),
                        .text = QStringLiteral("line %1").arg(i),
                        .finalized = true});
    if (i % 5 == 0)
      segments.push_back({.speaker = Speaker::interviewer,
                          .startedAt = t0.addSecs(i * 2 + 1),
                          .text = QStringLiteral("  \n "),
                          .finalized = true});
  }
  dock.setSegments(segments);
  auto lines = dock.lines();
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front()->segment().text, QStringLiteral("line 5"));
  EXPECT_EQ(lines.back()->segment().text, QStringLiteral("line 44"));
  EXPECT_EQ(lines.back()->labelText(), QStringLiteral("INTERVIEWER"));
  EXPECT_EQ(lines[lines.size() - 2]->labelText(), QStringLiteral("YOU"));
  EXPECT_FALSE(dock.showsPlaceholder());

  // Whitespace alone counts as nothing said: the earlier lines go and the placeholder returns,
  // although the list handed over is not empty.
  std::deque<LiveSegment> blanks{{.text = QStringLiteral("   ")}, {.text = QStringLiteral("\t")}};
  dock.setSegments(blanks);
  EXPECT_TRUE(dock.showsPlaceholder());
  EXPECT_TRUE(dock.lines().empty());

  // An interviewer's interim line turns final in the same widget.
  std::deque<LiveSegment> live{
      {.speaker = Speaker::interviewer, .startedAt = t0, .text = QStringLiteral("How would"), .finalized = false}};
  dock.setSegments(live);
  TranscriptUtterance* line = dock.lines().at(0);
  EXPECT_EQ(line->labelText(), QStringLiteral("INTERVIEWER"));
  EXPECT_EQ(line->labelColor(), QColor(0x818CF8));
  EXPECT_TRUE(line->showsDot());
  EXPECT_EQ(line->textColor(), QColor(0xA1A1AA));
  live[0].text = QStringLiteral("How would you shard it?");
  live[0].finalized = true;
  dock.setSegments(live);
  ASSERT_EQ(dock.lines().size(), 1u);
  // The same address proves that the widget was updated in place and not replaced, while its dot
  // and its colours changed from the interim to the final look.
  EXPECT_EQ(dock.lines().at(0), line);
  EXPECT_FALSE(line->showsDot());
  EXPECT_NEAR(line->labelColor().alphaF(), 0.9, 0.01);
  EXPECT_EQ(line->textColor(), QColor(0xF4F4F5));

  bool toggled = false;
  dock.onToggle = [&] { toggled = true; };
  // The click just calls onToggle and leaves the decision to the owner. The width changes through
  // setCollapsed, here without animation, so it can be read straight away.
  QTest::mouseClick(dock.toggleButton(), Qt::LeftButton);
  EXPECT_TRUE(toggled);
  dock.setCollapsed(true, false);
  EXPECT_EQ(dock.width(), TranscriptDock::kCollapsedWidth);
}

// Turns come one by one, some growing while spoken and some blank; the oldest go past 40. After
// each, the column holds the newest 40 that say something, in the order they were spoken.
TEST(HudViews, TheDockKeepsTheTurnsInTheOrderSpokenAsTheyCome) {
  TranscriptDock dock;
  dock.resize(264, 600);
  dock.show();
  std::deque<LiveSegment> segments;
  const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0));
  for (int i = 0; i < 50; ++i) {
    // Turns 3, 10, 17 and so on start blank and turns divisible by 3 start as interim. Turn 3 is
    // both, as are 24 and 45, so such a turn has no line at first and gains one when its text
    // grows.
    LiveSegment s{.speaker = i % 2 ? Speaker::candidate : Speaker::interviewer,
                  .startedAt = t0.addSecs(i),
                  .text = i % 7 == 3 ? QStringLiteral(" ") : QStringLiteral("turn %1").arg(i),
                  .finalized = i % 3 != 0};
    segments.push_back(s);
    dock.setSegments(segments);
    if (!s.finalized) {  // an interim line grows and turns final in place
      segments.back().text += QStringLiteral(" and more");
      segments.back().finalized = true;
      dock.setSegments(segments);
    }
    if (i == 20) {  // a line that turns out blank leaves the middle of the dock
      segments[10].text = QString();
      dock.setSegments(segments);
    }
    QStringList expected;
    // Works out the expected column independently of the dock: drop what is blank, then keep the
    // last kMaxLines. After all 50 turns four are still blank, which leaves 46, and the first 6 of
    // those are cut.
    for (const LiveSegment& seg : segments)
      if (!seg.text.trimmed().isEmpty()) expected << seg.text;
    expected = expected.mid(std::max<qsizetype>(0, expected.size() - TranscriptDock::kMaxLines));
    QLayout* column = dock.scrollArea()->widget()->layout();
    // Applies the layout now, without waiting for the event loop, so that the y positions read
    // below belong to the current set of lines.
    column->activate();
    QStringList shown;
    int lastY = -1;
    for (int k = 0; k < column->count(); ++k) {
      // Items of the column that are not transcript lines, including those without a widget, give
      // null here and are passed over.
      auto* line = dynamic_cast<TranscriptUtterance*>(column->itemAt(k)->widget());
      if (!line) continue;
      shown << line->segment().text;
      EXPECT_GT(line->y(), lastY) << "line " << k << " after " << i << " turns";
      lastY = line->y();
    }
    ASSERT_EQ(shown, expected) << "after " << i << " turns";
    std::vector<TranscriptUtterance*> lines = dock.lines();
    ASSERT_EQ(int(lines.size()), expected.size());
    // Beyond the order, the lines have to fill the column from its first item on, with nothing
    // else between or before them.
    for (int k = 0; k < int(lines.size()); ++k) EXPECT_EQ(column->itemAt(k)->widget(), lines[size_t(k)]);
  }
}

TEST(HudViews, TheDockFollowsTheNewestTurnUnlessTheReaderScrolledUp) {
  CardRig rig;
  rig.start();
  TranscriptDock* dock = rig.card->transcriptDock();
  ASSERT_NE(dock, nullptr);
  int said = 0;
  // A turn of one to five lines, the speakers taking turns; every fourth grows while it is spoken.
  const auto say = [&] {
    // The length varies with the turn: turn 0 has 6 words, turn 4 has 6 + 28 = 34, and turn 5 has
    // 6 + 35 % 30 = 11. Lines of uneven height move the end of the list by different amounts.
    const int n = said++;
    QStringList words;
    for (int w = 0; w < 6 + (n * 7) % 30; ++w) words << QStringLiteral("word%1").arg(w);
    const QString speaker = n % 2 ? QStringLiteral("Candidate") : QStringLiteral("Interviewer");
    // Turns 3, 7, 11 and so on arrive first as three interim words and are then said in full, so
    // the last line grows after the list has already scrolled to it.
    if (n % 4 == 3) {
      rig.pipeline->say(speaker, words.mid(0, 3).join(' '), false);
      spin(5);
      rig.frames(1);
    }
    rig.pipeline->say(speaker, QStringLiteral("Turn %1 ").arg(n) + words.join(' '));
    spin(5);
    rig.frames(2);
  };
  // The newest line must lie wholly inside the viewport; being cut at an edge counts as missed. At
  // least one line has to exist, since the last one is read without a check.
  const auto newestShown = [&] {
    QScrollArea* area = dock->scrollArea();
    TranscriptUtterance* line = dock->lines().back();
    const QRect box(line->mapTo(area->viewport(), QPoint(0, 0)), line->size());
    return area->isVisibleTo(&rig.window) && area->viewport()->rect().contains(box);
  };
  QScrollBar* bar = dock->scrollArea()->verticalScrollBar();
  for (int i = 0; i < 40; ++i) {
    if (i == 12) {  // an answer streams over the next turns
      engine::spawn(rig.card->session().executeRequest(ResponseMode::answer));
      spin(10);
    }
    // Seven chunks arrive during turns 13 to 19, so the dock has to keep following while the
    // answer changes at the same time. The stream is closed at turn 20.
    if (i > 12 && i < 20) rig.answers.chunk(longAnswer(40));
    if (i == 20) rig.answers.last().close();
    say();
    // The picture is saved before the assertion ends the test, so a failure leaves the screen as
    // it was at that turn.
    if (!newestShown()) save(overBusyBackground(rig.grab()), "hud_dock_newest_missed");
    ASSERT_TRUE(newestShown()) << "turn " << i << " at " << bar->value() << " of " << bar->maximum();
  }
  save(overBusyBackground(rig.grab()), "hud_dock_after_40_turns");
  // Makes sure that there is room to scroll up by 300 px below without reaching the top.
  ASSERT_GT(bar->maximum(), 400);

  // Scrolled up, the list stays where the reader put it.
  bar->setValue(bar->maximum() - 300);
  const int kept = bar->value();
  for (int i = 0; i < 3; ++i) say();
  // The new turns lengthen the list beneath the reader, so the maximum grows while the value must
  // stay exactly the same.
  EXPECT_EQ(bar->value(), kept);
  EXPECT_FALSE(newestShown());
  // Back at the end, it follows again.
  bar->setValue(bar->maximum());
  say();
  EXPECT_TRUE(newestShown());

  // Turns heard while the dock is collapsed are in view when it opens again.
  rig.card->session().toggleTranscript();
  rig.frames(2);
  for (int i = 0; i < 3; ++i) say();
  rig.card->session().toggleTranscript();
  // Gives the dock time to finish opening before the line's place is judged, since the position is
  // measured in the viewport as it then stands.
  spin(250);
  rig.frames(2);
  EXPECT_TRUE(newestShown());
  // Expanding the pill by its hot key comes back at the end, however far up the reader was.
  bar->setValue(0);
  rig.card->session().toggleCompact();
  rig.frames(2);
  say();
  rig.card->session().toggleCompact();
  spin(250);
  rig.frames(3);
  EXPECT_TRUE(newestShown());
}

// Each kind of change to a dock that has painted before, against a dock given the end state at
// once: the two paint alike, so nothing of the earlier lines or sizes is left on screen.
TEST(HudViews, ADockThatPaintedBeforePaintsAsAFreshOneAfterEachChange) {
  const QDateTime t0(QDate(2026, 3, 2), QTime(10, 0));
  const auto turns = [&](int n) {
    std::deque<LiveSegment> out;
    for (int i = 0; i < n; ++i)
      out.push_back({.speaker = i % 2 ? Speaker::candidate : Speaker::interviewer,
                     .startedAt = t0.addSecs(i * 3),
                     .text = QStringLiteral("turn %1 about sharding the feed by user and its fan-out").arg(i),
                     .finalized = true});
    return out;
  };
  struct Case {
    const char* name;
    std::deque<LiveSegment> before, after;
    bool collapse = false;
    int height = 600;
  };
  std::deque<LiveSegment> growing = turns(6);
  growing.push_back({.speaker = Speaker::interviewer, .startedAt = t0.addSecs(100), .text = QStringLiteral("How")});
  std::deque<LiveSegment> grown = growing;
  grown.back().text = QStringLiteral("How would you keep the newest posts first when a shard falls behind?");
  grown.back().finalized = true;
  const Case cases[] = {
      {"a new line", turns(6), turns(7)},
      {"the first line", {}, turns(1)},
      {"an interim line grows and turns final", growing, grown},
      {"the oldest line leaves past the limit", turns(TranscriptDock::kMaxLines), turns(TranscriptDock::kMaxLines + 1)},
      {"every line goes", turns(5), {}},
      {"taller", turns(30), turns(30), false, 800},
      {"collapsed", turns(12), turns(12), true},
  };
  // Handling posted events, such as layout requests, can post further ones. They are therefore
  // sent once more after processing, so that the picture shows a dock with nothing left to do.
  const auto settle = [](TranscriptDock& dock) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    return rendered(dock);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranscriptDock kept;
    kept.resize(TranscriptDock::kExpandedWidth, 600);
    kept.show();
    kept.setSegments(c.before);
    // This paint is what makes the dock a used one: without it there would be nothing kept from
    // the earlier state that could show up later.
    const QImage before = settle(kept);
    kept.setSegments(c.after);
    kept.setCollapsed(c.collapse, false);
    // The width is read back from the dock because collapsing has just changed it; only the height
    // comes from the case.
    kept.resize(kept.width(), c.height);
    const QImage after = settle(kept);

    TranscriptDock fresh;
    fresh.resize(TranscriptDock::kExpandedWidth, c.height);
    fresh.show();
    fresh.setSegments(c.after);
    fresh.setCollapsed(c.collapse, false);
    // Guards the comparison below: a change that alters no pixel would let a stale picture pass as
    // correct. Images of different size count as different.
    EXPECT_NE(after, before) << "the change does not show";
    const QImage freshImage = settle(fresh);
    if (after != freshImage) {
      save(after, QStringLiteral("dock_kept_") + QString::fromLatin1(c.name).replace(' ', '_'));
      save(freshImage, QStringLiteral("dock_fresh_") + QString::fromLatin1(c.name).replace(' ', '_'));
    }
    EXPECT_EQ(after, freshImage) << "the dock painted what it kept from before the change";
  }
}

// Two lines of one speaker begun at the same wall time (a clock set back, or two in the same
// millisecond) are two lines, each with its own widget, however often the dock is rebuilt.
TEST(HudViews, TwoLinesBegunAtTheSameTimeStayTwoLines) {
  TranscriptDock dock;
  dock.resize(TranscriptDock::kExpandedWidth, 600);
  dock.show();
  const QDateTime at(QDate(2026, 10, 25), QTime(2, 30));
  // Speaker and start time are equal, so neither can tell the two lines apart, and a dock that
  // recognised lines by these alone would merge them. Only the second one grows, which also shows
  // which widget received the text.
  std::deque<LiveSegment> segments{
      {.speaker = Speaker::interviewer, .startedAt = at, .text = QStringLiteral("first"), .finalized = true},
      {.speaker = Speaker::interviewer, .startedAt = at, .text = QStringLiteral("second"), .finalized = false}};
  for (const QString& more : {QStringLiteral(" and"), QStringLiteral(" more"), QStringLiteral(" still")}) {
    segments.back().text += more;
    dock.setSegments(segments);
    QCoreApplication::sendPostedEvents();
    SCOPED_TRACE(segments.back().text.toStdString());
    ASSERT_EQ(dock.lines().size(), 2u);
    EXPECT_EQ(dock.lines()[0]->segment().text, QStringLiteral("first"));
    EXPECT_EQ(dock.lines()[1]->segment().text, segments.back().text);
    // No line left behind on screen from an earlier rebuild.
    int shown = 0;
    // Searches the whole widget tree and not just lines(), since a widget dropped from the list
    // but still visible would otherwise go unnoticed.
    for (QWidget* w : dock.findChildren<QWidget*>())
      if (dynamic_cast<TranscriptUtterance*>(w)) shown += w->isVisibleTo(&dock);
    EXPECT_EQ(shown, 2);
  }
}

TEST(HudViews, RailReadsThePositionAndSelectsByTick) {
  AnswerRail rail;
  rail.resize(45, 400);
  QList<std::shared_ptr<TranscriptNode>> turns;
  for (int i = 0; i < 7; ++i) {
    turns << std::make_shared<TranscriptNode>(QStringLiteral("q%1").arg(i), ResponseMode::answer);
    turns.back()->id = QStringLiteral("t%1").arg(i);
  }
  turns[4]->diagram = QStringLiteral("graph TD; A-->B");
  rail.setTurns({}, 0);
  EXPECT_TRUE(rail.isHidden()) << "no turns: no rail";
  rail.setTurns(turns, 2);
  EXPECT_FALSE(rail.isHidden());
  // The rail takes an index counted from 0 and shows a position counted from 1, so index 2 of
  // seven turns reads 3/7.
  EXPECT_EQ(rail.positionText(), QStringLiteral("3/7"));
  auto ticks = rail.ticks();
  ASSERT_EQ(ticks.size(), 7u);
  // The current turn's tick is 18 wide and the others are 10, so the width alone tells where the
  // reader is.
  EXPECT_DOUBLE_EQ(ticks[2]->barWidth(), 18);
  EXPECT_DOUBLE_EQ(ticks[0]->barWidth(), 10);
  EXPECT_TRUE(ticks[4]->hasDiagram());
  EXPECT_FALSE(ticks[3]->hasDiagram());
  std::vector<std::pair<int, bool>> selected;
  rail.onSelect = [&](int i, bool animate) { selected.push_back({i, animate}); };
  rail.show();
  QTest::mouseClick(ticks[5], Qt::LeftButton);
  // A click reports its index and asks for an animated turn. The rail does not select by itself
  // here: the position moves when the owner calls setTurns with the new index.
  EXPECT_EQ(selected, (std::vector<std::pair<int, bool>>{{5, true}}));
  // The ticks are kept by turn across rebuilds.
  rail.setTurns(turns, 5);
  // The vector was taken before the rebuild, so equal pointers show that the tick was used again
  // for the same turn.
  EXPECT_EQ(rail.ticks()[5], ticks[5]);
  EXPECT_EQ(rail.positionText(), QStringLiteral("6/7"));
}

TEST(HudViews, TextKeptFromTheLastPaintNeverOutlivesAChange) {
  const TextStyle style{.size = 12.5, .weight = 400, .lineHeight = 1.5, .color = AppPalette::hud().textPrimary};
  const QString text = QStringLiteral("line 12 of a long conversation about feeds, ranking and their fan-out");
  struct Case {
    const char* name;
    std::function<void(TextView&)> change;
  };
  const Case cases[] = {
      {"new text", [](TextView& v) { v.setText(QStringLiteral("line 13 is another turn of the same talk")); }},
      {"narrower", [](TextView& v) { v.resize(170, v.height()); }},
      {"wider", [](TextView& v) { v.resize(520, v.height()); }},
      {"another colour", [&](TextView& v) { v.setStyle(style.withColor(AppPalette::hud().textSecondary)); }},
      {"another weight", [&](TextView& v) { v.setStyle(style.withWeight(700)); }},
      {"centred", [](TextView& v) { v.setAlignment(Qt::AlignHCenter); }},
      {"one line, cut", [](TextView& v) { v.setMaxLines(1); }},
  };
  // The cases run once with the kept picture off and once with it on. The fresh view is not told
  // to keep one, so the second pass also checks that a kept picture looks like an ordinary
  // drawing.
  for (const bool picture : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (picture ? ", kept as a picture" : ""));
      TextView kept(text, style);
      kept.setKeepsPicture(picture);
      kept.resize(320, 60);
      // Fills whatever the view keeps. The fresh view gets the same change before its first paint,
      // so any difference between the two comes from this earlier one.
      const QImage before = rendered(kept);
      c.change(kept);
      const QImage after = rendered(kept);
      TextView fresh(text, style);
      fresh.resize(320, 60);
      c.change(fresh);
      EXPECT_NE(after, before) << "the change does not show";
      EXPECT_EQ(after, rendered(fresh)) << "the view painted what it kept from before the change";
    }
  // Without a colour of its own a view takes the active palette's, also from its picture.
  TextView kept(text, TextStyle{.size = 12.5});
  kept.setKeepsPicture(true);
  kept.resize(320, 60);
  const QImage light = rendered(kept);
  // The active palette is shared by the whole process and the view is not told of the switch. It
  // has to notice by itself at its next paint that its picture was drawn in the old colour.
  AppColors::setActive(AppPalette::dark());
  const QImage dark = rendered(kept);
  TextView fresh(text, TextStyle{.size = 12.5});
  fresh.resize(320, 60);
  EXPECT_EQ(dark, rendered(fresh));
  // Put back for the tests that run later. The check above is a non-fatal one, so a failure there
  // can't skip this line.
  AppColors::setActive(AppPalette::light());
  EXPECT_NE(dark, light) << "the palette's text colour does not show";
}

// The display's small parts copy what they drew last: after each change each paints as the same
// part given the end state before it ever painted.
TEST(HudViews, TheDisplaysKeptPicturesNeverOutliveAChange) {
  const auto png = [](QColor c) { return testing_support::pngOf(QSize(120, 80), c); };
  const LiveSegment spoken{.speaker = Speaker::interviewer,
                           .startedAt = QDateTime(QDate(2026, 3, 2), QTime(10, 0)),
                           .text = QStringLiteral("How would you shard the feed")};
  // make builds a part in its starting state and change brings it to the end state. Running both
  // twice, with a paint in between only for the first part, gives the pair to compare.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget&)> change;
  };
  const auto tick = [] {
    auto t = std::make_unique<AnswerRailTick>(nullptr);
    t->resize(AnswerRail::kWidth, t->height());
    t->set(0, false, false, false);
    return t;
  };
  // The cast is unchecked, so a case must pair this with a make that really builds a tick; the
  // same holds for asLine and its lines.
  const auto asTick = [](QWidget& w) -> AnswerRailTick& { return static_cast<AnswerRailTick&>(w); };
  // Shown, so turning current slides; painted before the slide's first step.
  const auto shownTickWithDiagram = [&] {
    auto t = tick();
    t->set(0, false, true, false);
    t->show();
    return t;
  };
  const auto line = [&] {
    auto u = std::make_unique<TranscriptUtterance>(nullptr);
    u->resize(TranscriptDock::kExpandedWidth - 24, 60);
    u->setSegment(spoken);
    return u;
  };
  const auto asLine = [](QWidget& w) -> TranscriptUtterance& { return static_cast<TranscriptUtterance&>(w); };
  const auto thumbnail = [&] {
    auto t = std::make_unique<ScreenshotThumbnail>(nullptr);
    t->setImage(png(Qt::red));
    return t;
  };
  const Case cases[] = {
      {"the rail's tick turns current", tick, [&](QWidget& w) { asTick(w).set(0, true, false, false); }},
      {"the rail's tick gets a diagram", tick, [&](QWidget& w) { asTick(w).set(0, false, true, false); }},
      {"the rail's tick with a diagram starts turning current", shownTickWithDiagram,
       [&](QWidget& w) { asTick(w).set(0, true, true, true); }},
      {"the rail's tick is wider", tick, [](QWidget& w) { w.resize(w.width() + 12, w.height()); }},
      {"a line turns final", line,
       [&](QWidget& w) {
         LiveSegment s = spoken;
         s.finalized = true;
         asLine(w).setSegment(s);
       }},
      {"a line is the candidate's", line,
       [&](QWidget& w) {
         LiveSegment s = spoken;
         s.speaker = Speaker::candidate;
         asLine(w).setSegment(s);
       }},
      {"a line grows", line,
       [&](QWidget& w) {
         LiveSegment s = spoken;
         s.text += QStringLiteral(" when one shard falls behind the others?");
         asLine(w).setSegment(s);
         // No layout manages the line here, so the height for the longer text has to be applied by
         // hand, or the picture would keep the old height and cut the text.
         w.resize(w.width(), w.heightForWidth(w.width()));
       }},
      {"a thumbnail's picture is replaced", thumbnail,
       [&](QWidget& w) { static_cast<ScreenshotThumbnail&>(w).setImage(png(Qt::blue)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QWidget> kept = c.make();
    const QImage before = rendered(*kept);
    c.change(*kept);
    const QImage after = rendered(*kept);
    const std::unique_ptr<QWidget> fresh = c.make();
    c.change(*fresh);
    EXPECT_NE(after, before) << "the change does not show";
    EXPECT_EQ(after, rendered(*fresh)) << "the part painted what it kept from before the change";
  }
}

// The glass is copied from what it drew last: after each change a whole paint and a paint of
// one part (the dock's strip at its left edge, as a new transcript line repaints it) match glass
// drawn for the first time in the end state.
TEST(HudViews, TheGlassCopiedFromItsLastPaintMatchesAFreshOneAfterEachChange) {
  struct Case {
    const char* name;
    QSize size;
    double opacity;
  };
  const QSize start(944, 594);
  const Case cases[] = {
      {"another opacity", start, 0.6},
      {"wider", QSize(1100, 594), 0.9},
      {"shorter", QSize(944, 420), 0.9},
      {"smaller and clearer", QSize(700, 400), 0.45},
  };
  // Draws only the given part, at its own coordinates, into an image of the full size and then
  // cuts it out. The result can be compared pixel by pixel with the same cut from a whole picture.
  const auto part = [](QWidget& w, const QRect& r) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, r.topLeft(), QRegion(r), {});
    return image.copy(r);
  };
  // Fits inside the smallest end state, 700 × 400, so no case compares an area outside the glass.
  const QRect strip(0, 0, 265, 400);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hud::PanelGlass kept;
    kept.resize(start);
    const QImage before = rendered(kept);
    kept.setOpacity(c.opacity);
    kept.resize(c.size);
    hud::PanelGlass fresh;
    fresh.setOpacity(c.opacity);
    fresh.resize(c.size);
    const QImage whole = rendered(kept);
    EXPECT_NE(whole, before) << "the change does not show";
    EXPECT_EQ(whole, rendered(fresh)) << "the glass kept what it drew before the change";
    // A third glass is needed because the fresh one has already painted itself whole. The very
    // first paint of this one is of the strip alone, so it can't have copied from an earlier one.
    hud::PanelGlass first;
    first.setOpacity(c.opacity);
    first.resize(c.size);
    EXPECT_EQ(part(kept, strip), part(first, strip)) << "a part of the glass differs from the glass drawn for it";
    EXPECT_EQ(part(kept, strip), whole.copy(strip));
  }
}

TEST(HudViews, ALabelDrawnAgainIsCutToTheWidthAndFontOfEachDraw) {
  // Each draw against the same text laid out anew by the painter, at the draw's own width and font.
  struct Case {
    const char* name;
    double width;
    QFont font;
    Qt::Alignment align;
  };
  const QString text = QStringLiteral("Waiting for a question\u2026 while the interviewer speaks");
  const Case cases[] = {
      {"wide", 400, hud::font(12.5, 500), Qt::AlignLeft | Qt::AlignVCenter},
      {"narrow, cut", 120, hud::font(12.5, 500), Qt::AlignLeft | Qt::AlignVCenter},
      {"narrower still", 60, hud::font(12.5, 500), Qt::AlignLeft | Qt::AlignVCenter},
      {"bolder and spaced", 120, hud::font(12.5, 700, 1.2), Qt::AlignLeft | Qt::AlignVCenter},
      {"centred", 400, hud::font(12.5, 500), Qt::AlignCenter},
      {"at the top", 400, hud::font(11, 500), Qt::AlignLeft | Qt::AlignTop},
  };
  // In the second round each combination comes back after the same text was drawn at other widths
  // and in other fonts. A kept layout that was matched by its text alone would show the wrong cut
  // here.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const QRectF rect(4, 3, c.width, 26);
      QImage got(420, 32, QImage::Format_ARGB32_Premultiplied), want = got;
      got.fill(Qt::transparent);
      want.fill(Qt::transparent);
      {
        QPainter p(&got);
        hud::drawLine(p, rect, text, c.font, Qt::white, c.align);
      }
      {
        QPainter p(&want);
        p.setFont(c.font);
        p.setPen(Qt::white);
        // Cuts the text explicitly, since drawing a single line of text does not shorten it. Font,
        // width and alignment are those of the case, which makes this the reference.
        p.drawText(rect, int(c.align) | Qt::TextSingleLine, QFontMetricsF(c.font).elidedText(text, Qt::ElideRight, c.width));
      }
      // Shaped apart from the painter, the glyphs may sit a fraction of a pixel off its own.
      const Ink g = inkOf(got), w = inkOf(want);
      const char* when = round ? "drawn again" : "drawn first";
      EXPECT_NEAR(g.bounds.left(), w.bounds.left(), 1) << when;
      EXPECT_NEAR(g.bounds.right(), w.bounds.right(), 1) << when;
      EXPECT_NEAR(g.bounds.top(), w.bounds.top(), 1) << when;
      EXPECT_NEAR(g.bounds.bottom(), w.bounds.bottom(), 1) << when;
      // The summed coverage catches what the bounds can't, such as a different weight or other
      // letters within the same box. It may differ by 3 percent: 24 for a mass of 800.
      EXPECT_NEAR(g.mass, w.mass, w.mass * 0.03) << when;
    }
}

TEST(HudViews, TheFootersLabelsFollowItsStateAndWidth) {
  struct Case {
    const char* name;
    SessionFooterState state;
    int width;
  };
  const SessionFooterState idle{.isSystemDesign = true};
  const Case cases[] = {
      {"a question came", {.hasUnsent = true, .isSystemDesign = true}, 880},
      {"points and detailed",
       {.isSystemDesign = true, .format = AnswerFormat::points, .length = AnswerLength::detailed},
       880},
      {"narrow enough to cut the prompt", idle, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFooter kept;
    kept.setState(idle);
    // The height depends on the width, so it is asked for again after each change of width or
    // state instead of being fixed.
    kept.resize(880, kept.heightForWidth(880));
    const QImage before = rendered(kept);
    kept.setState(c.state);
    kept.resize(c.width, kept.heightForWidth(c.width));
    SessionFooter fresh;
    fresh.setState(c.state);
    fresh.resize(c.width, fresh.heightForWidth(c.width));
    const QImage after = rendered(kept);
    // The earlier picture is cut to the size of the later one. Otherwise the narrow case would
    // count as changed through its size alone, even if the prompt were drawn as before.
    EXPECT_NE(after, before.copy(QRect(QPoint(), after.size()))) << "the change does not show";
    EXPECT_EQ(after, rendered(fresh)) << "the footer painted labels it kept from before the change";
  }
}

// Every transcript turn hands the footer its state again; a state that changes nothing repaints
// none of it, and one that changes something repaints it.
TEST(HudViews, TheFooterRepaintsOnlyWhenItsStateChanges) {
  SessionFooter footer;
  const SessionFooterState asked{.hasUnsent = true, .isSystemDesign = true};
  footer.setState(asked);
  footer.resize(880, footer.heightForWidth(880));
  footer.show();
  PaintCounter count;
  footer.installEventFilter(&count);
  // The children are watched as well, since a button or chip inside the footer could repaint
  // without the footer itself doing so.
  for (QWidget* child : footer.findChildren<QWidget*>()) child->installEventFilter(&count);
  spin(30);
  // The paints from showing the footer have passed by now, so the count that follows belongs to
  // the repeated state.
  count.paints = 0;
  footer.setState(asked);
  spin(30);
  EXPECT_EQ(count.paints, 0) << "the same state repainted the footer";
  footer.setState({.isSystemDesign = true});
  spin(30);
  EXPECT_GT(count.paints, 0) << "a new state did not repaint the footer";
  EXPECT_EQ(footer.promptText(), QStringLiteral("Waiting for a question\u2026"));
}

TEST(HudViews, FooterEnablesByStateAndTogglesTakeTheirOwnClicks) {
  struct Case {
    const char* name;
    SessionFooterState state;
    bool answer, requirements, clarify, architect;
    const char* prompt;
  };
  // The table holds the rule: while busy nothing can be asked. Otherwise an answer and a
  // clarification need something unsent, be it text or an image, whereas requirements and
  // architect work from the start. The prompt depends on unsent material and not on being busy.
  const Case cases[] = {
      {"idle, nothing said", {.isSystemDesign = true}, false, true, false, true, "Waiting for a question\u2026"},
      {"an image queued", {.hasImages = true, .isSystemDesign = true}, true, true, true, true, "Get an answer"},
      {"unsent text", {.hasUnsent = true}, true, true, true, true, "Get an answer"},
      {"streaming",
       {.busy = true, .hasUnsent = true, .inFlight = ResponseMode::answer, .isSystemDesign = true},
       false,
       false,
       false,
       false,
       "Get an answer"},
  };
  // One footer goes through all cases in turn, so each state also has to clear what the one before
  // it had enabled.
  SessionFooter footer;
  footer.resize(880, footer.heightForWidth(880));
  footer.show();
  std::vector<ResponseMode> asked;
  int shots = 0, formats = 0, lengths = 0;
  footer.onAsk = [&](ResponseMode m) { asked.push_back(m); };
  footer.onScreenshot = [&] { ++shots; };
  footer.onToggleFormat = [&] { ++formats; };
  footer.onToggleLength = [&] { ++lengths; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    footer.setState(c.state);
    footer.resize(880, footer.heightForWidth(880));
    EXPECT_EQ(footer.enabled(ResponseMode::answer), c.answer);
    EXPECT_EQ(footer.enabled(ResponseMode::requirements), c.requirements);
    EXPECT_EQ(footer.enabled(ResponseMode::clarify), c.clarify);
    EXPECT_EQ(footer.enabled(ResponseMode::architect), c.architect);
    EXPECT_EQ(footer.promptText(), QString::fromUtf8(c.prompt));
    EXPECT_EQ(footer.control("hudChipClarify")->isVisibleTo(&footer), c.state.isSystemDesign);
    asked.clear();
    // Clicked in every case, also when asking is disabled, where it must have no effect. The fixed
    // point lies in the ask area at its left, away from the toggles inside it.
    QTest::mouseClick(footer.control("hudAsk"), Qt::LeftButton, Qt::NoModifier, QPoint(30, 26));
    EXPECT_EQ(asked.size(), c.answer ? 1u : 0u);
    // The chips are for system design rounds, as the visibility check above shows, so the click on
    // one is left out for the case of another round.
    if (c.state.isSystemDesign) {
      asked.clear();
      QTest::mouseClick(footer.control("hudChipRequirements"), Qt::LeftButton);
      EXPECT_EQ(asked, c.requirements ? std::vector{ResponseMode::requirements} : std::vector<ResponseMode>{});
    }
    // The screenshot button and both toggles work in every state, and never ask.
    asked.clear();
    const int before = shots + formats + lengths;
    QTest::mouseClick(footer.control("hudScreenshot"), Qt::LeftButton);
    QTest::mouseClick(footer.control("hudFormatToggle"), Qt::LeftButton);
    QTest::mouseClick(footer.control("hudLengthToggle"), Qt::LeftButton);
    EXPECT_EQ(shots + formats + lengths, before + 3);
    EXPECT_TRUE(asked.empty()) << "a toggle inside the ask area asked for an answer";
  }
  // The footer is still in the state of the last case, which is streaming in a system design
  // round. It is drawn onto an opaque dark ground so that its translucent parts can be seen.
  QImage img(footer.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(0x0A, 0x0A, 0x0C));
  footer.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  save(img, "footer_streaming_design");
}

TEST(HudViews, AnswerViewShowsItsStateByPrecedence) {
  struct Case {
    const char* name;
    bool node;
    std::optional<QString> answer;
    bool generating;
    std::optional<QString> error;
    CurrentAnswerView::State state;
  };
  using S = CurrentAnswerView::State;
  // Text wins over an error, so an answer that broke off stays readable. An error without text
  // shows as failed, generating without text shows as progress, and a node with none of these
  // looks like no node at all.
  const Case cases[] = {
      {"no node", false, {}, false, {}, S::listening},
      {"failed before text", true, {}, false, QStringLiteral("Timed out"), S::failed},
      {"waiting for the first chunk", true, {}, true, {}, S::progress},
      {"streaming", true, QStringLiteral("Partial"), true, {}, S::answer},
      {"failed after text", true, QStringLiteral("Partial"), false, QStringLiteral("Cut"), S::answer},
      {"only a diagram", true, QStringLiteral("```mermaid\ngraph TD; A-->B\n```"), false, {}, S::answer},
      {"nothing at all", true, {}, false, {}, S::listening},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentAnswerView view;
    view.resize(600, 300);
    std::shared_ptr<TranscriptNode> node;
    if (c.node) {
      node = std::make_shared<TranscriptNode>(QStringLiteral("q"), ResponseMode::answer);
      node->answer = c.answer;
      node->generating = c.generating;
      node->error = c.error;
    }
    int retries = 0;
    view.setNode(node, [&] { ++retries; });
    EXPECT_EQ(view.state(), c.state);
    if (c.state == S::answer) {
      EXPECT_EQ(view.markdown()->selectable(), !c.generating) << "streaming text is not selectable";
      // The diagram's source is taken out of the text, so nothing is left to show as Markdown. The
      // state is still answer, because the node does hold one.
      if (QString(c.name) == "only a diagram") {
        EXPECT_TRUE(view.markdown()->markdown().isEmpty());
      }
    }
    if (c.state == S::failed) {
      // Shown first so that the button takes part in a real click, which has to run the callback
      // handed to setNode exactly once.
      view.show();
      QTest::mouseClick(view.retryButton(), Qt::LeftButton);
      EXPECT_EQ(retries, 1);
      view.setNode(node, {});  // another answer streams: "Ask again" is disabled
      EXPECT_FALSE(view.retryButton()->isEnabled());
    }
  }
}

TEST(HudViews, StripRemovesByIndexAndTakesNoSpaceWhenEmpty) {
  ScreenshotAttachmentStrip strip;
  strip.resize(800, 60);
  strip.setImages({});
  EXPECT_TRUE(strip.isHidden());
  EXPECT_EQ(strip.height(), 0);
  QList<QByteArray> images;
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
    images << testing_support::pngOf(QSize(120, 80), c);
  strip.setImages(images);
  strip.show();
  ASSERT_EQ(strip.count(), 3);
  std::vector<int> removed;
  strip.onRemove = [&](int i) { removed.push_back(i); };
  ScreenshotThumbnail* second = strip.thumbnail(1);
  // The badge is what removes a picture, and it reports the index of its thumbnail. The strip does
  // not drop the picture itself; its owner is expected to call setImages again.
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, second->badgeRect().center());
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(10, 30));  // the picture itself: nothing
  EXPECT_EQ(removed, std::vector<int>{1});
  // Each thumbnail shows its own picture inside rounded corners, and a new one once replaced.
  auto pixel = [&](int index, QPoint at) { return rendered(*strip.thumbnail(index)).pixelColor(at); };
  // The picture starts kOverhang below the top of the widget, so both points are shifted down by
  // that much: this one to the middle of the picture, the next to its top left corner.
  const QPoint centre(ScreenshotThumbnail::kSize / 2, ScreenshotThumbnail::kOverhang + ScreenshotThumbnail::kSize / 2);
  const QPoint corner(0, ScreenshotThumbnail::kOverhang);
  EXPECT_EQ(pixel(0, centre), QColor(Qt::red));
  EXPECT_EQ(pixel(2, centre), QColor(Qt::blue));
  EXPECT_EQ(pixel(0, corner).alpha(), 0) << "the corner is not rounded";
  // The count stays at three and just two contents change places, so a strip that compared nothing
  // but the number of images would go on showing the old ones.
  std::swap(images[0], images[2]);
  strip.setImages(images);
  EXPECT_EQ(pixel(0, centre), QColor(Qt::blue));
  EXPECT_EQ(pixel(2, centre), QColor(Qt::red));
  // Bytes that do not decode keep the picture that was there.
  images[1] = QByteArray("not an image");
  strip.setImages(images);
  EXPECT_TRUE(strip.thumbnail(1)->hasPicture());
}

TEST(HudViews, TheDiagramWindowOpensOverTheShellUntilTheShellIsTouched) {
  CardRig rig(false, false, InterviewType::systemDesign);
  rig.start();
  rig.answer(QStringLiteral("Design a feed"), QStringLiteral("Cache the reads.\n\n```mermaid\ngraph LR; A-->B\n```"));
  DiagramPanel* panel = rig.card->diagramPanel();
  ASSERT_NE(panel, nullptr);
  QWidget* shell = rig.card->box("hudShell");
  const auto onTop = [&] {
    // Widgets with one parent are drawn in the order of its list of children, the later ones on
    // top, so the two indices tell which is in front.
    const QObjectList& order = rig.card->children();
    return order.indexOf(panel) > order.indexOf(shell);
  };
  // 1440 × 900 leaves no room beside the shell: the box lies over part of it, drawn on top.
  const QRectF box = panel->boxRect();
  EXPECT_TRUE(box.intersects(rig.card->session().geometry().shellRect()));
  EXPECT_TRUE(rig.card->diagramAbove());
  EXPECT_TRUE(onTop());
  // The diagram window is the first hot rectangle, the rail an ordinary one, the dock the only scroll area.
  rig.frames();
  // The rectangles are published in monitor coordinates, whole pixels, so the box is rounded and
  // moved by 4 px each way. A box at x = 100.4 would be published at 104.
  EXPECT_EQ(rig.published[0],
            (HotRectSlot{int(std::lround(box.x())) + 4, int(std::lround(box.y())) + 4,
                         std::uint32_t(std::lround(box.width())), std::uint32_t(std::lround(box.height()))}));
  EXPECT_GT(rig.published[kFirstScrollHotRectSlot].width, 0u);
  for (int i = kFirstScrollHotRectSlot + 1; i < kHotRectSlots; ++i) EXPECT_EQ(rig.published[i], HotRectSlot{}) << i;

  // Where the two overlap, a press reaches the one drawn there.
  const QPoint overlap = (box & rig.card->session().geometry().shellRect()).center().toPoint();
  // childAt gives the innermost widget at a point, which may be the box itself or something inside
  // it; either means that the diagram would get the press.
  EXPECT_TRUE(panel->box()->isAncestorOf(rig.card->childAt(overlap)) || rig.card->childAt(overlap) == panel->box());
  QWidget* onShell = rig.card->box("hudFooter");
  // Pressed 8 px from the footer's left edge, at half its height. The press has to bring the whole
  // shell forward even though it lands on a widget deep inside it.
  QTest::mouseClick(onShell, Qt::LeftButton, Qt::NoModifier, QPoint(8, onShell->height() / 2));
  EXPECT_FALSE(rig.card->diagramAbove());
  EXPECT_FALSE(onTop());
  EXPECT_TRUE(shell->isAncestorOf(rig.card->childAt(overlap)));
  save(overBusyBackground(rig.grab()), "hud_diagram_under_shell");
  QTest::mouseClick(panel->box(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  EXPECT_TRUE(rig.card->diagramAbove());
  EXPECT_TRUE(onTop());
  save(overBusyBackground(rig.grab()), "hud_diagram_over_shell");
  // Outside the box, its shadow over the shell takes nothing from the shell.
  const QRectF shellRect = rig.card->session().geometry().shellRect();
  // 10 px left of the box and 30 px above the bottom of the shell. The assertion after it makes
  // sure that the point is on the shell and outside the box, since the check means nothing
  // otherwise.
  const QPoint shadowOnShell(int(box.left()) - 10, int(shellRect.bottom()) - 30);
  ASSERT_TRUE(shellRect.contains(shadowOnShell) && !box.contains(shadowOnShell));
  EXPECT_TRUE(shell->isAncestorOf(rig.card->childAt(shadowOnShell)));
}

TEST(HudViews, TheDisplayTakesItsOwnThemeAndItsMotions) {
  CardRig rig;
  rig.start();
  // Stock parts take the display's palette, not the main window's.
  const AppTheme hud = buildHudTheme();
  QScrollBar* bar = rig.card->transcriptDock()->scrollArea()->verticalScrollBar();
  EXPECT_EQ(bar->palette().color(QPalette::Window), AppPalette::hud().canvas);
  EXPECT_EQ(rig.card->palette().color(QPalette::Highlight), hud.selection);

  // The end of an answer glides to the bottom in 250 ms rather than jumping there.
  rig.answer(QStringLiteral("Question"), longAnswer(40));
  // The second answer is streamed by hand and not with answer(), because the stream has to stay
  // open until the reader has been placed at its end.
  rig.pipeline->say(QStringLiteral("Interviewer"), QStringLiteral("And more"));
  spin(10);
  engine::spawn(rig.card->session().executeRequest(ResponseMode::answer));
  spin(10);
  rig.answers.chunk(longAnswer(900));
  spin(30);
  rig.frames(2);
  QScrollArea* last = rig.card->answerPages()->pageScroll(1);
  ASSERT_NE(last, nullptr);
  QScrollBar* answerBar = last->verticalScrollBar();
  ASSERT_GT(answerBar->maximum(), 300);
  // The glide happens for a reader who is at the end, so the bar is put there first. The maximum
  // is remembered to recognise the moment when the longer text has been laid out.
  answerBar->setValue(answerBar->maximum());  // the reader is at the end
  const int before = answerBar->maximum();
  // Not published on arrival (within 50 ms of the last); the end step shows it.
  rig.answers.chunk(QStringLiteral(" plus a closing remark that makes the answer a line longer than it was."));
  spin(10);
  rig.answers.last().close();
  // The frame ends once the longer text is laid out.
  ASSERT_TRUE(waitUntil([&] { return answerBar->maximum() > before; }, 10000));  // a loaded machine lays it out late
  // The glide starts in a frame, and the frame must come after the layout: run earlier, it would
  // still see the old maximum and have nowhere to go.
  rig.scheduler->frame();
  auto* glide = rig.card->findChild<QPropertyAnimation*>();
  ASSERT_NE(glide, nullptr);
  EXPECT_EQ(glide->state(), QAbstractAnimation::Running);
  EXPECT_EQ(glide->targetObject(), answerBar);
  EXPECT_EQ(glide->duration(), 250);
  EXPECT_EQ(glide->easingCurve().type(), QEasingCurve::OutCubic);
  // The target must be the new end. An animation towards the maximum from before the last chunk
  // would stop short of the closing line.
  EXPECT_EQ(glide->endValue().toInt(), answerBar->maximum());
  ASSERT_TRUE(waitUntil([&] { return answerBar->value() == answerBar->maximum(); }, 1000));

  // Going compact, the panel fades out before it is gone.
  rig.card->toggleCompact();
  rig.frames(1);
  // The fade is an opacity effect on the panel's body. One frame after the toggle the body must
  // still be visible, 60 ms later it must be partly transparent, and only then may it go.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(rig.card->box("panelBody")->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(rig.card->box("panelBody")->isVisible());
  spin(60);
  EXPECT_LT(fade->opacity(), 1.0);
  ASSERT_TRUE(waitUntil([&] { return !rig.card->box("panelBody")->isVisible(); }, 1000));
}

TEST(HudViews, PicturesOfTheDisplayOverABusyWindow) {
  const QString answer = QStringLiteral(
      "Use a **token bucket** per client, kept in `Redis`:\n\n- refill at a fixed rate\n- reject when empty\n\n"
      "```python\ndef allow(bucket, now):\n    bucket.tokens = min(bucket.cap, bucket.tokens + (now - bucket.t) * "
      "bucket.rate)\n"
      "    bucket.t = now\n    if bucket.tokens < 1:\n        return False\n    bucket.tokens -= 1\n    return "
      "True\n```\n\n"
      "Shard the keys by client id so one node owns each bucket.");
  {
    CardRig rig;
    rig.start();
    for (int i = 0; i < 20; ++i) {
      rig.pipeline->say(i % 2 ? QStringLiteral("Candidate") : QStringLiteral("Interviewer"),
                        QStringLiteral("Sentence %1 of the conversation about rate limiting.").arg(i));
      spin(5);
    }
    rig.answer(QStringLiteral("How would you build a rate limiter?"), answer);
    rig.answer(QStringLiteral("And across regions?"), answer);
    rig.frames();
    EXPECT_EQ(rig.card->answerRail()->positionText(), QStringLiteral("2/2"));
    // Code blocks are finished some time after the text is shown. Waiting for them keeps the
    // picture from depending on how fast the machine is.
    waitUntil([&] { return rig.card->answerPages()->pageView(1)->markdown()->pendingCodeBlocks() == 0; }, 30000);
    rig.frames();
    save(overBusyBackground(rig.grab()), "hud_expanded");

    // A diagram window over the shell, and the reopen button once it is closed.
    rig.card->session().diagram().showSource(QStringLiteral("graph TD; A-->B"), false);
    rig.frames();
    ASSERT_NE(rig.card->diagramPanel(), nullptr);
    save(overBusyBackground(rig.grab()), "hud_diagram");
    rig.card->session().diagram().close();
    rig.frames();
    // Closing removes the panel but the session keeps the diagram, which is why the header now
    // offers to reopen it. The button and the panel take turns: whichever is there, the other is
    // not.
    EXPECT_EQ(rig.card->diagramPanel(), nullptr);
    EXPECT_NE(rig.card->pill()->button("hudReopenDiagram"), nullptr);
    QTest::mouseClick(rig.card->pill()->button("hudReopenDiagram"), Qt::LeftButton);
    rig.frames();
    EXPECT_NE(rig.card->diagramPanel(), nullptr);
    EXPECT_EQ(rig.card->pill()->button("hudReopenDiagram"), nullptr);

    // A streaming answer: not selectable while it arrives.
    rig.pipeline->say(QStringLiteral("Interviewer"), QStringLiteral("What about bursts?"));
    spin(10);
    engine::spawn(rig.card->session().executeRequest(ResponseMode::answer));
    spin(10);
    // The bold text is complete but the sentence is not, so the picture shows an answer in the
    // middle of streaming. The stream stays open until that picture has been saved.
    rig.answers.chunk(QStringLiteral("Allow a **burst** up to the bucket's capacity, then"));
    spin(80);
    rig.frames();
    CurrentAnswerView* streaming = rig.card->answerPages()->pageView(2);
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->state(), CurrentAnswerView::State::answer);
    EXPECT_FALSE(streaming->markdown()->selectable());
    save(overBusyBackground(rig.grab()), "hud_streaming");
    // The same view is read before and after the stream closes, so selection is switched on in
    // place and not by building another view.
    rig.answers.last().close();
    spin(30);
    EXPECT_TRUE(streaming->markdown()->selectable());
  }
  {
    // A second rig with a refused microphone. The first one has been destroyed with its block, so
    // the two windows and their sessions never exist together.
    CardRig rig(false, false, InterviewType::technical, true);
    rig.start();
    ASSERT_TRUE(waitUntil([&] { return rig.card->session().audioError().has_value(); }));
    rig.frames();
    EXPECT_TRUE(rig.card->box("hudError")->isVisibleTo(&rig.window));
    save(overBusyBackground(rig.grab()), "hud_error");
  }
}

// An answer streamed in pieces of a few words ends on its page as the whole answer set at once
// at the page's width, and the page is as tall as that text.
TEST(HudViews, AStreamedAnswerEndsOnItsPageAsTheWholeAnswer) {
  CardRig rig;
  rig.start();
  rig.pipeline->say(QStringLiteral("Interviewer"), QStringLiteral("How would you build a feed?"));
  spin(10);
  engine::spawn(rig.card->session().executeRequest(ResponseMode::answer));
  spin(10);
  QString text;
  for (int part = 0; part < 12; ++part)
    text += QStringLiteral(
                "## Part %1\n\n%2\n\n- a **point** with `code`\n- another\n\n1. first\n\n2. second\n\n"
                "```cpp\nint f(int x) {\n\n  return x;\n}\n```\n\n")
                .arg(part)
                .arg(longAnswer(30));
  // Pieces of 37 characters fall anywhere, also inside a heading, a code fence or a pair of
  // asterisks. The view therefore passes through many half-finished forms, and none of them may
  // leave a trace in the end.
  for (int from = 0; from < text.size(); from += 37) {
    rig.answers.chunk(text.mid(from, 37));
    spin(5);
    // A frame after each piece lets the page really show the unfinished text. Without it the
    // pieces could be joined before the first drawing and the test would prove little.
    rig.frames(1);
  }
  rig.answers.last().close();
  spin(30);
  rig.frames(2);
  AnswerPages* pages = rig.card->answerPages();
  CurrentAnswerView* view = pages->pageView(pages->pageCount() - 1);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->state(), CurrentAnswerView::State::answer);
  MarkdownView* shown = view->markdown();
  MarkdownView whole(MarkdownStyle::hud);
  // The height of 10 does not matter, as the comparison asks for heightForWidth. The width does,
  // because it decides where the lines wrap.
  whole.resize(shown->width(), 10);
  // The text ends in blank lines and the page shows it trimmed, so the reference has to be trimmed
  // in the same way.
  whole.setMarkdown(text.trimmed());
  EXPECT_EQ(shown->markdown(), text.trimmed());
  EXPECT_EQ(shown->document()->toPlainText(), whole.document()->toPlainText());
  EXPECT_EQ(shown->document()->blockCount(), whole.document()->blockCount());
  // Makes sure that the page had its full width, since two texts squeezed into a very narrow
  // column could match and say nothing about the real display.
  EXPECT_GT(shown->width(), 400);
  EXPECT_EQ(shown->height(), whole.heightForWidth(shown->width()));
  EXPECT_EQ(view->height(), shown->height());
}

TEST(HudViews, ASidewaysDragTurnsThePageAndTheDisplayFollows) {
  CardRig rig;
  rig.start();
  rig.answer(QStringLiteral("First?"), QStringLiteral("First answer."));
  rig.answer(QStringLiteral("Second?"), QStringLiteral("Second answer."));
  AnswerPages* pages = rig.card->answerPages();
  ASSERT_EQ(pages->currentPage(), 1);
  QWidget* target = pages->pageScroll(1)->viewport();
  QPointF origin;  // the screen position of the pressed page, fixed for the drag like a real pointer's
  // The local position moves while the origin stays fixed, so the global position follows the
  // pointer even when the page beneath it slides along.
  auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, origin + at, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
  };
  struct Case {
    const char* name;
    double dx;  // share of the width dragged to the right
    int page;
  };
  // The cases build on one another. The first starts on page 1 and stays there, the second turns
  // to page 0, and the third drags further in the same direction with no page left before it.
  for (const Case c : {Case{"a short nudge snaps back", 0.1, 1}, Case{"a third turns to the page before", 0.35, 0},
                       Case{"past the first page it stays there", 0.6, 0}}) {
    SCOPED_TRACE(c.name);
    const QPointF start(target->width() * 0.5, 100);
    // Looked up again for each case, because after a turn another page is under the pointer and
    // events sent to the earlier viewport would go to a page out of view.
    target = pages->pageScroll(pages->currentPage())->viewport();
    origin = QPointF(target->mapToGlobal(QPoint(0, 0)));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The drag comes in ten equal steps like a real movement. At a width of 800 px a share of 0.35
    // means 280 px in steps of 28.
    for (int i = 1; i <= 10; ++i)
      send(QEvent::MouseMove, start + QPointF(c.dx * pages->width() * i / 10, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPointF(c.dx * pages->width(), 0), Qt::NoButton);
    ASSERT_TRUE(waitUntil([&] { return !pages->settling(); }));
    EXPECT_EQ(pages->currentPage(), c.page);
    // Pages, session and rail each keep their own idea of the position, so all three are checked;
    // a turn made in the pages has to reach the other two.
    EXPECT_EQ(rig.card->session().visibleIndex(), c.page);
    EXPECT_EQ(rig.card->answerRail()->positionText(), QStringLiteral("%1/2").arg(c.page + 1));
  }
}
