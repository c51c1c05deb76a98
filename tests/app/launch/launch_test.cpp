// The new-session dialog over a window, with the microphone check, the summaries and the start
// replaced by fakes the test holds and releases.
#include "../hud_session/hud_fixture.h"

#include "components/resume/save_resume_projects.h"
#include "components/launch/launch_modal.h"
#include "components/ui/navigator.h"
#include "model/settings_writer.h"
#include "components/ui/premium_button.h"
#include "components/ui/premium_checkbox.h"
#include "components/ui/step_dialog.h"
#include "accessible_tree.h"
#include "screen_probes.h"
#include "theme.h"

#include <engine/task.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTest>

using hud_test::TempDatabase;
using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// A call the test answers when it wants to.
template <typename T>
struct Held {
  // A waiting run() holds its own reference to this gate, so putting a fresh Held in place of this
  // one does not destroy the event under the waiter.
  std::shared_ptr<engine::OnceEvent> gate = std::make_shared<engine::OnceEvent>();
  int calls = 0;
  T answer{};
  bool fail = false;
  bool hold = false;
  // The call is counted before any wait, so a test can see that it was made while its answer is
  // still held. After the wait, fail and answer are read from this object, so it has to outlive
  // the call.
  QCoro::Task<T> run() {
    ++calls;
    auto gate = this->gate;
    // hold is looked at once, at the start of the call, so set it before the press that leads
    // here. Clearing it later frees nobody; only release() does.
    if (hold) {
      auto w = engine::waitFor(gate);
      co_await w;
    }
    // This comes after the wait, so a held call can also end in a failure once it is released.
    if (fail) throw std::runtime_error("fake failure");
    co_return answer;
  }
  void release() { gate->set(); }
};

// The callables from calls() point back into this object, so it must stay at one address and
// outlive any dialog that uses them. Assigning a new Fakes over it is fine between dialogs, since
// the address does not change.
struct Fakes {
  Held<bool> microphone{.answer = true};
  Held<QString> summary{.answer = QStringLiteral("short jd")};
  std::vector<QString> summarized;
  int backfills = 0;
  std::optional<QString> backfilledSummary;  // stored by the backfill when set
  int projectSaves = 0;
  int starts = 0;
  bool startFails = false;
  std::optional<LaunchConfig> started;
  StartFlags startedFlags;
  QStringList notices;

  LaunchModalCalls calls() {
    LaunchModalCalls c;
    c.microphoneReady = [this](QWidget*, InterviewType, bool) { return microphone.run(); };
    // The text is recorded before the answer is awaited, so the size of summarized tells a test
    // that the start has reached the summary, even with the summary on hold.
    c.summarizeText = [this](QString, int, QString text) {
      summarized.push_back(text);
      return summary.run();
    };
    c.withCandidateName = [this](ObjectDatabase db, CachedResume resume) -> QCoro::Task<QString> {
      ++backfills;
      // With no summary to backfill, the resume's own summary comes back and the database is not
      // touched.
      if (!backfilledSummary) co_return resume.summary;
      resume.summary = *backfilledSummary;
      // The whole resume is put, not just its summary, so the projects in the copy passed in are
      // written as well. The lambda is mutable because put takes the captured copy as a non-const
      // object.
      auto storing = db->writeTxn([resume](objectdb::WriteTxn& txn) mutable { return txn.put(resume); });
      co_await std::move(storing);
      co_return resume.summary;
    };
    // Only the counting is fake here. The real save runs, so tests can check the result in the
    // database.
    c.saveResumeProjects = [this](ObjectDatabase db, CachedResume resume, QString text) -> QCoro::Task<CachedResume> {
      ++projectSaves;
      auto saving = saveResumeProjects(db, std::move(resume), std::move(text));
      co_return co_await std::move(saving);
    };
    c.startSession = [this](QWidget*, LaunchConfigRef config, ObjectDatabase,
                            StartFlags flags) -> QCoro::Task<std::optional<QString>> {
      // The count, the config and the flags are stored before the possible throw, so a test of a
      // failed start can still check what was asked for. The config is copied, so later changes in
      // the dialog do not show in it.
      ++starts;
      started = *config;
      startedFlags = flags;
      if (startFails) throw std::runtime_error("pipeline creation failed");
      co_return QStringLiteral("session-1");
    };
    c.showNotice = [this](QWidget*, QString title, QString message) -> QCoro::Task<void> {
      // Title and message are joined as "title | message", so one comparison covers both.
      notices << title + " | " + message;
      co_return;
    };
    return c;
  }
};

