// The session's life: turns into the transcript, one save however the end is asked for, the
// window given back, the close path, checkpoints, and teardown in its order.
#include "hud_fixture.h"

using namespace hud_test;

namespace {

// Keeps the awaited call inside a coroutine that returns nothing, so that the test can spawn it
// and carry on while the dialog is open.
QCoro::Task<void> ended(HudSession* s) { co_await s->handleSessionEnded(native::SessionEndReason::transcriptionLost); }

// The pauses matter: the first lets the request open its stream, without which last() has nothing
// to return, and the second lets the session take in the finished answer.
void answerOnce(Rig& rig, const QString& text) {
  engine::spawn(rig.session->executeRequest(ResponseMode::answer));
  spin(10);
  rig.answers.chunk(text);
  rig.answers.last().close();
  spin(20);
}

// Runs the loop, the clock and the frames until the page has gone back to the root (or gives up).
void pump(Rig& rig) {
  // Each round lets the loop work, moves time by 100 ms and ends a frame, because an exit waits on
  // all three. Eighty rounds give it 8 s of scheduler time; after that it returns silently, so
  // callers check for view.goRoot themselves.
  for (int i = 0; i < 80 && rig.log.count("view.goRoot") == 0; ++i) {
    spin(5);
    rig.scheduler->advance(100);
    rig.scheduler->frame();
  }
}

}  // namespace

TEST(HudLifecycleTest, TurnsReachTheTranscriptWithTheirSpeakersAndSwapsApplyToLaterOnes) {
  Rig rig;
  rig.attach();
  EXPECT_TRUE(rig.session->isLive());
  rig.say("Tell me about yourself");
  rig.say("I build backends", "Candidate");
  ASSERT_EQ(rig.session->live().segments().size(), 2u);
  EXPECT_EQ(rig.session->live().segments()[0].speaker, Speaker::interviewer);
  EXPECT_EQ(rig.session->live().segments()[1].speaker, Speaker::candidate);
  // Read after the turns and before the swap, so the later check shows that the transcript was
  // announced as changed.
  const int revision = rig.session->transcriptRevision().value();
  rig.session->swapSpeakers();
  rig.say("Why this team", "Candidate");
  // A swap also turns the segments already there: the first was the interviewer's and is now the
  // candidate's. The next turn from "Candidate" is then read as the interviewer's.
  EXPECT_EQ(rig.session->live().segments()[0].speaker, Speaker::candidate);
  EXPECT_EQ(rig.session->live().segments()[2].speaker, Speaker::interviewer);
  EXPECT_GT(rig.session->transcriptRevision().value(), revision);
}

TEST(HudLifecycleTest, EveryWayToEndWritesTheSessionOnceAndRestoresTheWindow) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> end;
  };
  // Each case starts from a fresh rig with one spoken turn. The first two ask for the end twice
  // before the loop runs, so both requests are in flight together.
  const Case cases[] = {
      {"End twice",
       [](Rig& r) {
         engine::spawn(r.session->saveSessionAndExit());
         engine::spawn(r.session->saveSessionAndExit());
       }},
      {"End, then the transcription is lost",
       [](Rig& r) {
         engine::spawn(r.session->saveSessionAndExit());
         engine::spawn(ended(r.session.get()));
       }},
      {"transcription lost, dialog closed",
       [](Rig& r) {
         engine::spawn(ended(r.session.get()));
         // The dialog has to be open before it is closed; pump() then runs the rest of the exit.
         ASSERT_TRUE(waitUntil([&] { return r.view->dialogShown; }));
         r.view->dialogClosed->set();
       }},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.attach();
    rig.say("What is a B-tree");
    c.end(rig);
    pump(rig);
    EXPECT_EQ(rig.log.count("view.goRoot"), 1) << c.name;
    EXPECT_EQ(rig.synced.size(), 1u) << c.name;
    EXPECT_EQ(rig.stored().size(), 1u) << c.name;
    // Click-through off, then the 1240 x 820 window centred on the work area, then its title bar.
    const QStringList& calls = rig.log.calls;
    // Searches from the end, because click-through may also be switched earlier in the session.
    // The nine entries after it are the whole restore, with the page leaving last. The bounds
    // follow from the 1440 x 900 logical monitor: (1440 - 1240) / 2 = 100 and (900 - 820) / 2 =
    // 40.
    const qsizetype off = calls.lastIndexOf("native.clickThrough 0");
    ASSERT_GE(off, 0) << c.name;
    const QStringList after = calls.mid(off + 1, 9);
    EXPECT_EQ(after, (QStringList{"wm.onTop 0", "wm.resizable 1", "wm.min 1240x820", "wm.max 1240x820",
                                  "wm.bounds 100,40 1240x820", "wm.titleBar hidden 1", "wm.movable 1", "wm.resizable 0",
                                  "view.goRoot"}))
        << c.name << "\n"
        << calls.join('\n').toStdString();
  }
}

