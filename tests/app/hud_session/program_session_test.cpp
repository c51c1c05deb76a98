// The real program on a private X display with a compositor and a private sound server, against
// the dev stack: a live session from sign-in to End, driven from outside as a user would.
#include "program_process.h"
#include "spoken_audio.h"
#include "test_loop.h"
#include "window_below.h"
#include "x_display.h"

#include "dev_stack.h"
#include "modules/auth.h"
#include "modules/core_backend.h"
#include "modules/firestore.h"

#include "app_dirs.h"
#include "object_store.h"
#include "platform_permissions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <memory>
#include <optional>

using testing_support::clickAt;
using testing_support::runTask;
using testing_support::speakUntilHeard;
using testing_support::spin;
using testing_support::waitUntil;
using testing_support::xdotool;

namespace {

using Program = testing_support::ProgramProcess;

class SessionProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("VANTRELLE_DEVSTACK_SPEECH_PHRASES", "tell me about your last project|how would you scale the database");
    ASSERT_TRUE(stack.start());
    auth = stack.module<devstack::AuthModule>();
    firestore = stack.module<devstack::FirestoreModule>();
    ASSERT_NE(auth, nullptr);
    ASSERT_NE(firestore, nullptr);
    uid = auth->createAccount("ada@example.org", "correct horse 1", true);
    // A returning user who has taken the tour: the home screen opens no onboarding over the page.
    testing_support::markTourTaken(home.path(), kOnboardingFlagName);
    below.show();
    spin(300);
  }

  // Starts the program, signs in and waits until the display is attached and laid out (or, with
  // no session type, until the home screen shows; with "phoneCall", until the call listens).
  void startAndSignIn(const QString& sessionType = QStringLiteral("technical")) {
    auto env = stack.environment();
    if (!sessionType.isEmpty()) {
      env.insert("VANTRELLE_DEV_SESSION", "Backend loop");
      env.insert("VANTRELLE_DEV_SESSION_TYPE", sessionType);
    }
    program = std::make_unique<Program>(env, home.path());
    ASSERT_TRUE(program->process.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return (window = x.windowOf(program->process.processId())).has_value(); }, 30000))
        << program->readLog().constData();
    // The e-mail field has the focus; the page logs where its fields are once its face settled. A
    // start after a kill may find the account still remembered and show home as its first page.
    ASSERT_TRUE(waitUntil(
        [&] {
          const QByteArray log = program->readLog();
          return log.contains("face signIn ") || (sessionType.isEmpty() && log.contains("gate shows home"));
        },
        15000))
        << program->log.constData();
    if (sessionType.isEmpty() && program->log.contains("gate shows home")) {
      spin(500);
      return;
    }
    spin(300);
    xdotool({"type", "--delay", "5", "ada@example.org"});
    const QRegularExpressionMatch at =
        QRegularExpression("password=(\\d+),(\\d+)").match(QString::fromUtf8(program->readLog()));
    ASSERT_TRUE(at.hasMatch()) << program->log.constData();
    clickAt(x.geometry(*window).topLeft() + QPoint(at.captured(1).toInt(), at.captured(2).toInt()));
    xdotool({"type", "--delay", "5", "correct horse 1"});
    xdotool({"key", "Return"});
    const char* ready = sessionType.isEmpty()           ? "gate shows home"
                        : sessionType == "phoneCall" ? "phone pipeline started"
                                                     : "hud boxes";
    ASSERT_TRUE(program->waitFor(ready, 40000)) << program->readLog().constData();
    spin(500);
  }

  // Speaks into the system-audio sink (or the microphone) until the page shows a final turn.
  void speakATurn(const QString& sink = QStringLiteral("vsink")) {
    spin(500);
    const int before = program->count("final turn ");
    ASSERT_TRUE(speakUntilHeard(sink, "tell me about your last project", [&] {
      return program->count("final turn ") > before;
    })) << program->readLog().constData();
  }

  // Waits until a checkpoint of at least `lines` transcript lines was written.
  bool waitForCheckpointOf(int lines, int ms = 15000) {
    const QRegularExpression written(QStringLiteral("checkpoint written (\\d+) lines"));
    return waitUntil(
        [&] {
          for (auto it = written.globalMatch(QString::fromUtf8(program->readLog())); it.hasNext();)
            if (it.next().captured(1).toInt() >= lines) return true;
          return false;
        },
        ms);
  }

  void kill() {
    ::kill(static_cast<pid_t>(program->process.processId()), SIGKILL);
    ASSERT_TRUE(program->process.waitForFinished(5000));
  }

  // Three turns heard and no answer asked, then SIGKILL once a checkpoint holds them.
  void killAfterThreeTurns(const QString& sink = QStringLiteral("vsink")) {
    for (int i = 0; i < 3; ++i) {
      speakATurn(sink);
      ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(waitForCheckpointOf(3)) << program->readLog().constData();
    kill();
  }

  // Starts the program again without a session, signs in, and closes it once the sessions the
  // checkpoints kept are back (and, when asked, once their sync has ended: a close before that
  // leaves the sync for the next start); gives what is stored then.
  std::vector<Session> restartAndReadBack(bool untilSynced = false) {
    startAndSignIn(QString());
    EXPECT_TRUE(program->waitFor("recovered 1 session", 10000)) << program->readLog().constData();
    if (untilSynced) {
      EXPECT_TRUE(program->waitFor("pending session sync finished", 20000)) << program->readLog().constData();
    }
    x.close(*window);
    EXPECT_TRUE(program->process.waitForFinished(15000)) << program->readLog().constData();
    return storedSessions();
  }

  static int linesOf(const Session& s, Speaker speaker) {
    int n = 0;
    for (const SpeakerNode& line : *s.transcript->nodes) n += line.speaker == speaker;
    return n;
  }

  std::vector<Session> storedSessions() {
    setAppDirsOverrides({.appData = home.path() + "/data/com.tovrin.vantrelle", .documents = {}, .rename = {}});
    std::vector<Session> out = runTask([](QString uid) -> QCoro::Task<std::vector<Session>> {
      ObjectDatabase db = co_await openObjectStoreForUser(uid);
      auto read = db->readTxn([](objectdb::Txn& txn) { return txn.getAll<Session>(); });
      std::vector<Session> sessions = co_await std::move(read);
      co_await resetObjectStoreForTesting();
      co_return sessions;
    }(uid));
    setAppDirsOverrides({});
    return out;
  }

  int cloudSessions() {
    int n = 0;
    for (const QStringList& path : firestore->documentPaths())
      n += path.size() == 4 && path[0] == "Users" && path[1] == uid && path[2] == "Sessions";
    return n;
  }

  devstack::DevStack stack;
  devstack::AuthModule* auth = nullptr;
  devstack::FirestoreModule* firestore = nullptr;
  QString uid;
  QTemporaryDir home;
  testing_support::XDisplay x;
  testing_support::WindowBelow below{QColor(0x2E, 0x7D, 0x32)};
  std::unique_ptr<Program> program;
  std::optional<xcb_window_t> window;
};