// Fixture with one window, one temporary database and one set of fakes. Tests that need no stored
// data open the dialog with a null database; the others pass database.db.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(1240, 820);
    window.show();
  }
  void TearDown() override {
    // The dialog must be gone before the members are destroyed: its calls point into fakes, and
    // the coroutine that shows it writes to closed when it ends.
    if (LaunchModal* m = modal()) Route::of(m)->pop();
    waitUntil([&] { return !modal(); }, 3000);
  }

  // Shows the dialog and returns once it has loaded and its entrance has run. The coroutine stays
  // suspended until the dialog closes, then sets closed. A dialog that never loads is reported as
  // a failure but does not stop the test here.
  LaunchModal* open(ObjectDatabase db) {
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine frame, while captures would die with this temporary lambda at the first
    // suspension.
    engine::spawn(
        [](QWidget* w, ObjectDatabase db, LaunchModalCalls calls, bool* closed) -> QCoro::Task<void> {
          auto showing = LaunchModal::show(w, db, calls);
          co_await std::move(showing);
          *closed = true;
        }(&window, db, fakes.calls(), &closed),
        "test dialog");
    EXPECT_TRUE(waitUntil([&] { return modal() && modal()->loaded(); }));
    spin(250);  // the entrance
    return modal();
  }
  // Searched for anew on each call, so the result is null once the dialog has been destroyed, and
  // tests wait on that to know it is closed.
  LaunchModal* modal() { return window.findChild<LaunchModal*>(); }
  // A control of the shown step (replaced steps are deleted first).
  template <typename T = QWidget>
  T* control(const char* name) {
    // The null receiver delivers the pending deletions of all objects. Without this, findChild
    // could return a control of the step just left, and the checks that a control is absent would
    // fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return modal()->findChild<T*>(name);
  }
  // The named control wraps the line edit, so the search goes one level further. The step with the
  // title must be showing, as a missing control is not checked for.
  QLineEdit* titleEditor() { return control("launchTitle")->findChild<QLineEdit*>(); }
  PremiumButton* button(const char* name) { return control<PremiumButton>(name); }
  void pressStart() { QTest::mouseClick(button("launchStart"), Qt::LeftButton); }

  // Stores a resume with a fixed body text and returns it with its database id. The write works on
  // the lambda's own copy, so the id has to be set on the returned one by hand.
  CachedResume putResume(QString name, QString summary, std::optional<QString> projects) {
    CachedResume r =
        CachedResume::create(std::move(name), QStringLiteral("Ada Lovelace\nEngineer"), std::move(summary));
    r.projects = std::move(projects);
    auto write = database.db->writeTxn([r](objectdb::WriteTxn& txn) mutable { return txn.put(r); });
    r.isarId = runTask(std::move(write));
    return r;
  }
  // Reads straight from the database, so a test sees what was stored and not what the dialog
  // remembers.
  std::vector<CachedResume> storedResumes() {
    auto read = database.db->readTxn([](objectdb::Txn& txn) { return txn.getAll<CachedResume>(); });
    return runTask(std::move(read));
  }

  TempDatabase database;
  QWidget window;
  Fakes fakes;
  // Set when the show call returns and not reset by open(), so it only tells of the first close in
  // a test.
  bool closed = false;
};

TEST_F(LaunchTest, TwoPressesDuringTheMicrophoneCheckGiveOneCheckAndOneStart) {
  fakes.microphone.hold = true;
  LaunchModal* m = open(nullptr);
  pressStart();
  // Return in the title box is tried as a second way to start, and it must be ignored just like
  // the second click.
  QTest::keyClick(titleEditor(), Qt::Key_Return);
  pressStart();
  EXPECT_EQ(fakes.microphone.calls, 1);
  // During the microphone check the dialog is not yet busy, though a start is pending. It turns
  // busy once the check has passed, as the last check on it shows.
  EXPECT_FALSE(m->busy());
  fakes.microphone.release();
  ASSERT_TRUE(waitUntil([&] { return fakes.starts == 1; }));
  // Gives a wrongly queued second start time to run before the counts are compared.
  spin(50);
  pressStart();
  EXPECT_EQ(fakes.microphone.calls, 1);
  EXPECT_EQ(fakes.starts, 1);
  EXPECT_TRUE(m->busy());
  // The blank job description asked for no summary; the defaults went out.
  EXPECT_TRUE(fakes.summarized.empty());
  EXPECT_EQ(fakes.started->title, "New Interview Session");
  EXPECT_EQ(fakes.started->jdSummary, "");
  EXPECT_EQ(fakes.started->language, "en");
}

