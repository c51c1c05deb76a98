// Answer requests: the gates, the throttled publication, the end step with problems and
// diagrams, failures and retries, the screenshot queue, notices and the two toggles.
#include "held_layouts.h"
#include "hud_fixture.h"

#include "model/settings_writer.h"

using namespace hud_test;

namespace {

// Leaves the request in flight: the spin only lets the spawned task run as far as the fake answer
// source. Callers then feed chunks and close or fail the stream themselves.
void ask(Rig& rig, ResponseMode mode = ResponseMode::answer) {
  engine::spawn(rig.session->executeRequest(mode));
  spin(10);
}

// Delivers the whole answer as one chunk and closes the newest stream, then spins so the session's
// end step can run. An `ask` that was accepted has to come first, since the text goes to the
// stream that request opened.
void finish(Rig& rig, const QString& text) {
  rig.answers.chunk(text);
  rig.answers.last().close();
  spin(20);
}

// A design round that has answered an architect request with a diagram the core is still laying
// out: the layouts land only when the test lets them.
std::unique_ptr<Rig> answeredWhileLayingOut(testing_support::HeldLayouts& held) {
  // The held layouter goes in through the dependencies while the rig is being built. Both tests
  // declare `held` before the rig, so the rig is destroyed first and the layouter outlives its
  // user.
  auto rig = std::make_unique<Rig>(InterviewType::systemDesign, true,
                                   [&](LivePageArgs&, HudSession::Deps& d) { d.diagramParser = held.layouter(); });
  rig->attach();
  ask(*rig, ResponseMode::architect);
  // Closing the stream does not end this request: the mermaid block still needs its layout, which
  // stays with `held`.
  finish(*rig, QStringLiteral("Text\n```mermaid\ngraph LR; C-->S\n```"));
  return rig;
}

}  // namespace

// The core lays the diagram out on its workers: the answer finishes once the layout has landed, and
// a layout that lands after the page went changes nothing.
TEST(HudAnswersTest, TheAnswerEndsWhenItsDiagramIsLaidOutAndALateLayoutIsIgnored) {
  {
    testing_support::HeldLayouts held;
    auto rig = answeredWhileLayingOut(held);
    ASSERT_EQ(held.count(), 1u);
    // Only the text between the fences reaches the layouter, without the fence lines or the
    // trailing newline.
    EXPECT_EQ(held.source(0), QStringLiteral("graph LR; C-->S"));
    // The text stream is already closed here, so the pending layout alone keeps the session busy.
    EXPECT_TRUE(rig->session->busy());
    EXPECT_EQ(rig->session->diagram().status(), DiagramStatus::generating);
    // An empty layout still counts as a successful one, so the answer ends and the source is kept
    // as the turn's diagram.
    held.land(0, native::DiagramLayout{});
    spin(10);
    EXPECT_FALSE(rig->session->busy());
    EXPECT_EQ(rig->session->turns()[0]->answer, QStringLiteral("Text"));
    EXPECT_EQ(rig->session->turns()[0]->diagram, QStringLiteral("graph LR; C-->S"));
    EXPECT_EQ(rig->session->diagram().drawnSource(), QStringLiteral("graph LR; C-->S"));
  }
  {
    testing_support::HeldLayouts held;
    auto rig = answeredWhileLayingOut(held);
    // Taken before the dispose so that the same turn can be inspected after the late layout has
    // landed.
    const auto node = rig->session->turns()[0];
    rig->session->dispose();
    // The session is gone by now: the landing must not write the diagram into the turn, fill the
    // diagram view or store a checkpoint.
    held.land(0, native::DiagramLayout{});
    spin(10);
    EXPECT_FALSE(node->diagram);
    EXPECT_FALSE(rig->session->diagram().layout());
    EXPECT_TRUE(rig->stored().empty());
  }
}