TEST(HudLifecycleTest, LeavingBeforeTheWindowWasAttachedCentresItOnThePointersDisplay) {
  Rig rig;
  // The ready event is never set in this test, so window setup stays suspended and the exit has to
  // get past it by its own time limit.
  rig.wm->holdReady = true;
  rig.start();
  engine::spawn(rig.session->saveSessionAndExit());
  spin(20);
  // The bounded wait on the window setup ends; the exit goes on.
  pump(rig);
  EXPECT_EQ(rig.log.count("view.goRoot"), 1) << rig.log.calls.join('\n').toStdString();
  EXPECT_TRUE(rig.log.calls.contains("wm.size 1240x820"));
  EXPECT_TRUE(rig.log.calls.contains("wm.centreOnPointerDisplay"));
  // No monitor was measured, so there is no work area to compute bounds from, and size and
  // centring are asked for instead.
  EXPECT_EQ(rig.log.count("wm.bounds"), 0);
}

TEST(HudLifecycleTest, AWindowSetupFailureIsLoggedAndTheExitGoesOn) {
  Rig rig;
  rig.monitorThrows = true;
  rig.start();
  engine::spawn(rig.session->saveSessionAndExit());
  pump(rig);
  ASSERT_TRUE(rig.session->windowSetup()->isSet());
  // The setup event is set even when setup failed, and carries the error. An exit that waits for
  // it is therefore released at once.
  EXPECT_TRUE(rig.session->windowSetup()->error() != nullptr);
  EXPECT_EQ(rig.log.count("view.goRoot"), 1);
  EXPECT_EQ(rig.stored().size(), 1u);
}

TEST(HudLifecycleTest, WindowCloseSavesOnceWaitsForTheUploadAtMostTenSecondsAndDestroysTheWindow) {
  Rig rig;
  rig.attach();
  // The upload is held and not released, so only the time limit can end the wait.
  rig.holdSync = true;
  rig.wm->close();  // prevent-close is on: only the listeners hear it
  // The save and the settings read take turns of the database thread, slow on a loaded machine.
  ASSERT_TRUE(waitUntil([&] { return rig.synced.size() == 1; }));
  spin(10);
  EXPECT_EQ(rig.stored().size(), 1u);
  EXPECT_EQ(rig.synced.size(), 1u);
  EXPECT_EQ(rig.log.count("wm.destroy"), 0);
  // One millisecond short of the limit, and then exactly on it: 9999 + 1 = 10000 ms. This pins the
  // bound from both sides.
  rig.scheduler->advance(9999);
  spin(10);
  EXPECT_EQ(rig.log.count("wm.destroy"), 0);
  rig.scheduler->advance(1);
  spin(10);
  EXPECT_EQ(rig.log.count("wm.destroy"), 1);
  // A close during an exit awaits the same save.
  engine::spawn(rig.session->saveSessionAndExit());
  spin(20);
  // The later exit finds the save already done, so the counts of records and syncs stay at one.
  EXPECT_EQ(rig.stored().size(), 1u);
  EXPECT_EQ(rig.synced.size(), 1u);
}