TEST_F(LaunchTest, ARefusedMicrophoneLeavesTheDialogAsItWasAndAllowsAnotherTry) {
  fakes.microphone.answer = false;
  LaunchModal* m = open(nullptr);
  m->titleController().setText("Staff engineer");
  m->setStep(1);
  pressStart();
  // The call count reaches 1 as soon as the check begins, so waiting for starting() to turn false
  // as well makes sure the refusal has been handled.
  ASSERT_TRUE(waitUntil([&] { return fakes.microphone.calls == 1 && !m->starting(); }));
  EXPECT_FALSE(m->busy());
  EXPECT_EQ(m->step(), 1);
  EXPECT_EQ(m->config()->title, "New Interview Session");  // nothing was copied into the config
  EXPECT_EQ(fakes.starts, 0);
  EXPECT_TRUE(button("launchBack")->hasOnPressed());
  pressStart();
  EXPECT_TRUE(waitUntil([&] { return fakes.microphone.calls == 2; }));
}

TEST_F(LaunchTest, ClosedDuringTheSummariesStillSavesTheProjectsAndNeverStarts) {
  const CachedResume resume = putResume("ada.pdf", "Name: Ada", std::nullopt);
  fakes.summary.hold = true;
  LaunchModal* m = open(database.db);
  ASSERT_EQ(m->resumes().size(), 1u);
  // The resume is picked before the projects are typed, because picking one fills the box with its
  // stored projects and would replace the text.
  m->pickResume(m->resumes()[0]);
  m->projectsController().setText("  Built a compiler  ");
  m->jdController().setText("Senior role");
  pressStart();
  // Once the text has been handed over, the start is past the microphone check and stuck in the
  // held summary, which is the moment to close the dialog.
  ASSERT_TRUE(waitUntil([&] { return fakes.summarized.size() == 1; }));
  Route::of(m)->pop();
  // The dialog must be fully gone before the release, so that the rest of the start runs without
  // it.
  ASSERT_TRUE(waitUntil([&] { return closed && !modal(); }));
  fakes.summary.release();
  // The stored text has lost the spaces around it: "  Built a compiler  " is saved as "Built a
  // compiler".
  ASSERT_TRUE(waitUntil([&] { return storedResumes()[0].projects == QStringLiteral("Built a compiler"); }));
  // A start that wrongly followed the save would happen in this time and show in the count below.
  spin(100);
  EXPECT_EQ(fakes.projectSaves, 1);
  EXPECT_EQ(fakes.starts, 0);
  (void)resume;
}

TEST_F(LaunchTest, TheJobDescriptionSummaryFallsBackToTheFirst600CharactersOfTheRawText) {
  struct Case {
    const char* name;
    QString jd;
    bool fails;
    QString expected;
    size_t calls;
  };
  // The first case adds two spaces on each side, 1004 characters in all. Trimming comes before the
  // cut, so 600 x's are expected; cutting first would leave two spaces and 598 x's.
  const QString raw = QString(1000, QLatin1Char('x'));
  const std::vector<Case> cases = {
      {"summary failed", "  " + raw + "  ", true, raw.left(600), 1},
      {"summary given", raw, false, "short jd", 1},
      {"blank", "   \n ", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh counters and answers for each case. The previous dialog is already gone here, so no
    // running call sees the change.
    fakes = Fakes();
    fakes.summary.fail = c.fails;
    LaunchModal* m = open(nullptr);
    m->jdController().setText(c.jd);
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return fakes.starts == 1; }));
    EXPECT_EQ(fakes.started->jdSummary, c.expected);
    EXPECT_EQ(fakes.summarized.size(), c.calls);
    // The blank case asks for no summary, so there is no first entry to look at.
    if (c.calls) {
      EXPECT_EQ(fakes.summarized[0], c.jd.trimmed());
    }
    Route::of(m)->pop();
    ASSERT_TRUE(waitUntil([&] { return !modal(); }));
  }
}