TEST_F(SessionProgramTest, ASessionFromStartToEndIsHeardAnsweredClickThroughAndStoredOnce) {
  startAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  const QRect collapse = program->box("hudCollapse");
  const QRect end = program->box("hudEnd");
  const QRect header = program->box("hudHeader");
  ASSERT_FALSE(collapse.isEmpty()) << program->log.constData();
  ASSERT_FALSE(end.isEmpty());
  // The overlay covers the work area: the screen inset by 4.
  EXPECT_TRUE(waitUntil([&] { return x.geometry(*window) == QRect(4, 4, 1912, 1072); }, 5000))
      << x.geometry(*window).x() << "," << x.geometry(*window).y() << " " << x.geometry(*window).width();
  QProcess::execute("import",
                    {"-window", "root", QDir(testing_support::artifactsDir()).filePath("hud_session_overlay.png")});

  // A click beside the display reaches the window below, which takes the focus.
  const int pressesBefore = below.presses;
  clickAt(QPoint(120, 1000));
  ASSERT_TRUE(waitUntil([&] { return below.presses > pressesBefore; }, 3000)) << "the overlay swallowed the click";

  speakATurn();
  ASSERT_FALSE(HasFatalFailure());
  // The hot key works while the window below has the focus.
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program->waitFor("answer asked", 5000)) << program->readLog().constData();
  ASSERT_TRUE(program->waitFor("answer finished", 20000)) << program->readLog().constData();
  ASSERT_TRUE(program->waitFor("checkpoint written", 5000));
  spin(300);
  QProcess::execute("import",
                    {"-window", "root", QDir(testing_support::artifactsDir()).filePath("hud_session_answered.png")});

  // A click on the display's own box reaches it, not the window below.
  const int pressesOnHud = below.presses;
  clickAt(collapse.center());
  ASSERT_TRUE(program->waitFor("compact true", 3000)) << program->readLog().constData();
  EXPECT_EQ(below.presses, pressesOnHud);
  clickAt(collapse.center());  // the pill stays where it was, so its buttons do too
  ASSERT_TRUE(program->waitFor("compact false", 3000));
  spin(300);

  clickAt(end.center());
  ASSERT_TRUE(program->waitFor("window restored", 10000)) << program->readLog().constData();
  const QRect home(4 + (1912 - 1240) / 2, 4 + (1072 - 820) / 2, 1240, 820);
  EXPECT_TRUE(waitUntil([&] { return x.geometry(*window) == home; }, 5000))
      << x.geometry(*window).x() << "," << x.geometry(*window).y() << " " << x.geometry(*window).width() << "x"
      << x.geometry(*window).height();
  EXPECT_TRUE(waitUntil([&] { return cloudSessions() == 1; }, 10000));
  spin(500);
  (void)header;
  x.close(*window);
  ASSERT_TRUE(program->process.waitForFinished(15000)) << program->readLog().constData();
  EXPECT_EQ(program->count("session saved"), 1);

  const std::vector<Session> sessions = storedSessions();
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_TRUE(sessions[0].transcript && sessions[0].transcript->nodes);
  bool heard = false, answered = false;
  for (const SpeakerNode& n : *sessions[0].transcript->nodes) {
    heard |= n.speaker == Speaker::interviewer && n.text.value_or("").contains("project");
    answered |= n.speaker == Speaker::ai && !n.text.value_or("").isEmpty();
  }
  EXPECT_TRUE(heard);
  EXPECT_TRUE(answered);
  EXPECT_EQ(cloudSessions(), 1);
}

