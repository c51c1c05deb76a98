// The phone-call page with a fake pipeline, clock, window manager and answer service.
#include "../hud_session/hud_fixture.h"

#include "components/phone_session/phone_session_page.h"
#include "components/ui/info_bar.h"
#include "components/ui/markdown_view.h"
#include "components/ui/premium_button.h"
#include "model/settings_writer.h"
#include "theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

using namespace hud_test;

namespace {

// Builds the page on fakes and drives it from outside. The pipeline, the window manager and
// several callbacks write to one log, so tests can compare the order of events across them. Each
// question sent adds one entry to requests and one to streams, and a test plays the answer service
// by feeding the newest stream. The callbacks capture this, so a rig must stay where it was built.
struct PhoneRig {
  // With false, database stays null and the page is handed a null database.
  explicit PhoneRig(bool withDatabase = true) {
    if (withDatabase) database = std::make_unique<TempDatabase>();
    window = std::make_unique<QWidget>();
    window->resize(1240, 820);
    wm = std::make_unique<FakeWindowManager>(window.get(), &log);
    config = std::make_shared<LaunchConfig>(QStringLiteral("Phone screen with Acme"), InterviewType::phoneCall);
    auto p = std::make_shared<FakePipeline>(&log);
    // The page's arguments take over ownership, and the rig keeps a plain pointer that is valid
    // only while the page holds the handle. The scheduler below is shared the same way.
    pipeline = p.get();
    LivePageArgs args;
    args.config = config;
    args.handle = p;
    // Both ids are the same, and the tests look up the stored session and its checkpoint under
    // this one.
    args.sessionId = args.pipelineSessionId = QStringLiteral("call-1");
    PhoneSessionPage::Deps deps;
    auto s = std::make_shared<FakeScheduler>();
    scheduler = s.get();
    deps.scheduler = s;
    FakeWindowManager* w = wm.get();
    deps.windowManager = [w] { return static_cast<window_manager::WindowManager*>(w); };
    deps.database = [this] { return database ? database->db : nullptr; };
    deps.syncOnFinish = [this](Session s, bool upload) -> QCoro::Task<bool> {
      // The flag is printed as a number, so a sync without upload is logged as "sync 0", the text
      // the ending test searches for.
      log.add(QStringLiteral("sync %1").arg(upload));
      synced.push_back(s);
      // The call is logged and recorded before the wait, so a test can see that a sync has begun
      // even while it hangs.
      if (holdSync) {
        auto w = engine::waitFor(syncRelease);
        co_await w;
      }
      co_return true;
    };
    deps.makeLlm = [this] {
      answers::LlmService::NativeCalls calls;
      calls.llmStreamPrompt = [this](const QString&, const QString& json, const QStringList&,
                                     const std::optional<QString>&) -> engine::Stream<native::ChatChunk> {
        // Recorded when the request goes out, before any answer, so requests.size() counts
        // questions sent and not questions answered.
        requests.push_back(json);
        streams.emplace_back();
        return streams.back().stream();
      };
      return std::make_unique<answers::LlmService>(calls, [] { return std::optional<QString>("token"); });
    };
    deps.account = &account;
    deps.accountToken = [] { return std::optional<QString>("fresh-token"); };
    // Only the title is logged, and the task ends at once, as if the user had dismissed the notice
    // immediately.
    deps.showNotice = [this](QWidget*, QString title, QString) -> QCoro::Task<void> {
      log.add("notice " + title);
      co_return;
    };
    deps.goRoot = [this](QWidget*) { log.add("goRoot"); };
    page = new PhoneSessionPage(std::move(args), std::move(deps), window.get());
    // The window has been given no layout, so the page must be sized by hand.
    page->resize(window->size());
    window->show();
    spin(20);
  }
  // The page must go before the members do. Left to its parent window, it would be destroyed after
  // the streams, the account notifier and the window manager it may still use. Qt takes a deleted
  // child off its parent, so the window does not delete it again.
  ~PhoneRig() { delete page; }

  // Needs a question already sent, since back() on an empty vector is undefined. The same holds
  // for fail and finish.
  void chunk(const QString& text) { streams.back().add(native::ChatChunk{text, std::nullopt}); }
  // Sends the error as a chunk and leaves the stream open; the page must end the answer on the
  // error alone.
  void fail(const QString& message) { streams.back().add(native::ChatChunk{QString(), message}); }
  void finish() { streams.back().close(); }
  // Starts the ask and returns without waiting for the answer, which lets the test feed chunks
  // while the page is answering.
  void ask() { engine::spawn(page->ask(), "test ask"); }