// Runs every case on a fresh rig, so no queue, notice or open stream leaks into the next one. A
// refused request must leave the turns and the unsent text as they were; an accepted one must take
// both the text and the queued screenshot.
TEST(HudAnswersTest, GatesAcceptOrRefuseWithTheirNotices) {
  struct Case {
    const char* name;
    InterviewType round;
    ResponseMode mode;
    bool busy;
    bool unsent;
    bool image;
    const char* notice;  // null: accepted
  };
  // Some cases meet two conditions to pin down the order of the gates. The architect request
  // outside a design round is also made while busy, and the design-only notice wins. The plain
  // answer while busy has unsent text, so being busy is the only ground for refusing it. With
  // nothing said, requirements and architect pass in a design round, while clarify does not.
  const Case cases[] = {
      {"answer with unsent text", InterviewType::technical, ResponseMode::answer, false, true, false, nullptr},
      {"answer with only a screenshot", InterviewType::technical, ResponseMode::answer, false, false, true, nullptr},
      {"answer with nothing", InterviewType::technical, ResponseMode::answer, false, false, false, kNoticeNothingNew},
      {"clarify outside design", InterviewType::behavioral, ResponseMode::clarify, false, true, false,
       kNoticeDesignOnly},
      {"architect outside design while busy", InterviewType::technical, ResponseMode::architect, true, true, false,
       kNoticeDesignOnly},
      {"answer while busy", InterviewType::technical, ResponseMode::answer, true, true, false, kNoticeStillAnswering},
      {"requirements in design with nothing said", InterviewType::systemDesign, ResponseMode::requirements, false,
       false, false, nullptr},
      {"clarify in design with nothing", InterviewType::systemDesign, ResponseMode::clarify, false, false, false,
       kNoticeNothingNew},
      {"architect in design with nothing", InterviewType::systemDesign, ResponseMode::architect, false, false, false,
       nullptr},
  };
  for (const Case& c : cases) {
    Rig rig(c.round);
    rig.attach();
    if (c.busy) {
      // The warm-up text gets the first request through the nothing-new gate. Its stream is never
      // closed, which keeps the session busy for the request under test.
      rig.say("warm-up");
      ask(rig);
    }
    if (c.unsent) rig.say("How would you shard it");
    if (c.image) runTask(rig.session->captureScreenshot());
    // Counted after the warm-up, which has already added a turn of its own.
    const auto turnsBefore = rig.session->turns().size();
    const QString unsentBefore = rig.session->live().unsent();
    ask(rig, c.mode);
    if (c.notice) {
      EXPECT_EQ(rig.session->notice(), QString::fromUtf8(c.notice)) << c.name;
      EXPECT_EQ(rig.session->turns().size(), turnsBefore) << c.name;
      EXPECT_EQ(rig.session->live().unsent(), unsentBefore) << c.name << ": refused requests take nothing";
    } else {
      ASSERT_EQ(rig.session->turns().size(), turnsBefore + 1) << c.name;
      const auto node = rig.session->turns().back();
      EXPECT_EQ(node->question, unsentBefore) << c.name;
      EXPECT_EQ(node->images.size(), c.image ? 1 : 0) << c.name;
      EXPECT_TRUE(rig.session->queuedImages().isEmpty()) << c.name;
      EXPECT_TRUE(rig.session->busy()) << c.name;
      // The stream is still open, so the accepted mode is the one reported as in flight.
      EXPECT_EQ(rig.session->inFlight(), c.mode) << c.name;
      EXPECT_FALSE(rig.session->live().hasUnsent()) << c.name;
    }
  }
}

