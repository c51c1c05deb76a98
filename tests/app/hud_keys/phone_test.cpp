// The phone as a remote and as a microphone: the controls each round offers, the phone's events
// through the offered actions only, the image queue, the companion link's life, and the audio
// health shown in the header.
#include "hud_fixture.h"

#include "components/session/phone_audio_health.h"
#include "components/session/phone_control.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

using namespace hud_test;

namespace {

// Encodes in memory and returns the PNG bytes. Tests compare these with what arrives, because
// pictures are passed on as the encoded bytes they came in.
QByteArray pngBytes() {
  QImage image(600, 400, QImage::Format_RGB32);  // larger than the readability check decodes
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Logs to a list it does not own, which must outlive it. A null gate lets start() run through at
// once; otherwise it is held between its two log entries, so a test can act while the link is
// starting.
class FakeCompanion : public PhoneCompanion {
 public:
  FakeCompanion(QStringList* log, std::shared_ptr<engine::OnceEvent> gate) : log_(log), gate_(std::move(gate)) {}
  QCoro::Task<void> start() override {
    log_->append("start");
    if (gate_) {
      auto waiting = engine::waitFor(gate_);
      co_await waiting;
    }
    log_->append("started");
  }
  // Neither opens the gate nor waits for start(), so a stop during the start is logged between
  // "start" and "started".
  QCoro::Task<void> stop() override {
    log_->append("stop");
    co_return;
  }

 private:
  QStringList* log_;
  std::shared_ptr<engine::OnceEvent> gate_;
};

// A session whose companion link is a fake that starts when `gate` is set (at once without one).
struct PhoneRig {
  explicit PhoneRig(InterviewType type = InterviewType::behavioral, bool withDatabase = true,
                    std::function<void(LivePageArgs&)> args = {})
      : rig(type, withDatabase, [this, args](LivePageArgs& a, HudSession::Deps& deps) {
          // Optional, and calling an empty std::function would throw.
          if (args) args(a);
          // The gate is read when the session makes its companion, not when the rig is built, so a
          // test can still set it between construction and attach().
          deps.makeCompanion = [this](PhoneCompanionArgs made) -> std::shared_ptr<PhoneCompanion> {
            companionArgs.push_back(made);
            return std::make_shared<FakeCompanion>(&companionLog, gate);
          };
        }) {}
  native::RemoteEventChunk action(const QString& name) { return {name, std::nullopt, std::nullopt}; }
  // Feeds the event into the stream the session listens to, then spins the event loop so that it
  // is handled before the caller checks anything.
  void send(const native::RemoteEventChunk& e) {
    rig.pipeline->companion.add(e);
    spin(10);
  }
  // This and the next two members stand before rig because the callback given to rig uses them:
  // they are built before it and destroyed after it.
  QStringList companionLog;
  std::shared_ptr<engine::OnceEvent> gate;
  std::vector<PhoneCompanionArgs> companionArgs;
  Rig rig;
};

QStringList ids(const QList<native::RemoteControl>& controls) {
  QStringList out;
  for (const auto& c : controls) out << c.id;
  return out;
}

}  // namespace

TEST(PhoneControlTest, EachRoundSendsThePhoneItsControlsOnceAtStart) {
  const QStringList four{"answer", "toggleDiagram", "attachScreenshot", "togglePill"};
  const QStringList seven{"answer",        "requirements",     "clarify",   "architect",
                          "toggleDiagram", "attachScreenshot", "togglePill"};
  const struct {
    InterviewType type;
    QStringList ids;
  } cases[] = {{InterviewType::behavioral, four},
               {InterviewType::technical, four},
               {InterviewType::defaultInterview, four},
               {InterviewType::systemDesign, seven}};
  for (const auto& c : cases) {
    SCOPED_TRACE(seven == c.ids ? "system design" : "other");
    PhoneRig phone(c.type);
    phone.rig.attach();
    ASSERT_EQ(phone.rig.pipeline->controlsSent.size(), 1u);
    EXPECT_EQ(ids(phone.rig.pipeline->controlsSent[0]), c.ids);
    QStringList offered;
    // Each id sent to the phone must be the name of the action it runs, since the phone sends back
    // only that id.
    for (const auto& [id, action] : phone.rig.session->phone()->offered()) {
      EXPECT_EQ(AppActionMeta::name(action), id);
      offered << id;
    }
    EXPECT_EQ(offered.size(), c.ids.size());
  }

  // What the phone shows: labels, the "base" group and the toggles.
  const QList<native::RemoteControl> all = offeredPhoneControls(true);
  // Each row is id, label, group and whether it is a toggle. Position counts too, as the rows are
  // compared by index with the full set of the system design round.
  const native::RemoteControl want[] = {
      {"answer", "Answer", "", false},           {"requirements", "Requirements", "", false},
      {"clarify", "Clarify", "", false},         {"architect", "Architect", "", false},
      {"toggleDiagram", "Diagram", "", true},    {"attachScreenshot", "Screenshot", "base", false},
      {"togglePill", "Hide panel", "base", true}};
  ASSERT_EQ(all.size(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(all[i].id, want[i].id);
    EXPECT_EQ(all[i].label, want[i].label);
    EXPECT_EQ(all[i].group, want[i].group);
    EXPECT_EQ(all[i].isToggle, want[i].isToggle);
  }
}

TEST(PhoneControlTest, TheCompanionStartsWithTheSessionEvenWhenTheControlsCouldNotBeSent) {
  // An empty title is replaced on the way to the companion, which receives "Untitled session".
  PhoneRig phone(InterviewType::systemDesign, true, [](LivePageArgs& a) { a.config->title.clear(); });
  // Sending the controls throws, and the session has to carry on: the link still starts and the
  // offered actions still work.
  phone.rig.pipeline->throwOnControls = true;
  phone.rig.attach();
  // The link is made some time after attach(), so the test waits for its log and does not check at
  // once.
  ASSERT_TRUE(waitUntil([&] { return phone.companionLog == QStringList({"start", "started"}); }));
  ASSERT_EQ(phone.companionArgs.size(), 1u);
  EXPECT_EQ(phone.companionArgs[0].title, QStringLiteral("Untitled session"));
  EXPECT_EQ(phone.companionArgs[0].sessionId, QStringLiteral("sess-1"));
  EXPECT_EQ(phone.companionArgs[0].interviewType, InterviewType::systemDesign);
  EXPECT_EQ(phone.companionArgs[0].installId.size(), 16);
  // The events are listened to: an offered action runs.
  phone.send(phone.action("togglePill"));
  EXPECT_TRUE(phone.rig.session->geometry().compact);
}

TEST(PhoneControlTest, WithoutADatabaseTheControlsAreSentButNoCompanionStarts) {
  PhoneRig phone(InterviewType::behavioral, /*withDatabase=*/false);
  phone.rig.attach();
  // Nothing is expected to happen, so there is no condition to wait for; the spin gives a wrongly
  // started companion time to appear.
  spin(30);
  EXPECT_EQ(phone.rig.pipeline->controlsSent.size(), 1u);
  EXPECT_TRUE(phone.companionArgs.empty());
  EXPECT_EQ(phone.rig.pipeline->companionOpened, 0);
}

TEST(PhoneControlTest, PhoneEventsRunOnlyWhatThisRoundOffered) {
  const QString notOffered = QString::fromUtf8(kNoticeNotOffered);
  // Each case runs on a fresh session. A null notice means none is shown and none is sent to the
  // phone. An event with both an action and an error counts as an error: "answer" with "late"
  // makes 0 requests.
  const struct {
    const char* name;
    native::RemoteEventChunk event;
    std::optional<QString> notice;  // also mirrored to the phone
    int answers;
    int queued;
  } cases[] = {
      {"offered answer", {QString("answer"), std::nullopt, std::nullopt}, std::nullopt, 1, 0},
      {"design action in a behavioural round", {QString("architect"), std::nullopt, std::nullopt}, notOffered, 0, 0},
      {"never offered", {QString("endSession"), std::nullopt, std::nullopt}, notOffered, 0, 0},
      {"unknown name", {QString("selfDestruct"), std::nullopt, std::nullopt}, notOffered, 0, 0},
      {"error", {std::nullopt, std::nullopt, QString("data channel closed")}, std::nullopt, 0, 0},
      {"error with an action", {QString("answer"), std::nullopt, QString("late")}, std::nullopt, 0, 0},
      {"image", {std::nullopt, native::Bytes(pngBytes()), std::nullopt}, std::nullopt, 0, 1},
      {"image that does not decode",
       {std::nullopt, native::Bytes(QByteArray("\xff\xd8 not a jpeg")), std::nullopt},
       QString::fromUtf8(kNoticeImageUnreadable),
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneRig phone(InterviewType::behavioral);
    phone.rig.attach();
    // Events reach the session only through the stream it opens once the companion is up.
    ASSERT_TRUE(waitUntil([&] { return phone.rig.pipeline->companionOpened == 1; }));
    // Gives the answer action something to answer; without it the action would only show a notice
    // and request nothing.
    phone.rig.say("Tell me about a conflict you resolved");
    phone.send(c.event);
    // Pictures are read on a worker: their outcome comes a little later.
    if (c.event.image) {
      // Waits for both outcomes together: a good picture shows in the queue, while for an
      // unreadable one the queue stays at 0 and only the notice tells that the worker is done.
      EXPECT_TRUE(waitUntil([&] { return phone.rig.session->queuedImages().size() == c.queued && phone.rig.session->notice() == c.notice; }));
    }
    EXPECT_EQ(static_cast<int>(phone.rig.answers.requests.size()), c.answers);
    EXPECT_EQ(phone.rig.session->queuedImages().size(), c.queued);
    EXPECT_EQ(phone.rig.session->notice(), c.notice);
    EXPECT_EQ(phone.rig.pipeline->notices, c.notice ? QStringList{*c.notice} : QStringList{});
  }
}

// A phone's picture is read on a worker: the event returns before it is decoded, and pictures
// come out in the order they came in, the unreadable ones as a notice.
TEST(PhoneControlTest, PicturesAreReadOffTheUiThreadInOrder) {
  std::vector<QByteArray> attached;
  QStringList notices;
  // Used without a session: the events below carry only pictures, so the run callback can stay
  // empty.
  PhoneLink link(nullptr, {.run = {},
                           .notice = [&](const QString& n) { notices << n; },
                           .attachImage = [&](const QByteArray& b) { attached.push_back(b); }});
  const QByteArray png = pngBytes();
  link.handleEvent({std::nullopt, native::Bytes(png), std::nullopt});
  link.handleEvent({std::nullopt, native::Bytes(QByteArray("\xff\xd8 not a jpeg")), std::nullopt});
  link.handleEvent({std::nullopt, native::Bytes(png), std::nullopt});
  // Checked straight after the three events, with no turn of the event loop, so a picture attached
  // inside handleEvent would show here.
  EXPECT_TRUE(attached.empty()) << "decoded on the UI thread, inside the event";
  // The second good picture is the last of the three sent. As results come out in order, the
  // notice for the bad one before it is there by now and can be checked without another wait.
  ASSERT_TRUE(waitUntil([&] { return attached.size() == 2; }));
  EXPECT_EQ(attached[0], png);
  EXPECT_EQ(notices, QStringList{QString::fromUtf8(kNoticeImageUnreadable)});
}

TEST(PhoneControlTest, TheImageQueueHoldsFiveAndTellsTheStripOfEveryChange) {
  PhoneRig phone;
  phone.rig.attach();
  ASSERT_TRUE(waitUntil([&] { return phone.rig.pipeline->companionOpened == 1; }));
  QSignalSpy changed(phone.rig.session.get(), &HudSession::queuedImagesChanged);
  const QByteArray png = pngBytes();
  // Six pictures for five places. Results keep their order, so once the notice for the sixth
  // appears the first five are queued.
  for (int i = 0; i < 6; ++i) phone.send({std::nullopt, native::Bytes(png), std::nullopt});
  ASSERT_TRUE(waitUntil([&] { return phone.rig.session->notice().has_value(); }));
  EXPECT_EQ(phone.rig.session->queuedImages().size(), 5);
  // One signal for each picture accepted; the refused sixth changes nothing and sends none.
  EXPECT_EQ(changed.count(), 5);
  EXPECT_EQ(phone.rig.session->notice(), QString::fromUtf8(kNoticeImagesFull));
  EXPECT_EQ(phone.rig.pipeline->notices, QStringList{QString::fromUtf8(kNoticeImagesFull)});
  EXPECT_EQ(phone.rig.session->queuedImages()[0], png);

  phone.rig.session->removeScreenshot(1);
  EXPECT_EQ(phone.rig.session->queuedImages().size(), 4);
  // The sixth signal comes from the removal, and four pictures are left.
  EXPECT_EQ(changed.count(), 6);
  phone.rig.session->removeScreenshot(7);  // out of range: nothing
  EXPECT_EQ(changed.count(), 6);
  // The queue goes with the next question.
  phone.rig.say("What is on this whiteboard?");
  phone.send(phone.action("answer"));
  ASSERT_EQ(phone.rig.answers.images.size(), 1u);
  // The four remaining pictures go out with the question. Emptying the queue sends one signal, not
  // four, which takes the count from 6 to 7.
  EXPECT_EQ(phone.rig.answers.images[0].size(), 4);
  EXPECT_TRUE(phone.rig.session->queuedImages().isEmpty());
  EXPECT_EQ(changed.count(), 7);
}

TEST(PhoneControlTest, NothingTheCompanionSetUpOutlivesThePage) {
  {  // Torn down before the installation id came back: the link is never made.
    PhoneRig phone;
    // Start and teardown run back to back with no event loop turn between them, so anything the
    // start left waiting finds the session already disposed.
    phone.rig.session->initState(phone.rig.view.get());
    phone.rig.session->dispose();
    spin(50);
    EXPECT_TRUE(phone.companionArgs.empty());
  }
  {  // Torn down while the link starts: it is stopped, and its events are never listened to.
    PhoneRig phone;
    // Set before attach(), because the companion picks up the gate when it is made.
    phone.gate = std::make_shared<engine::OnceEvent>();
    phone.rig.attach();
    ASSERT_TRUE(waitUntil([&] { return phone.companionLog == QStringList{"start"}; }));
    phone.rig.session->dispose();
    phone.gate->set();
    spin(20);
    // dispose() stops the link while start() is still suspended, and opening the gate then lets
    // start() finish. The session must notice that it has ended and not open the event stream.
    EXPECT_EQ(phone.companionLog, QStringList({"start", "stop", "started"}));
    EXPECT_EQ(phone.rig.pipeline->companionOpened, 0);
  }
  {  // Torn down while running: stopped once, its events cancelled, a late event does nothing.
    PhoneRig phone;
    phone.rig.attach();
    ASSERT_TRUE(waitUntil([&] { return phone.rig.pipeline->companionOpened == 1; }));
    // Something to answer, so that the empty request list below is due to the teardown and not to
    // a silent round.
    phone.rig.say("Anything");
    phone.rig.session->dispose();
    spin(10);
    EXPECT_EQ(phone.companionLog, QStringList({"start", "started", "stop"}));
    EXPECT_TRUE(phone.rig.pipeline->companion.isCancelled());
    // Called directly on the disposed session, past the cancelled stream: the session itself has
    // to ignore late calls.
    phone.rig.session->attachRemoteImage(pngBytes());
    phone.rig.session->runAction(AppAction::answer);
    spin(10);
    EXPECT_TRUE(phone.rig.session->queuedImages().isEmpty());
    EXPECT_TRUE(phone.rig.answers.requests.empty());
  }
}

// ---- phone audio -----------------------------------------------------------------------------

TEST(PhoneAudioHealthTest, TextAndColourFollowTheLastTwoPolls) {
  const QColor grey(0xA1, 0xA1, 0xAA), red(0xF4, 0x3F, 0x5E);
  // received and dropped are running totals, not amounts per second; level runs from 0 to 1 and is
  // shown as a percentage.
  struct Poll {
    std::uint64_t received, dropped;
    double level;
  };
  // A rate needs two polls: from 100 to 148 gives 48/s, and 0.374 gives 37%. Drops are also the
  // difference, 3 - 1 = 2, and turn the text red. When a total falls, as from 5000 to 20, the new
  // totals count as the whole change: 20/s and 2 dropped.
  const struct {
    const char* name;
    std::vector<Poll> polls;
    QString text;
    QColor color;
  } cases[] = {
      {"before the first poll", {}, "Phone: waiting for audio", grey},
      {"first poll, nothing yet", {{0, 0, 0}}, "Phone: waiting for audio", red},
      {"first poll with packets", {{100, 0, 0.4}}, "Phone: no audio received", red},
      {"steady", {{100, 3, 0.2}, {148, 3, 0.374}}, "Phone: 48/s \u00B7 37%", grey},
      {"dropping", {{100, 1, 0.2}, {148, 3, 0.374}}, "Phone: 48/s \u00B7 37% \u00B7 2 dropped", red},
      {"stalled", {{100, 0, 0.5}, {100, 0, 0.5}}, "Phone: no audio received", red},
      {"half rounds away from zero", {{10, 0, 0}, {20, 0, 0.125}}, "Phone: 10/s \u00B7 13%", grey},
      {"counter reset by a reconnect", {{5000, 40, 0.3}, {20, 2, 0.3}}, "Phone: 20/s \u00B7 30% \u00B7 2 dropped", red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneAudioHealth health;
    for (const Poll& p : c.polls) health.apply({p.received, p.dropped, p.level});
    EXPECT_EQ(health.text(), c.text);
    EXPECT_EQ(health.color(), c.color);
  }
}

TEST(PhoneAudioHealthTest, ThePhoneMicrophoneIsPolledAtOnceThenEverySecondUntilTeardown) {
  // Totals for the first three polls; later polls repeat the last entry.
  std::vector<native::RemoteAudioStatus> statuses{{0, 0, 0}, {100, 0, 0.5}, {148, 0, 0.5}};
  int polls = 0;
  bool failing = false;
  PhoneRig phone(InterviewType::behavioral, true, [](LivePageArgs& a) { a.usePhoneMicrophone = true; });
  phone.rig.pipeline->audioStatus = [&]() -> native::RemoteAudioStatus {
    // Counted before the throw, so a failed poll is included in polls.
    ++polls;
    if (failing) throw native::CoreException("no peer");
    // Poll 1 reads entry 0 and poll 3 reads entry 2; the clamp keeps poll 5 at entry 2 as well.
    return statuses[std::min<std::size_t>(polls - 1, statuses.size() - 1)];
  };
  // Connected before attach(), as the first poll happens inside it and its signal is counted too.
  QSignalSpy changed(phone.rig.session.get(), &HudSession::phoneAudioChanged);
  phone.rig.attach();
  EXPECT_TRUE(phone.rig.session->showsPhoneAudio());
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(phone.rig.session->phoneAudioText(), "Phone: waiting for audio");
  EXPECT_EQ(phone.rig.session->phoneAudioColor(), QColor(0xF4, 0x3F, 0x5E));
  // One millisecond short of the interval, then the last one: the second poll is due at exactly
  // 1000.
  phone.rig.scheduler->advance(999);
  EXPECT_EQ(polls, 1);
  phone.rig.scheduler->advance(1);
  EXPECT_EQ(phone.rig.session->phoneAudioText(), "Phone: 100/s \u00B7 50%");
  phone.rig.scheduler->advance(1000);
  EXPECT_EQ(phone.rig.session->phoneAudioText(), "Phone: 48/s \u00B7 50%");
  EXPECT_EQ(changed.count(), 3);
  // A failed poll keeps what was shown; the next one tries again.
  failing = true;
  phone.rig.scheduler->advance(1000);
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(phone.rig.session->phoneAudioText(), "Phone: 48/s \u00B7 50%");
  // The failed poll sends no signal, so the count stays at the three from the polls that
  // succeeded.
  EXPECT_EQ(changed.count(), 3);
  failing = false;
  phone.rig.scheduler->advance(1000);
  // Compared with the last successful poll, 148 - 148 = 0 packets, which counts as no audio.
  EXPECT_EQ(phone.rig.session->phoneAudioText(), "Phone: no audio received");

  phone.rig.session->dispose();
  phone.rig.scheduler->advance(5000);
  // Five seconds after the teardown the count is unchanged, so dispose() has stopped the timer.
  EXPECT_EQ(polls, 5);
}

TEST(PhoneAudioHealthTest, WithTheComputersMicrophoneNothingIsPolled) {
  int polls = 0;
  PhoneRig phone;
  phone.rig.pipeline->audioStatus = [&] {
    ++polls;
    return native::RemoteAudioStatus{};
  };
  phone.rig.attach();
  // Long enough for three polls after the first one, had the phone's microphone been in use.
  phone.rig.scheduler->advance(3000);
  EXPECT_FALSE(phone.rig.session->showsPhoneAudio());
  EXPECT_EQ(polls, 0);
}