  CallLog log;
  std::unique_ptr<TempDatabase> database;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<FakeWindowManager> wm;
  LaunchConfigRef config;
  FakePipeline* pipeline = nullptr;
  FakeScheduler* scheduler = nullptr;
  engine::ChangeNotifier account;
  std::vector<QString> requests;
  std::vector<engine::StreamController<native::ChatChunk>> streams;
  std::vector<Session> synced;
  bool holdSync = false;
  // A sync held by holdSync waits on this event, and goes on once it is fired.
  std::shared_ptr<engine::OnceEvent> syncRelease = std::make_shared<engine::OnceEvent>();
  PhoneSessionPage* page = nullptr;
};

// The minutes simply run on: 65 * 60 + 3 = 3903 seconds reads "65:03", not "1:05:03". The pair
// 3599 and 3600 covers the step over the hour.
TEST(PhoneElapsed, MinutesDoNotWrapAtAnHour) {
  const std::vector<std::pair<int, QString>> cases = {
      {5, "00:05"}, {3599, "59:59"}, {3600, "60:00"}, {65 * 60 + 3, "65:03"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(formatElapsed(std::chrono::seconds(seconds)), text) << seconds;
}

TEST(PhoneSession, AskAnswersOnlyWhatIsNewAndOneAtATime) {
  PhoneRig rig;
  struct Step {
    const char* name;
    QString said;  // spoken before the ask (empty: nothing)
    // Empty means the notice is not checked in this step, not that none may be shown.
    QString notice;
    // A running total over the steps, so the refused third ask leaves it at 1.
    size_t requests;
  };
  const std::vector<Step> steps = {
      {"nothing said", "", "Nothing new has been said yet.", 0},
      {"a question", "Tell me about yourself", "", 1},
      {"while answering", "", "Still answering the last one.", 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.said.isEmpty()) rig.pipeline->say("Interviewer", s.said);
    spin(10);
    rig.ask();
    spin(10);
    EXPECT_EQ(rig.requests.size(), s.requests);
    if (!s.notice.isEmpty()) {
      EXPECT_EQ(rig.page->notice().value_or(""), s.notice);
    }
  }
  EXPECT_TRUE(rig.requests[0].contains("Tell me about yourself"));
  ASSERT_EQ(rig.page->turns().size(), 1);
  // The request is out but no chunk has arrived, so the view shows progress rather than an empty
  // answer.
  EXPECT_EQ(rig.page->answerViewKind(), "progress");
  rig.chunk("I build compilers.");
  rig.finish();
  ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  // A finished answer joins the history that later questions carry; the last check of this test
  // relies on it.
  EXPECT_TRUE(rig.page->history().contains("I build compilers."));
  // What went out with the first question is not asked again.
  rig.ask();
  spin(10);
  EXPECT_EQ(rig.requests.size(), 1u);
  EXPECT_EQ(rig.page->notice().value_or(""), "Nothing new has been said yet.");
  // A newer notice gets its full 3 s; the notice then clears.
  rig.scheduler->advance(2000);
  rig.ask();
  // The second notice appeared at 2000 ms, so this brings the clock to 4500. The first notice's
  // timer would have cleared it at 3000; its own ends at 5000, which the next 600 ms pass.
  rig.scheduler->advance(2500);
  EXPECT_TRUE(rig.page->notice().has_value());
  rig.scheduler->advance(600);
  EXPECT_FALSE(rig.page->notice().has_value());
  // Enter asks too; the next question carries the history of the first.
  rig.pipeline->say("Interviewer", "Why this company?");
  spin(10);
  // Sent straight to the page, so this covers the key handling itself. Where the focus sits is the
  // subject of the next test.
  QTest::keyClick(rig.page, Qt::Key_Return);
  spin(10);
  ASSERT_EQ(rig.requests.size(), 2u);
  EXPECT_TRUE(rig.requests[1].contains("Why this company?"));
  EXPECT_TRUE(rig.requests[1].contains("I build compilers."));
}

// A clicked control may take the focus and treat Enter as its own. After each click, Enter must
// send exactly one question and must not end the call.
TEST(PhoneSession, EnterAsksWhicheverControlWasClickedLast) {
  PhoneRig rig;
  rig.window->activateWindow();
  // Qt reports a focus widget only for an active window, so without this wait the key could miss
  // the clicked control.
  ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
  // Finishes the open answer, because the next ask would otherwise be refused as still answering.
  // A failed ASSERT in here leaves the lambda only, not the test.
  const auto answerNow = [&] {
    rig.chunk("An answer.");
    rig.finish();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  };
  const std::vector<std::pair<const char*, QString>> clicks = {
      {"Get Answer", "phoneAsk"}, {"swap", "phoneSwap"}, {"length", "phoneLength"}, {"format", "phoneFormat"}};
  size_t asked = 0;
  for (const auto& [name, control] : clicks) {
    SCOPED_TRACE(name);
    // Gives a click that asks something new to send; otherwise it would be refused and the request
    // count would not show it.
    rig.pipeline->say("Interviewer", QStringLiteral("Before the click on %1").arg(name));
    spin(10);
    auto* target = rig.page->findChild<QWidget*>(control);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton);
    spin(10);
    // Goes by the request count instead of the control's name. For "Get Answer" the click raises
    // asked from 0 to 1, and Enter then makes it 2.
    if (rig.requests.size() > asked) {  // the click asked itself
      ++asked;
      answerNow();
    }
    // The click may already have sent the earlier line, so Enter needs a fresh one, and its text
    // shows which action sent the request.
    rig.pipeline->say("Interviewer", QStringLiteral("After the click on %1").arg(name));
    spin(10);
    // The key goes where the window's focus is, as the platform delivers it.
    QWidget* focused = QApplication::focusWidget();
    // With nothing focused, the key goes to the window.
    QTest::keyClick(focused ? focused : rig.window.get(), Qt::Key_Return);
    spin(10);
    if (QString(name) == QLatin1String("Get Answer")) {
      QDir().mkpath(testing_support::artifactsDir() + "/phone_session");
      rig.window->grab().save(testing_support::artifactsDir() + "/phone_session/enter_after_get_answer.png");
    }
    // Exactly one more: none would mean the control swallowed the key, two that both the control
    // and the page acted on it.
    ASSERT_EQ(rig.requests.size(), asked + 1) << "focus on " << (focused ? focused->objectName().toStdString() : "");
    EXPECT_TRUE(rig.requests.back().contains(QStringLiteral("After the click on %1").arg(name)));
    ++asked;
    EXPECT_FALSE(rig.page->exiting()) << "Enter ended the call";
    EXPECT_EQ(rig.log.count("goRoot"), 0);
    answerNow();
  }
}

TEST(PhoneSession, EndTurnsToTheDangerColourOnlyUnderThePointer) {
  PhoneRig rig;
  PremiumButton* end = rig.page->endButton();
  const AppPalette& p = AppColors::active();
  EXPECT_EQ(end->size(), QSize(96, 46));
  EXPECT_EQ(end->borderColor(), p.border);
  // At rest the fill is fully transparent, so only the border and the label show.
  EXPECT_EQ(end->fillColor().alpha(), 0);
  EXPECT_EQ(end->contentColor(), p.textTertiary);
  // Sent directly to the button, so the test does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), end->mapToGlobal(QPointF(10, 10)));
  QApplication::sendEvent(end, &enter);
  // Fill and border ease on their own steps: both are read once the hover has ended.
  EXPECT_TRUE(waitUntil([&] { return end->fillColor() == withOpacity(p.danger, 0.12); }, 2000));
  EXPECT_TRUE(waitUntil([&] { return end->borderColor() == withOpacity(p.danger, 0.6); }, 2000));
  // The answer itself reads in the large style.
  rig.pipeline->say("Interviewer", "Why Rust?");
  spin(10);
  rig.ask();
  spin(10);
  rig.chunk("Because **ownership** catches bugs early.");
  ASSERT_NE(rig.page->answerView(), nullptr);
  const QTextBlock b = rig.page->answerView()->document()->begin();
  // 16 * 1.72 = 27.52, compared with a small tolerance because the values are floating point.
  EXPECT_NEAR(b.blockFormat().lineHeight(), 16 * 1.72, 0.01);
}

TEST(PhoneSession, EveryChunkIsShownAsItArrives) {
  PhoneRig rig;
  rig.pipeline->say("Interviewer", "Explain **closures**");
  spin(10);
  rig.ask();
  spin(10);
  QString whole;
  for (const QString& c : {QStringLiteral("A closure "), QStringLiteral("captures "), QStringLiteral("**state**.")}) {
    rig.chunk(c);
    whole += c;
    ASSERT_NE(rig.page->answerView(), nullptr);
    // Only the shown text is trimmed. After the first chunk it reads "A closure", but the space
    // must survive in the collected text, or the next chunk would give "A closurecaptures".
    EXPECT_EQ(rig.page->answerView()->markdown(), whole.trimmed());
    // Text can be selected only once the answer is complete.
    EXPECT_FALSE(rig.page->answerView()->selectable());
  }
  // One publish for each of the three chunks, so none were merged or held back.
  EXPECT_EQ(rig.page->answerPublishes(), 3);
  rig.finish();
  ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  EXPECT_TRUE(rig.page->answerView()->selectable());
}

TEST(PhoneSession, AFailureKeepsTextAlreadyShownAndOffersAskAgainOnlyWithout) {
  PhoneRig rig;
  // After text: the partial answer stays, selectable, without the failure view, and is stored.
  rig.pipeline->say("Interviewer", "First question");
  spin(10);
  rig.ask();
  spin(10);
  rig.chunk("Partial answer");
  // No finish follows: the error chunk alone must end the answer.
  rig.fail("stream cut");
  ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  EXPECT_EQ(rig.page->answerViewKind(), "answer");
  EXPECT_EQ(rig.page->retryButton(), nullptr);
  EXPECT_TRUE(rig.page->answerView()->selectable());
  // The partial answer stays on screen and in the record, but later questions must not carry it as
  // history.
  EXPECT_TRUE(rig.page->history().isEmpty());

  // Before text: the failure view with "Ask again", which re-asks the same question.
  rig.pipeline->say("Interviewer", "Second question");
  spin(10);
  rig.ask();
  spin(10);
  rig.fail("proxy unavailable");
  ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  EXPECT_EQ(rig.page->answerViewKind(), "failed");
  ASSERT_NE(rig.page->retryButton(), nullptr);
  EXPECT_EQ(rig.page->retryButton()->props().label, "Ask again");
  QTest::mouseClick(rig.page->retryButton(), Qt::LeftButton);
  // The two failed questions were requests one and two, so the retry is the third. A plain ask
  // would be refused here, because nothing new was said.
  ASSERT_TRUE(waitUntil([&] { return rig.requests.size() == 3; }));
  EXPECT_EQ(rig.page->answerViewKind(), "progress");
  EXPECT_TRUE(rig.requests[2].contains("Second question"));
  rig.chunk("Recovered");
  rig.finish();
  ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
  EXPECT_EQ(rig.page->answerViewKind(), "answer");

  const Session record = rig.page->buildRecord();
  EXPECT_TRUE(record.singleMicrophone);
  QStringList answers;
  for (const SpeakerNode& n : *record.transcript->nodes)
    if (n.speaker == Speaker::ai) answers << *n.text;
  // The failed attempt without text leaves no empty entry between the two answers.
  EXPECT_EQ(answers, QStringList({"Partial answer", "Recovered"}));
}

// The order in which the ways of ending reach the page, each with a second one close behind the
// first.
enum class Ending { endTwice, endThenSessionEnd, sessionEndThenEnd, windowClose };

TEST(PhoneSession, EveryWayOfEndingStopsTheAudioThenWritesOnce) {
  for (Ending ending : {Ending::endTwice, Ending::endThenSessionEnd, Ending::sessionEndThenEnd, Ending::windowClose}) {
    SCOPED_TRACE(int(ending));
    PhoneRig rig;
    rig.pipeline->say("Interviewer", "Walk me through your resume");
    rig.pipeline->say("Candidate", "Sure");
    spin(10);
    // Moves the fake clock so that the stored end time can be checked exactly, as the base time
    // plus 5000 ms.
    rig.scheduler->advance(5000);
    switch (ending) {
      case Ending::endTwice:
        QTest::mouseClick(rig.page->endCallButton(), Qt::LeftButton);
        QTest::mouseClick(rig.page->endButton(), Qt::LeftButton);
        // The third attempt skips the buttons, so a disabled button cannot be what prevents the
        // second write.
        engine::spawn(rig.page->saveAndExit(), "second end");
        break;
      case Ending::endThenSessionEnd:
        QTest::mouseClick(rig.page->endCallButton(), Qt::LeftButton);
        // Added without running the event loop in between, so the lost transcription arrives while
        // the first ending is under way.
        rig.pipeline->ends.add(native::SessionEndChunk{native::SessionEndReason::transcriptionLost, std::nullopt});
        break;
      case Ending::sessionEndThenEnd:
        rig.pipeline->ends.add(native::SessionEndChunk{native::SessionEndReason::transcriptionLost, std::nullopt});
        // Lets the page handle the session end before the click; without it the two would race and
        // the notice check below would mean little.
        spin(10);
        QTest::mouseClick(rig.page->endCallButton(), Qt::LeftButton);
        break;
      case Ending::windowClose:
        rig.page->onWindowEvent(window_manager::WindowEvent::close);
        rig.page->onWindowEvent(window_manager::WindowEvent::close);
        break;
    }
    // Closing the window finishes by destroying it, while the other endings lead back to the root
    // page.
    const char* last = ending == Ending::windowClose ? "wm.destroy" : "goRoot";
    ASSERT_TRUE(waitUntil([&] { return rig.log.count(last) >= 1; })) << rig.log.calls.join(", ").toStdString();
    // Leaves time for a second write or sync to show up; counting at once could pass too early.
    spin(50);
    EXPECT_EQ(rig.database->sessions().size(), 1u);
    EXPECT_EQ(rig.synced.size(), 1u);
    const int stop = rig.log.calls.indexOf("pipeline.stop");
    const int sync = rig.log.calls.indexOf("sync 0");
    // indexOf gives -1 for a missing entry, which would pass as earlier than the sync, so presence
    // is checked first.
    EXPECT_GE(stop, 0);
    // A lost transcription saves first, as the page is told the call is over.
    if (ending != Ending::sessionEndThenEnd) {
      EXPECT_LT(stop, sync);
    }
    // The notice is for a call that ended by itself. Once the user has ended it, a later loss of
    // transcription stays silent.
    EXPECT_EQ(rig.log.count("notice Call ended"), ending == Ending::sessionEndThenEnd ? 1 : 0);
    if (ending != Ending::windowClose) {
      EXPECT_EQ(rig.log.count("goRoot"), 1);
    }
    const Session stored = rig.database->sessions()[0];
    EXPECT_EQ(stored.id, QStringLiteral("call-1"));
    EXPECT_TRUE(stored.singleMicrophone);
    EXPECT_EQ(stored.interviewType, InterviewType::phoneCall);
    EXPECT_EQ(stored.endTime, rig.scheduler->base.addMSecs(5000));
    ASSERT_EQ(stored.transcript->nodes->size(), 2u);
    EXPECT_EQ((*stored.transcript->nodes)[1].speaker, Speaker::candidate);
  }
}

TEST(PhoneSession, TheCallIsCheckpointedAsItGoesAndAFailedSaveShowsARetryThatStoresIt) {
  PhoneRig rig;
  rig.pipeline->say("Interviewer", "Walk me through your resume");
  // The fake clock is not moved here, so the checkpoint must follow from the speech itself.
  ASSERT_TRUE(waitUntil([&] { return rig.database->checkpointed("call-1").has_value(); }));
  EXPECT_TRUE(rig.database->checkpointed("call-1")->singleMicrophone);
  EXPECT_FALSE(rig.page->saveFailureBar()->isVisible());

  // Makes the final save fail while reading still works, so the test can confirm that nothing was
  // stored.
  rig.database->setReadOnly(true);
  QTest::mouseClick(rig.page->endButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return rig.page->saveFailureBar()->isVisible(); }));
  EXPECT_EQ(rig.page->saveFailureBar()->props().title, QString::fromUtf8(kSaveFailedTitle));
  // The page must stay open, since it still holds the unsaved call.
  EXPECT_EQ(rig.log.count("goRoot"), 0);
  EXPECT_TRUE(rig.database->sessions().empty());
  QDir().mkpath(testing_support::artifactsDir());
  rig.window->grab().save(QDir(testing_support::artifactsDir()).filePath("phone_session_save_failed.png"));