TEST_F(LaunchTest, AFailedStartShowsTheNoticeAndKeepsEveryField) {
  fakes.startFails = true;
  LaunchModal* m = open(nullptr);
  m->titleController().setText("  Platform lead  ");
  m->jdController().setText("Kubernetes");
  m->setType(InterviewType::technical);
  m->setStep(2);
  pressStart();
  ASSERT_TRUE(waitUntil([&] { return fakes.notices.size() == 1; }));
  // The notice has a fixed text; the message of the exception, "pipeline creation failed", must
  // not reach the user.
  EXPECT_EQ(fakes.notices[0], "Couldn't start the session | Could not start. Check your connection and try again.");
  // The config gets the trimmed title, while the box keeps its spaces, as checked further down.
  EXPECT_EQ(fakes.started->title, "Platform lead");
  EXPECT_EQ(fakes.started->interviewType, InterviewType::technical);
  EXPECT_FALSE(m->busy());
  EXPECT_FALSE(m->starting());
  EXPECT_EQ(m->step(), 2);
  EXPECT_EQ(m->titleController().text(), "  Platform lead  ");
  EXPECT_EQ(m->jdController().text(), "Kubernetes");
  EXPECT_EQ(m->type(), InterviewType::technical);
  // Another press runs the whole start again.
  pressStart();
  EXPECT_TRUE(waitUntil([&] { return fakes.microphone.calls == 2 && fakes.starts == 2; }));
}

// The backfill and the project save both write the same resume. If either wrote from an old copy,
// it would bring back the other's old value, so both fields are checked.
TEST_F(LaunchTest, TheStoredResumeKeepsBothTheBackfilledSummaryAndTheNewProjects) {
  putResume("ada.pdf", "Engineer without a name line", QStringLiteral("Old projects"));
  fakes.backfilledSummary = QStringLiteral("Name: Ada Lovelace\nEngineer");
  LaunchModal* m = open(database.db);
  m->pickResume(m->resumes()[0]);
  EXPECT_EQ(m->projectsController().text(), "Old projects");  // the box takes the resume's projects
  m->projectsController().setText("New projects");
  pressStart();
  // The store is read as soon as the start is called, so both writes must be finished by then.
  ASSERT_TRUE(waitUntil([&] { return fakes.starts == 1; }));
  const std::vector<CachedResume> stored = storedResumes();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].summary, "Name: Ada Lovelace\nEngineer");
  EXPECT_EQ(stored[0].projects, QStringLiteral("New projects"));
  EXPECT_EQ(fakes.started->resumeSummary, "Name: Ada Lovelace\nEngineer");
  EXPECT_EQ(fakes.started->projects, "New projects");
}

TEST_F(LaunchTest, ChoosingThePhoneCallClearsThePhoneToggles) {
  LaunchModal* m = open(nullptr);
  m->setStep(2);
  m->setPhoneMicrophone(true);
  m->setHeadphones(true);
  // Lets the step rebuild its controls, since the headphones toggle is only there while the phone
  // microphone is on.
  spin(50);
  ASSERT_NE(control("launchHeadphones"), nullptr);
  m->setType(InterviewType::phoneCall);
  // Checked without a spin: both values must be cleared within setType itself.
  EXPECT_FALSE(m->usePhoneMicrophone());
  EXPECT_FALSE(m->remoteMicOnHeadphones());
  spin(50);
  EXPECT_NE(control("launchPhoneCallout"), nullptr);
  EXPECT_EQ(control("launchPhoneMic"), nullptr);
  // Another type shows both toggles off; turning the phone microphone off clears the headphones.
  m->setType(InterviewType::behavioral);
  spin(50);
  EXPECT_EQ(control("launchHeadphones"), nullptr);
  m->setPhoneMicrophone(true);
  m->setHeadphones(true);
  m->setPhoneMicrophone(false);
  EXPECT_FALSE(m->remoteMicOnHeadphones());
}