TEST(HudLifecycleTest, CheckpointsFollowTurnsAndAnswersAndTheFinalRecordTakesTheirPlace) {
  Rig rig;
  rig.attach();
  rig.say("First question");  // the first checkpoint is written at once
  ASSERT_TRUE(waitUntil([&] { return rig.database->checkpointed("sess-1").has_value(); }));
  EXPECT_TRUE(rig.stored().empty());  // checkpoints are not yet a stored session
  answerOnce(rig, "First answer");
  rig.say("Second question");
  // Coalesced into one more checkpoint 5 s after the first began.
  rig.scheduler->advance(kCheckpointIntervalMs);
  // The three nodes are the two questions and the answer between them. The wait is needed because
  // the write ends on the database's side, after the timer has fired.
  ASSERT_TRUE(waitUntil([&] {
    auto s = rig.database->checkpointed("sess-1");
    return s && s->transcript->nodes->size() == 3;
  }));
  // One write for the first turn and one for the answer and second question together.
  EXPECT_EQ(rig.session->core().checkpoints().written(), 2);
  // Handed straight to the session and followed at once by the end, with no time for another
  // checkpoint. The fourth node in the stored record thus shows that the final save takes the live
  // transcript, not the last checkpoint.
  rig.session->handleAudioTurn({"Interviewer", "Thanks, that is all", true});
  engine::spawn(rig.session->saveSessionAndExit());
  pump(rig);
  const auto stored = rig.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, QStringLiteral("sess-1"));
  EXPECT_EQ(stored[0].transcript->nodes->size(), 4u);
  EXPECT_FALSE(rig.synced[0].second);  // no settings record: no transcript upload
  // The final save replaced the checkpoints, and the finished sync cleared its mark.
  EXPECT_TRUE(waitUntil([&] { return rig.database->journalEntries().empty(); }));
}

// A coroutine of its own, taking the session by value and the list by pointer, so it keeps no
// reference to the captures of the lambda that calls it.
QCoro::Task<bool> recordSync(std::vector<QString>* seen, Session session) {
  seen->push_back(session.id.value_or(QString()));
  co_return true;
}

TEST(HudLifecycleTest, ASyncThatFailsKeepsItsMarkAndTheNextStartSyncsTheSessionAgain) {
  Rig rig;
  rig.syncFails = true;
  rig.attach();
  rig.say("First question");
  engine::spawn(rig.session->saveSessionAndExit());
  pump(rig);
  ASSERT_EQ(rig.stored().size(), 1u);
  ASSERT_TRUE(waitUntil([&] { return rig.synced.size() == 1; }));
  spin(20);
  const std::vector<JournalEntry> kept = rig.database->journalEntries();
  // The session record is stored and its checkpoints are gone; what remains is the mark that the
  // sync is still owed.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].key, QStringLiteral("sess-1/sync"));
  // The next start syncs it again; once that goes through, the mark is gone.
  std::vector<QString> again;
  // Run directly on the same database, as a new start would, with a sync that succeeds.
  runTask(syncPendingSessions(rig.database->db,
                              [&again](Session s, bool) { return recordSync(&again, std::move(s)); }));
  EXPECT_EQ(again, std::vector<QString>{QStringLiteral("sess-1")});
  EXPECT_TRUE(rig.database->journalEntries().empty());
}