TEST_F(SessionProgramTest, KilledAfterThreeTurnsAndNoAnswerTheSessionComesBackWithThem) {
  startAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  killAfterThreeTurns();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Session> sessions = restartAndReadBack(true);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, QStringLiteral("Backend loop"));
  EXPECT_GE(linesOf(sessions[0], Speaker::interviewer), 3);
  EXPECT_EQ(linesOf(sessions[0], Speaker::ai), 0);
  ASSERT_TRUE(sessions[0].endTime && sessions[0].startTime);
  EXPECT_GT(*sessions[0].endTime, *sessions[0].startTime);  // ended at its last checkpoint
  // Synced like any other: the account's document now carries its end.
  const QStringList doc{"Users", uid, "Sessions", *sessions[0].id};
  const auto fields = firestore->documentFields(doc);
  EXPECT_TRUE(fields && fields->contains("endTime"));
}

TEST_F(SessionProgramTest, KilledInTheMiddleOfAStreamingAnswerKeepsTheFirstAnswerAndBothQuestions) {
  startAndSignIn();
  ASSERT_FALSE(HasFatalFailure());
  speakATurn();
  ASSERT_FALSE(HasFatalFailure());
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(program->waitFor("answer finished", 20000)) << program->readLog().constData();
  speakATurn();
  ASSERT_FALSE(HasFatalFailure());
  auto* backend = stack.module<devstack::CoreBackendModule>();
  ASSERT_NE(backend, nullptr);
  backend->setPieceDelayMs(2000);  // the second answer is still streaming when the program dies
  xdotool({"key", "alt+a"});
  ASSERT_TRUE(waitUntil([&] { return program->count("answer asked") == 2 && backend->answerStreamsOpen() == 1; }));
  ASSERT_TRUE(waitForCheckpointOf(3)) << program->readLog().constData();
  ASSERT_EQ(backend->answerStreamsOpen(), 1);
  kill();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Session> sessions = restartAndReadBack();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_GE(linesOf(sessions[0], Speaker::interviewer), 2);
  EXPECT_GE(linesOf(sessions[0], Speaker::ai), 1);
}

TEST_F(SessionProgramTest, APhoneCallKilledAfterThreeTurnsComesBackWithThem) {
  startAndSignIn(QStringLiteral("phoneCall"));
  ASSERT_FALSE(HasFatalFailure());
  killAfterThreeTurns(QStringLiteral("vmic_sink"));
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Session> sessions = restartAndReadBack();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].singleMicrophone);
  EXPECT_EQ(sessions[0].interviewType, InterviewType::phoneCall);
  EXPECT_GE(sessions[0].transcript->nodes->size(), 3u);
}

}  // namespace