  rig.database->setReadOnly(false);
  auto* retry = rig.page->saveFailureBar()->findChild<PremiumButton*>(QStringLiteral("phoneSaveRetry"));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return rig.log.count("goRoot") == 1; })) << rig.log.calls.join(", ").toStdString();
  ASSERT_EQ(rig.database->sessions().size(), 1u);
  // One sync for both attempts together, so the failed save did not start one.
  EXPECT_EQ(rig.synced.size(), 1u);
}

TEST(PhoneSession, AHungSyncHoldsTheWindowAtMostTenSeconds) {
  PhoneRig rig;
  rig.holdSync = true;
  rig.page->onWindowEvent(window_manager::WindowEvent::close);
  // The sync must have begun before the clock moves, so that the limit is measured with it already
  // hanging.
  ASSERT_TRUE(waitUntil([&] { return rig.synced.size() == 1; }));
  rig.scheduler->advance(9999);
  // Gives a window destroyed too early the chance to show in the log. 9999 ms must still hold it,
  // and one more makes the full 10000.
  spin(20);
  EXPECT_EQ(rig.log.count("wm.destroy"), 0);
  rig.scheduler->advance(1);
  EXPECT_TRUE(waitUntil([&] { return rig.log.count("wm.destroy") == 1; }));
}