TEST(HudLifecycleTest, AHundredTurnsInTenSecondsGiveAtMostThreeCheckpointsAndEachScreenshotIsWrittenOnce) {
  Rig rig;
  rig.attach();
  for (int i = 0; i < 3; ++i) {
    // Moves past the cooldown before each capture, so that none of the three is turned away for
    // coming too soon.
    rig.scheduler->advance(kScreenshotCooldownMs);
    runTask(rig.session->captureScreenshot());
  }
  ASSERT_EQ(rig.session->queuedImages().size(), 3);
  // A hundred turns at 100 ms each make 10 s. With a first write at once and then one per 5 s
  // interval, that leaves room for writes at about 0, 5 and 10 s.
  for (int i = 0; i < 100; ++i) {
    rig.session->handleAudioTurn({"Interviewer", QStringLiteral("Question %1").arg(i), true});
    if (i == 50) {  // the screenshots go with a question and stay where they were stored
      engine::spawn(rig.session->executeRequest(ResponseMode::answer));
      spin(5);
      rig.answers.chunk("An answer");
      rig.answers.last().close();
    }
    rig.scheduler->advance(100);
    spin(2);
  }
  // Lets a checkpoint still pending after the last turn come due.
  rig.scheduler->advance(5000);
  ASSERT_TRUE(waitUntil([&] {
    auto s = rig.database->checkpointed("sess-1");
    return s && s->transcript->nodes->size() == 101;  // every turn and the answer
  }));
  spin(20);
  EXPECT_LE(rig.session->core().checkpoints().written(), 3);
  // The transcript is written again with each checkpoint but the three screenshots just once, and
  // moving them from the queue to the question does not write them again.
  EXPECT_EQ(rig.session->core().checkpoints().partsWritten(), 3);
  const Session kept = *rig.database->checkpointed("sess-1");
  int images = 0;
  // A node without images has no list at all, so it is tested before the loop. Comparing the bytes
  // shows that the decoder put the stored parts back in place.
  for (const SpeakerNode& n : *kept.transcript->nodes)
    if (n.images)
      for (const ImageAttachment& image : *n.images) images += image.bytes == QByteArray("jpeg");
  EXPECT_EQ(images, 3);
}

TEST(HudLifecycleTest, AFinalSaveThatFailsKeepsTheSessionShowsTheFailureAndTheRetryStoresIt) {
  Rig rig;
  rig.attach();
  rig.say("What is a B-tree");
  // Waits for the first checkpoint before writes are blocked, so the failure seen below is the
  // final save's and not a checkpoint's.
  ASSERT_TRUE(waitUntil([&] { return rig.database->checkpointed("sess-1").has_value(); }));
  rig.database->setReadOnly(true);
  // Compact mode is switched on first, so that the later check shows that the failure itself
  // opened the panel.
  rig.session->toggleCompact();
  engine::spawn(rig.session->saveSessionAndExit());
  ASSERT_TRUE(waitUntil([&] { return rig.session->saveFailure().has_value(); }));
  spin(20);
  EXPECT_FALSE(rig.session->geometry().compact);  // the panel with the failure shows
  EXPECT_EQ(rig.log.count("view.goRoot"), 0);  // still on screen
  // The failed exit is taken back, which leaves the session usable and lets the end be asked for
  // again.
  EXPECT_FALSE(rig.session->exiting());
  EXPECT_TRUE(rig.synced.empty());
  EXPECT_TRUE(rig.stored().empty());
  EXPECT_EQ(rig.session->live().segments().size(), 1u);  // still in memory
  rig.database->setReadOnly(false);
  // The retry carries on the interrupted exit as well as the save, so pump() can run it through to
  // the root.
  rig.session->retrySave();
  pump(rig);
  EXPECT_EQ(rig.log.count("view.goRoot"), 1);
  EXPECT_FALSE(rig.session->saveFailure().has_value());
  ASSERT_EQ(rig.stored().size(), 1u);
  EXPECT_EQ(rig.synced.size(), 1u);
}

TEST(HudLifecycleTest, ACheckpointThatFailsIsShownAndTheNextOneClearsIt) {
  Rig rig;
  rig.attach();
  rig.database->setReadOnly(true);
  rig.say("First question");
  ASSERT_TRUE(waitUntil([&] { return rig.session->saveFailure().has_value(); }));
  rig.database->setReadOnly(false);
  // No exit was asked for here, so the retry writes a checkpoint and the session goes on.
  rig.session->retrySave();
  ASSERT_TRUE(waitUntil([&] { return !rig.session->saveFailure().has_value(); }));
  EXPECT_TRUE(rig.database->checkpointed("sess-1").has_value());
}

TEST(HudLifecycleTest, TheUploadFlagComesFromTheSettingsAndTheOpacityToo) {
  Rig rig;
  AppSettings settings;
  settings.syncEnabled = true;
  settings.hudOpacity = 0.6;
  // Stored before the session starts, because the settings are read during startup.
  rig.database->putSettings(settings);
  rig.attach();
  ASSERT_TRUE(waitUntil([&] { return rig.session->opacity() == 0.6; }));
  EXPECT_EQ(rig.session->hotKeys().size(), 12u);
  runTask(rig.session->saveSession());
  ASSERT_TRUE(waitUntil([&] { return rig.synced.size() == 1; }));
  EXPECT_TRUE(rig.synced[0].second);
}