TEST_F(LaunchTest, SettingsGiveTheDefaultsAndTheChosenLanguageIsStored) {
  AppSettings s;
  s.contextAdditionalPrompt = "  Mention Rust  ";
  s.answerFormat = AnswerFormat::points;
  s.sessionLanguage = "de";
  // Stored before the dialog opens, because the defaults are taken from the settings when it
  // loads.
  database.putSettings(s);
  LaunchModal* m = open(database.db);
  EXPECT_EQ(m->language(), "de");
  EXPECT_EQ(m->config()->answerFormat, AnswerFormat::points);
  m->setLanguage("fr");
  // The language is written in the background, so the database is polled. Until settings can be
  // read, the default AppSettings stands in and the wait goes on.
  EXPECT_TRUE(waitUntil([&] {
    return runTask(readAppSettings(database.db)).value_or(AppSettings{}).sessionLanguage == QStringLiteral("fr");
  }));
  // The title box drops the default title on a click, and keeps any other.
  QLineEdit* title = titleEditor();
  // The click empties the box, yet the start below still sends "New Interview Session": an empty
  // title falls back to the default.
  QTest::mouseClick(title, Qt::LeftButton);
  EXPECT_EQ(m->titleController().text(), "");
  pressStart();
  ASSERT_TRUE(waitUntil([&] { return fakes.starts == 1; }));
  EXPECT_EQ(fakes.started->language, "fr");
  EXPECT_EQ(fakes.started->extraInstructions, "Mention Rust");
  EXPECT_EQ(fakes.started->title, "New Interview Session");
}

// A screen reader reads the dialog's title, its steps as tabs, the fields with what they hold,
// the format pills with the chosen one, and the buttons.
TEST_F(LaunchTest, AssistiveTechnologyReadsTheNewSessionDialog) {
  using testing_support::findAccessible;
  open(database.db);
  const auto tree = testing_support::accessibleTree(&window);
  const std::string all = testing_support::describeAccessible(tree);
  EXPECT_TRUE(findAccessible(tree, QAccessible::Heading, "New session")) << all;
  EXPECT_TRUE(testing_support::hasTab(tree, "Details", true)) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::StaticText, "Session title")) << all;
  bool title = false;
  // The title field is recognised by its role and the value it holds, so this also shows that its
  // text is exposed.
  for (const auto& n : tree) title |= n.role == QAccessible::EditableText && n.value == "New Interview Session";
  EXPECT_TRUE(title) << all;
  const auto* pill = findAccessible(tree, QAccessible::RadioButton, "Default");
  ASSERT_TRUE(pill) << all;
  EXPECT_TRUE(pill->state.checked);
  EXPECT_TRUE(findAccessible(tree, QAccessible::Button, "Start session")) << all;
  EXPECT_TRUE(findAccessible(tree, QAccessible::Button, "Close")) << all;
}

// Each step in both palettes: every text on it, typed text in its fields included, reads
// against what lies under it.
TEST_F(LaunchTest, EachStepReadsInLightAndDark) {
  putResume("ada_lovelace.pdf", "Name: Ada", std::nullopt);
  for (const AppPalette* palette : {&AppPalette::light(), &AppPalette::dark()}) {
    // Set before the dialog opens, so that it is built with this palette.
    AppColors::setActive(*palette);
    // Compares addresses, which works because light() gives a reference to the same palette each
    // time.
    const QString tone = palette == &AppPalette::light() ? "light" : "dark";
    SCOPED_TRACE(tone.toStdString());
    LaunchModal* m = open(database.db);
    QTest::keyClicks(titleEditor(), " typed");
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(step);
      m->setStep(step);
      if (step == 1) m->jdController().setText("Senior Rust engineer for a payments team.");
      // Switching the phone microphone on also brings up the headphones toggle, so its text is
      // checked too.
      if (step == 2) m->setPhoneMicrophone(true);
      spin(300);
      const QImage shot = window.grab().toImage();
      testing_support::keepPicture(shot, QStringLiteral("launch_step%1_%2.png").arg(step).arg(tone));
      // At least three texts must be found, so a blank or half-built step cannot pass.
      EXPECT_GE(testing_support::expectTextsReadable(&window, shot), 3);
    }
    Route::of(m)->pop();
    ASSERT_TRUE(waitUntil([&] { return !modal(); }));
  }
  // The active palette is shared by the whole process, so it is put back for the tests that
  // follow.
  AppColors::setActive(AppPalette::light());
}

}  // namespace