TEST(PhoneSession, TogglesSwapAndLayoutFollowTheWindow) {
  PhoneRig rig;
  // Swapping relabels what was heard and what comes later.
  rig.pipeline->say("Interviewer", "Hello");
  spin(10);
  QTest::mouseClick(rig.page->findChild<QWidget*>("phoneSwap"), Qt::LeftButton);
  rig.pipeline->say("Interviewer", "Next");
  spin(10);
  // Both lines come from "Interviewer", yet both must read as candidate: "Hello" is relabelled
  // afterwards and "Next" on arrival.
  ASSERT_EQ(rig.page->live().segments().size(), 2u);
  EXPECT_EQ(rig.page->live().segments()[0].speaker, Speaker::candidate);
  EXPECT_EQ(rig.page->live().segments()[1].speaker, Speaker::candidate);
  // The toggles change the shared config and the stored settings.
  rig.page->toggleAnswerFormat();
  rig.page->toggleAnswerLength();
  // The rig holds the same config object as the page, so a toggle shows here without any copying
  // back.
  EXPECT_EQ(rig.config->answerFormat, AnswerFormat::points);
  EXPECT_EQ(rig.config->answerLength, AnswerLength::detailed);
  // The settings are polled until both values appear, since the write need not be finished when
  // the toggles return.
  EXPECT_TRUE(waitUntil([&] {
    auto s = runTask(readAppSettings(rig.database->db));
    return s && s->answerFormat == AnswerFormat::points && s->answerLength == AnswerLength::detailed;
  }));
  // Each pair sits on either side of a limit: below 760 the page is stacked, from 760 to 999 the
  // transcript is 280 wide, and from 1000 it is 340. The 0 in the stacked row is not checked.
  const std::vector<std::tuple<int, bool, int>> widths = {
      {759, true, 0}, {760, false, 280}, {999, false, 280}, {1000, false, 340}};
  for (const auto& [w, stacked, panel] : widths) {
    rig.page->resize(w, 700);
    EXPECT_EQ(rig.page->stacked(), stacked) << w;
    if (!stacked) {
      EXPECT_EQ(rig.page->transcriptWidth(), panel) << w;
    }
  }
  // The elapsed time follows the clock.
  rig.scheduler->advance(65 * 1000);
  EXPECT_EQ(rig.page->elapsed(), std::chrono::seconds(65));
}