TEST(HudLifecycleTest, ASessionTornDownMidStreamWritesNothingMore) {
  Rig rig;
  rig.attach();
  rig.say("Design a cache");
  engine::spawn(rig.session->executeRequest(ResponseMode::answer));
  spin(10);
  rig.answers.chunk("Half an ans");
  spin(10);
  // Torn down with a question in the transcript and an answer half received. What follows, the
  // rest of the answer and its close, must find no listener.
  rig.session->dispose();
  rig.answers.chunk("wer");
  rig.answers.last().close();
  spin(50);
  EXPECT_TRUE(rig.stored().empty());
  EXPECT_TRUE(rig.answers.last().isCancelled());
  // A turn after teardown is ignored.
  rig.pipeline->say("Interviewer", "late");
  spin(10);
  // Just the question spoken before the teardown; the late turn did not get in.
  EXPECT_EQ(rig.session->live().segments().size(), 1u);
}

TEST(HudLifecycleTest, TeardownRunsInItsOrder) {
  Rig rig;
  rig.attach();
  // All twelve registrations have to be finished first, or fewer would be undone. The log is
  // cleared after that, so it holds the teardown alone.
  ASSERT_TRUE(waitUntil([&] { return rig.session->hotKeys().size() == 12; }));
  rig.log.calls.clear();
  rig.session->dispose();
  QStringList want{"wm.preventClose 0", "pipeline.stop", "native.clickThrough 0"};
  for (int i = 0; i < 12; ++i) want << "hotkey.unregister";
  EXPECT_EQ(rig.log.calls, want);
  EXPECT_TRUE(rig.session->diagram().disposed());
  EXPECT_TRUE(rig.session->geometry().disposed);
  rig.session->dispose();  // once only
  EXPECT_EQ(rig.log.calls, want);
}

TEST(HudLifecycleTest, WithoutADatabaseThereAreNoHotKeysNoRecordAndNoSync) {
  Rig rig(InterviewType::technical, /*withDatabase=*/false);
  rig.attach();
  rig.say("Anything");
  answerOnce(rig, "An answer");
  EXPECT_TRUE(rig.session->hotKeys().empty());
  EXPECT_EQ(rig.log.count("hotkey.register"), 0);
  // With no database there are no settings to read, and the opacity stays at its default.
  EXPECT_EQ(rig.session->opacity(), 0.9);
  rig.wm->close();
  spin(30);
  EXPECT_TRUE(rig.synced.empty());
  EXPECT_EQ(rig.log.count("wm.destroy"), 1);  // at once: no upload to wait for
}

TEST(HudLifecycleTest, TheTokenIsPassedOnWhenThereIsOneAndErrorsShowInTheBar) {
  Rig rig;
  rig.attach();
  rig.accountToken = QStringLiteral("t2");
  // Told twice, once with a token and once without; one entry in the list shows that a missing
  // token is not passed on as an empty one.
  rig.account.notifyListeners();
  rig.accountToken.reset();
  rig.account.notifyListeners();
  EXPECT_EQ(rig.pipeline->tokens, QStringList{"t2"});
  // A chunk with no turn and an error text, sent on the same stream as the turns.
  rig.pipeline->turns.add(native::AudioTurnChunk{std::nullopt, QStringLiteral("socket closed")});
  spin(10);
  EXPECT_EQ(rig.session->audioError(), QStringLiteral("socket closed"));
}

TEST(HudLifecycleTest, ABlockedMicrophoneShowsItsErrorText) {
  Rig rig;
  // Set before the session starts, since the check is made during startup.
  rig.microphoneAllowed = false;
  rig.attach();
  ASSERT_TRUE(waitUntil([&] { return rig.session->audioError().has_value(); }));
  EXPECT_EQ(*rig.session->audioError(), QString::fromUtf8(kMicrophoneBlocked));
}