// Drives the fake clock by hand and records the time of each change of the answer revision, so the
// throttle is checked against exact times and not against real delays.
TEST(HudAnswersTest, ChunksEveryTenMillisecondsArePublishedAtMostEveryFiftyAndCompletedAtTheEnd) {
  Rig rig;
  rig.attach();
  rig.say("Explain consistent hashing");
  ask(rig);
  auto node = rig.session->turns().back();
  std::vector<int> publishedAt;
  engine::ListenerGuard watch(rig.session->answerRevision(),
                              [&] { publishedAt.push_back(static_cast<int>(rig.scheduler->t)); });
  rig.answers.chunk("");  // an empty first piece: no text, no time to first token yet
  for (int i = 1; i <= 13; ++i) {
    // The clock moves before the chunk is sent, so chunk number i arrives at exactly 10 * i.
    rig.scheduler->t = 10 * i;
    rig.answers.chunk(QStringLiteral("w%1 ").arg(i));
    spin(5);
  }
  // The first text is published at once, at 10. At 60 only 50 have passed, which is not yet
  // enough, so the next publication comes at 70; in the same way 120 is held back and 130 goes
  // out.
  EXPECT_EQ(publishedAt, (std::vector<int>{10, 70, 130}));
  // The empty piece sent at 0 does not stop this measurement; the first piece with text, at 10,
  // does.
  EXPECT_EQ(node->timeToFirstToken, std::chrono::milliseconds(10));
  EXPECT_EQ(node->answer, QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 "));
  // Only 5 after the publication at 130, so this chunk has to wait in the buffer.
  rig.scheduler->t = 135;
  rig.answers.chunk("end");
  spin(5);
  EXPECT_EQ(node->answer->endsWith("end"), false);  // not yet published
  // Closing publishes the buffered rest at once: the clock still stands at 135, inside the
  // throttle interval.
  rig.answers.last().close();
  spin(20);
  EXPECT_EQ(node->answer, QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 end"));
  EXPECT_FALSE(node->generating);
  EXPECT_FALSE(rig.session->busy());
}

TEST(HudAnswersTest, TheEndStepCarriesProblemsAndDiagrams) {
  // Behavioural round: the second answer opens a new problem; its missing diagram retires the first's.
  {
    Rig rig(InterviewType::behavioral);
    rig.attach();
    rig.say("Tell me about a conflict");
    ask(rig);
    finish(rig, "PROBLEM: Conflict story\nThe answer\n```mermaid\ngraph TD; A-->B\n```");
    const auto first = rig.session->turns()[0];
    // The fenced block is cut out of the answer and kept as the diagram, while the PROBLEM line
    // stays in the visible text.
    EXPECT_EQ(first->answer, QStringLiteral("PROBLEM: Conflict story\nThe answer"));
    EXPECT_EQ(first->diagram, QStringLiteral("graph TD; A-->B"));
    ASSERT_EQ(rig.session->problems().size(), 1u);
    EXPECT_EQ(rig.session->problems()[0]->statement, QStringLiteral("Conflict story"));
    // The diagram is held by the problem as well as by the turn.
    EXPECT_EQ(rig.session->problems()[0]->diagram, QStringLiteral("graph TD; A-->B"));

    rig.say("Now a failure you owned");
    ask(rig);
    // A new PROBLEM line opens a second problem in this round, and without a block the old diagram
    // is not carried over to it.
    finish(rig, "PROBLEM: Failure story\nAnother");
    ASSERT_EQ(rig.session->problems().size(), 2u);
    const auto second = rig.session->turns()[1];
    EXPECT_FALSE(second->diagram);
    EXPECT_EQ(rig.session->problems()[1]->statement, QStringLiteral("Failure story"));
    EXPECT_EQ(rig.session->problems()[1]->turns.size(), 1);
    // The first problem's diagram was retired: closed and forgotten.
    EXPECT_FALSE(rig.session->diagram().isOpen());
    EXPECT_FALSE(rig.session->diagram().source());
  }
  // Design round: one problem; an architect answer without a block brings the old diagram back;
  // the diagram is carried and sent back as the current one.
  {
    Rig rig(InterviewType::systemDesign);
    rig.attach();
    // Nothing has been said, which the gate allows for an architect request in a design round.
    ask(rig, ResponseMode::architect);
    finish(rig, "PROBLEM: URL shortener\n```mermaid\ngraph LR; C-->S\n```");
    ask(rig, ResponseMode::architect);
    // The different PROBLEM line must not open a second problem here, unlike in the behavioural
    // round above.
    finish(rig, "PROBLEM: Something else\nNo drawing this time");
    EXPECT_EQ(rig.session->problems().size(), 1u);
    // The turn takes over the earlier diagram although its own answer had no block.
    EXPECT_EQ(rig.session->turns()[1]->diagram, QStringLiteral("graph LR; C-->S"));
    // The architect answer without a block brought the previous diagram back.
    EXPECT_EQ(rig.session->diagram().status(), DiagramStatus::ready);
    EXPECT_EQ(rig.session->diagram().drawnSource(), QStringLiteral("graph LR; C-->S"));
    EXPECT_TRUE(rig.answers.requests[1].contains("graph LR; C-->S"));
  }
  // A layout that fails: the answer completes and keeps no new diagram.
  {
    Rig rig(InterviewType::systemDesign);
    rig.attach();
    ask(rig, ResponseMode::architect);
    // The block is still cut from the answer when its source cannot be laid out; only the diagram
    // is dropped.
    finish(rig, "Text\n```mermaid\nnot a diagram\n```");
    EXPECT_FALSE(rig.session->turns()[0]->diagram);
    EXPECT_EQ(rig.session->turns()[0]->answer, QStringLiteral("Text"));
  }
}

// A failed request leaves its turn in place with the partial text and the error, but outside the
// problem's turns and without a checkpoint. The retry reuses that node: it clears the error, asks
// the same question again and joins the problem only once it succeeds.
TEST(HudAnswersTest, AFailureKeepsThePartialTextAndARetryStreamsIntoTheSameNode) {
  Rig rig(InterviewType::systemDesign);
  rig.attach();
  rig.say("Design a rate limiter");
  ask(rig, ResponseMode::architect);
  rig.answers.chunk("Token bucket");
  spin(5);
  // Fails after some text has arrived, so there is a partial answer to keep.
  rig.answers.fail("upstream timeout");
  spin(20);
  auto node = rig.session->turns()[0];
  EXPECT_EQ(node->answer, QStringLiteral("Token bucket"));
  ASSERT_TRUE(node->error);
  EXPECT_TRUE(node->error->contains("upstream timeout"));
  EXPECT_FALSE(rig.session->busy());
  EXPECT_EQ(rig.session->diagram().status(), DiagramStatus::failed);
  EXPECT_TRUE(rig.session->problems()[0]->turns.isEmpty());  // not absorbed
  spin(20);
  EXPECT_TRUE(rig.stored().empty());  // no checkpoint

  engine::spawn(rig.session->retryTurn(node));
  spin(10);
  EXPECT_FALSE(node->error);
  EXPECT_TRUE(node->generating);
  EXPECT_EQ(rig.answers.requests.size(), 2u);
  // The first request already took the unsent text, so the question has to come from the node
  // itself.
  EXPECT_TRUE(rig.answers.requests[1].contains("Design a rate limiter"));
  engine::spawn(rig.session->retryTurn(node));  // ignored while busy
  spin(10);
  EXPECT_EQ(rig.answers.requests.size(), 2u);
  finish(rig, "Sliding window");
  EXPECT_EQ(rig.session->turns().size(), 1);
  // The new text replaces the partial answer: "Token bucket" is not kept in front of it.
  EXPECT_EQ(node->answer, QStringLiteral("Sliding window"));
  EXPECT_EQ(rig.session->problems()[0]->turns.size(), 1);
}

TEST(HudAnswersTest, ScreenshotsQueueUpToFiveWithACooldownAndHideTheDisplayWhileCaptured) {
  Rig rig;
  rig.attach();
  runTask(rig.session->captureScreenshot());
  EXPECT_EQ(rig.log.calls.filter("view.hide").join(','), QStringLiteral("view.hide 1,view.hide 0"));
  // One short of the cooldown of 600. The loop below then captures at gaps of exactly 600, which
  // must be accepted.
  rig.scheduler->t += 599;
  runTask(rig.session->captureScreenshot());  // inside the cooldown: ignored silently
  EXPECT_EQ(rig.captures, 1);
  EXPECT_FALSE(rig.session->notice());
  for (int i = 0; i < 4; ++i) {
    rig.scheduler->t += 600;
    runTask(rig.session->captureScreenshot());
  }
  EXPECT_EQ(rig.session->queuedImages().size(), 5);
  // Waits out the cooldown first, so that the full queue is what refuses this capture; unlike the
  // cooldown, it shows a notice.
  rig.scheduler->t += 600;
  runTask(rig.session->captureScreenshot());
  EXPECT_EQ(rig.captures, 5);
  EXPECT_EQ(rig.session->notice(), QString::fromUtf8(kNoticeScreenshotsFull));
  // Frees a place, otherwise the failing capture below would be refused by the full queue before
  // it was tried.
  rig.session->removeScreenshot(0);
  EXPECT_EQ(rig.session->queuedImages().size(), 4);
  // A failed capture still starts the cooldown and the display comes back.
  rig.captureFails = true;
  rig.scheduler->t += 600;
  runTask(rig.session->captureScreenshot());
  rig.scheduler->t += 100;
  runTask(rig.session->captureScreenshot());
  // The failed attempt is the sixth capture; the one 100 later falls into the cooldown that the
  // failure started and is never made.
  EXPECT_EQ(rig.captures, 6);
  EXPECT_EQ(rig.log.calls.filter("view.hide").last(), QStringLiteral("view.hide 0"));
}

TEST(HudAnswersTest, ANewNoticeReplacesTheOldOneAndStaysThreeSecondsFromItsOwnStart) {
  Rig rig;
  rig.attach();
  rig.session->showNotice("first");
  // The first notice would end at 3000, only 1000 after the second appears, so a timer left over
  // from it would clear the second too early.
  rig.scheduler->advance(2000);
  rig.pipeline->throwOnNotice = true;  // mirroring fails: the notice still shows
  rig.session->showNotice("second");
  EXPECT_EQ(rig.session->notice(), QStringLiteral("second"));
  // Brings the clock to 4999, past the first notice's end and one short of the second's, which is
  // 2000 + 3000.
  rig.scheduler->advance(2999);
  EXPECT_EQ(rig.session->notice(), QStringLiteral("second"));
  rig.scheduler->advance(1);
  EXPECT_FALSE(rig.session->notice());
  // The second notice is missing because its mirroring threw.
  EXPECT_EQ(rig.pipeline->notices, QStringList{"first"});
}

TEST(HudAnswersTest, TheTogglesChangeTheSharedConfigAndAreWrittenThrough) {
  Rig rig;
  rig.attach();
  rig.session->toggleAnswerFormat();
  rig.session->toggleAnswerLength();
  EXPECT_EQ(rig.config->answerFormat, AnswerFormat::points);
  EXPECT_EQ(rig.config->answerLength, AnswerLength::detailed);
  // The shared config changes at once, but the database write finishes later, so the stored
  // settings are polled.
  ASSERT_TRUE(waitUntil([&] {
    auto s = runTask(readAppSettings(rig.database->db));
    return s && s->answerFormat == AnswerFormat::points && s->answerLength == AnswerLength::detailed;
  }));
  rig.say("Go on");
  ask(rig);
  // The next request is built from the changed config without a new attach.
  EXPECT_TRUE(rig.answers.requests[0].contains("points"));
}

TEST(HudAnswersTest, ScreenTextIsAskedOncePerNodeAndGoesIntoTheProblemHistory) {
  Rig rig;
  // Set before the request, because the session asks for the screen text while the answer is being
  // streamed.
  rig.answers.screenText = "int main() {}";
  rig.attach();
  runTask(rig.session->captureScreenshot());
  ask(rig);
  rig.answers.chunk("Looking at");
  spin(5);
  rig.answers.chunk(" your code");
  spin(20);
  // Two chunks arrived, yet the text was asked for once.
  EXPECT_EQ(rig.answers.screenTextCalls, 1);
  rig.answers.last().close();
  spin(20);
  EXPECT_EQ(rig.session->turns()[0]->screenText, QStringLiteral("int main() {}"));
  // Checked after the close, since the end step is what adds the turn to its problem.
  EXPECT_TRUE(rig.session->problems()[0]->history.contains("int main() {}"));
}