TEST(PhoneSession, ThePagePaintsInLightAndDark) {
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    // Set before the rig is built, so the widgets are created with this palette.
    AppColors::setActive(*palette);
    PhoneRig rig;
    rig.pipeline->say("Interviewer", "How would you design a rate limiter for a public API?");
    rig.pipeline->say("Candidate", "Let me think about the traffic first.");
    rig.pipeline->say("Interviewer", "Take your time", false);
    spin(10);
    rig.ask();
    spin(10);
    rig.chunk(
        "Start with a **token bucket** per API key:\n\n- refill at the plan's rate\n- keep buckets in Redis\n\n"
        "```python\ndef allow(key):\n    return bucket(key).take(1)\n```\n");
    rig.finish();
    ASSERT_TRUE(waitUntil([&] { return !rig.page->answering(); }));
    rig.scheduler->advance(83 * 1000);
    spin(200);
    // Compares addresses, which works because light() and dark() return references to lasting
    // objects.
    const char* tone = palette == &AppPalette::light() ? "light" : "dark";
    const QImage shot = rig.window->grab().toImage();
    // The test asks only for a non-empty picture; the saved files are for looking at.
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir(testing_support::artifactsDir()).filePath(QStringLiteral("phone_session_%1.png").arg(tone)));
  }
  // The active palette is shared by the whole process, so it is put back for the tests that
  // follow.
  AppColors::setActive(AppPalette::light());
}

}  // namespace
