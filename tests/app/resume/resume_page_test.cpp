/*
 * Drives the resume page through its flow of choosing a resume, tailoring it to a job, reviewing
 * the draft and exporting it, against a real object database in a temporary directory. Backend
 * calls, dialogs and file actions are replaced by fakes that read and record their state in one
 * shared Fakes object. A test changes that object, calls the page's flow, then pumps the event
 * loop with runTask, spin or waitUntil before it looks at the result. Calls that must overlap are
 * held open by Pending gates, which the test answers in the order it needs.
 */
#include "components/resume/resume_page.h"
#include "components/resume/resume_text.h"
#include "components/resume/resume_views.h"
#include "components/ui/premium_text_box.h"
#include "resume_upload.h"
#include "model/schema.h"
#include "model/session_query.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <engine/task.h>

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// The second bullet has no relevance on purpose of use below: OpeningDrafts finds it written back
// as 3, while the first keeps its own 4.
const char* kDraft = R"({"name":"Jane Doe","summary":"Builds things.","experience":[{"role":"SRE","company":"Acme",)"
                     R"("bullets":[{"text":"Paged less","relevance":4},{"text":"On call"}]}]})";

// Answers a native call when the test says so.
struct Pending {
  // The waiting fake polls this every 2 ms, so fail and failure have to be set before the event
  // loop runs again with answered true.
  bool answered = false;
  bool fail = false;
  QString failure;
};

// The services hold a plain pointer to this object and read it at call time, so a change made
// between two calls applies to the next one. It has to outlive the page and each coroutine still
// waiting in a fake.
struct Fakes {
  std::optional<QString> token = QStringLiteral("proxy-token");
  int tailorCalls = 0;
  QString tailorResult = QString::fromUtf8(kDraft);
  // Null lets fakeTailor answer after its first short delay; a gate holds it until the test
  // answers.
  std::shared_ptr<Pending> tailoring;
  std::vector<QString> previewJson;
  // One gate per preview call, in call order, so previews[i] belongs to previewJson[i].
  std::vector<std::shared_ptr<Pending>> previews;
  // Read once when a preview call starts. Clearing it later does not release gates already held;
  // each of those needs its own answer.
  bool holdPreviews = false;
  std::vector<QString> renderJson;
  std::shared_ptr<Pending> render;
  // Empty stands for a save dialog that was cancelled.
  std::optional<QString> savePath;
  bool confirmAnswer = true;
  std::vector<QString> deletedSynced;
};

// Counts the call before its first wait, so a test that expects a refusal can check that the count
// is still 0.
QCoro::Task<native::TailoredResumeResult> fakeTailor(Fakes* f, QString) {
  ++f->tailorCalls;
  co_await engine::delay(1);
  // The local copy keeps this call on the gate it found after the delay, even if the test puts
  // another gate in Fakes while it waits.
  std::shared_ptr<Pending> gate = f->tailoring;
  while (gate && !gate->answered) co_await engine::delay(2);
  if (gate && gate->fail) throw native::CoreException(gate->failure);
  native::TailoredResumeResult r;
  r.draftJson = f->tailorResult;
  co_return r;
}

// Records the request and its gate before waiting. A test can therefore wait for the list to grow
// and know that the call is in flight.
QCoro::Task<native::ResumePreview> fakePreview(Fakes* f, QString json) {
  f->previewJson.push_back(json);
  auto gate = std::make_shared<Pending>();
  gate->answered = !f->holdPreviews;
  f->previews.push_back(gate);
  while (!gate->answered) co_await engine::delay(2);
  if (gate->fail) throw native::CoreException(gate->failure);
  native::ResumePreview p;
  QImage img(61, 79, QImage::Format_RGB32);
  img.fill(Qt::white);
  QByteArray png;
  // The picture is encoded in memory, so the page receives real PNG bytes without a file on disk.
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  p.image = native::Bytes(png);
  p.pageCount = f->previews.size();  // tells the answers apart
  co_return p;
}

// Writes no PDF and ignores the path. The draft text is recorded before the wait, so renderJson
// shows what was sent even while the render is held. Unlike fakeTailor it looks up the gate again
// on each poll, so resetting f->render also lets it go on.
QCoro::Task<native::RenderedResume> fakeRender(Fakes* f, QString json, QString) {
  f->renderJson.push_back(json);
  while (f->render && !f->render->answered) co_await engine::delay(2);
  co_return native::RenderedResume{};
}

QCoro::Task<std::optional<QString>> fakeSavePath(Fakes* f) { co_return f->savePath; }

enum class Pick { refused, cancelled, file };
// Covers the three ways a file choice can end: an exception whose text is meant for the user, no
// value for a cancelled dialog, or a path. The file need not exist, because fakeAdd never receives
// the path.
QCoro::Task<std::optional<QString>> fakePick(Pick pick) {
  co_await engine::delay(1);
  if (pick == Pick::refused) throw ResumeUploadException("Resume library full (20/20). Delete one in Settings first.");
  if (pick == Pick::cancelled) co_return std::nullopt;
  co_return QStringLiteral("/tmp/cv.pdf");
}
// The failure uses the session wording that resume_text::friendly turns into a request to sign in
// again.
QCoro::Task<CachedResume> fakeAdd(bool fail) {
  co_await engine::delay(1);
  if (fail) throw native::CoreException("Invalid or expired session");
  co_return CachedResume::create("cv.pdf", QString("text"), "summary");
}
QCoro::Task<bool> fakeConfirm(Fakes* f) { co_return f->confirmAnswer; }

// Lets a test watch a spawned task whose page is already gone. The flag has to outlive the task,
// and it stays false if the task throws, so a wait on it then times out.
QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool* done) {
  co_await std::move(task);
  *done = true;
}

// Each waiting fake is a free coroutine function that these lambdas merely call. Its frame holds
// its own copy of f and the arguments, so it can go on after the page and the lambdas are
// destroyed. pickResumeFile and addResume are left unset here; a test that uploads has to set
// both.
ResumeServices services(Fakes* f) {
  ResumeServices s;
  s.account.proxyToken = [f] { return f->token; };
  s.tailor = [f](QString, QString, QString job) { return fakeTailor(f, job); };
  s.preview = [f](QString json) { return fakePreview(f, json); };
  s.renderPdf = [f](QString json, QString path) { return fakeRender(f, json, path); };
  s.savePath = [f](QWidget*, QString) { return fakeSavePath(f); };
  s.confirm = [f](QWidget*, QString, QString) { return fakeConfirm(f); };
  s.deleteSyncedResume = [f](CachedResume r) { f->deletedSynced.push_back(r.fileName); };
  s.open = [](QString) {};
  s.reveal = [](QString) {};
  return s;
}

// Overwrites the creation time after create, so a test decides the library order. Without fullText
// the resume is listed but cannot be used for tailoring.
CachedResume resume(QString name, std::optional<QString> fullText, std::optional<QDateTime> created) {
  CachedResume r = CachedResume::create(std::move(name), std::move(fullText), QStringLiteral("summary"));
  r.createdAt = created;
  return r;
}

// Gives each test a fresh database, its own fakes and at most one page at a time in the page
// member.
class ResumePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppColors::setActive(AppPalette::light());
    db = runTask(objectdb::Database::open(dir.path(), objectStoreSchemas()));
  }
  void TearDown() override {
    // The page goes first because it works on the database, which is closed right after.
    page.reset();
    if (db) runTask(db->close());
  }
  ResumeFlow& make(bool withDb = true) {
    // On a second call the new page is built before the old one is destroyed, and flow references
    // from the earlier call then dangle.
    page = std::make_unique<ResumePage>(withDb ? db : nullptr, services(&fakes));
    page->resize(1240, 760);
    page->show();
    return page->flow();
  }
  // Returns once the record is written. A page that is already open takes it up later, so tests
  // wait for library() to change.
  void store(CachedResume r) { runTask(cachedResumes(db).put(r)); }
  objectdb::Id storeTailored(QString jd, QString json = QString::fromUtf8(kDraft)) {
    TailoredResume t{objectdb::kNewId, QStringLiteral("cv.pdf"), jd, json, QDateTime::currentDateTime()};
    return runTask(tailoredResumes(db).put(t));
  }
  // Finds widgets by object name and keeps those that would show if the wizard were shown. Asking
  // relative to the wizard matters, because the wizard is not part of the page's window and plain
  // visibility would not answer the question.
  template <typename W>
  std::vector<W*> find(const char* name) {
    std::vector<W*> out;
    for (W* w : page->wizard()->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(page->wizard())) out.push_back(w);
    return out;
  }

  // Members are destroyed in reverse order, so the directory outlives the database and the fakes
  // outlive the page.
  QTemporaryDir dir;
  ObjectDatabase db;
  Fakes fakes;
  std::unique_ptr<ResumePage> page;
};

}  // namespace

// Checks the text and size rules as plain functions, with no page, database or event loop.
TEST(ResumeRules, TextsAndSizes) {
  struct Friendly {
    std::exception_ptr e;
    const char* shown;
  } friendly[] = {
      {std::make_exception_ptr(native::CoreException("Backend said no")), "Backend said no"},
      {std::make_exception_ptr(native::CoreException("401: Invalid or expired session token")),
       "Your session expired. Please sign in again."},
      {std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
  };
  for (const auto& c : friendly) EXPECT_EQ(resume_text::friendly(c.e).toStdString(), c.shown);

  // The title is the first line of the job text that is neither blank nor a generic heading. Case,
  // surrounding spaces and a closing colon or full stop do not hide a heading. In the fourth row
  // both "Overview:" and "the role" are passed over, so nothing is left and the file name serves.
  struct Title {
    const char* jd;
    const char* title;
  } titles[] = {
      {"Senior Backend Engineer\nAcme", "Senior Backend Engineer"},
      {"\n  About the Job:  \n\nStaff SRE at Northwind", "Staff SRE at Northwind"},
      {"JOB DESCRIPTION.\nOverview\n  Platform Lead ", "Platform Lead"},
      {"Overview:\n\nthe role", "cv.pdf"},
      {"", "cv.pdf"},
  };
  for (const auto& c : titles) {
    TailoredResume t{objectdb::kNewId, "cv.pdf", c.jd, "{}", {}};
    EXPECT_EQ(resume_text::titleOf(t).toStdString(), c.title) << c.jd;
  }

  // The arguments are an error, the page count and the points left out. An error wins over the
  // page count, and the page count over the points; with none of them there is no note. The second
  // value of the pair is true for the page overrun and false for points left out.
  EXPECT_EQ(resume_text::previewNote(std::nullopt, 1, {}), std::nullopt);
  EXPECT_EQ(resume_text::previewNote(std::nullopt, 1, {"a"})->first,
            "1 least relevant point left out to fit one page.");
  EXPECT_FALSE(resume_text::previewNote(std::nullopt, 1, {"a"})->second);
  EXPECT_EQ(resume_text::previewNote(std::nullopt, 1, {"a", "b", "c"})->first,
            "3 least relevant points left out to fit one page.");
  auto two = resume_text::previewNote(std::nullopt, 2, {"a"});
  EXPECT_EQ(two->first, "Runs to 2 pages. Shorten the summary or skills.");
  EXPECT_TRUE(two->second);
  EXPECT_EQ(resume_text::previewNote(QString("Preview failed: x"), 2, {})->first, "Preview failed: x");

  EXPECT_DOUBLE_EQ(previewWidthFor(400), 360);
  EXPECT_DOUBLE_EQ(previewWidthFor(800), 560);
  // The width is fractional here, hence the tolerance; it lies between the 360 and 560 expected
  // for the narrower and wider cases above.
  EXPECT_NEAR(previewWidthFor(600), 437.3, 0.1);

  // An existing extension is kept in any case, and a blank name becomes Resume.pdf. In the third
  // case the slashes go, giving "....etccv", and the run of dots becomes one: ".etccv.pdf".
  EXPECT_EQ(resume_text::pdfFileName("Jane_Doe_Resume.PDF"), "Jane_Doe_Resume.PDF");
  EXPECT_EQ(resume_text::pdfFileName("  "), "Resume.pdf");
  EXPECT_EQ(resume_text::pdfFileName("../../etc/cv"), ".etccv.pdf");
  auto draft = ResumeDraft::fromJsonText(R"({"name":" Jane  Doe/../x "})");
  // The name is trimmed, the slashes go, ".." shrinks to one dot and each of the two inner spaces
  // becomes an underscore, giving Jane__Doe.x before the suffix.
  EXPECT_EQ(resume_text::suggestedFileName(*draft), "Jane__Doe.x_Resume");
  EXPECT_EQ(resume_text::dateText(QDateTime(QDate(2026, 3, 7), QTime(23, 0))), "Mar 7");
}

TEST_F(ResumePageTest, StepsReachableByWhatIsChosen) {
  store(resume("old.pdf", std::nullopt, QDateTime::currentDateTime()));
  ResumeFlow& p = make();
  ASSERT_TRUE(waitUntil([&] { return p.library().size() == 1; }));
  EXPECT_EQ(p.step(), ResumeFlow::Step::resume);
  EXPECT_FALSE(p.canReach(ResumeFlow::Step::job));
  EXPECT_FALSE(find<BarButton>("forward").front()->isEnabled());
  // A resume without full text cannot be chosen: its tap does nothing.
  QTest::mouseClick(find<ResumeCard>("resumeCard").front(), Qt::LeftButton, {}, QPoint(100, 60));
  EXPECT_FALSE(p.selected());

  // Dated a day ahead so that it sorts before old.pdf. It is stored while the page is open, which
  // also shows that the library follows the database.
  store(resume("new.pdf", QString("Jane Doe, engineer"), QDateTime::currentDateTime().addDays(1)));
  ASSERT_TRUE(waitUntil([&] { return p.library().size() == 2; }));
  EXPECT_EQ(p.library().front().fileName, "new.pdf");
  p.toggleSelection(p.library().front());
  EXPECT_TRUE(p.canReach(ResumeFlow::Step::job));
  EXPECT_TRUE(find<BarButton>("forward").front()->isEnabled());
  // A chosen resume opens the job step, but the review step needs a draft.
  EXPECT_FALSE(p.canReach(ResumeFlow::Step::review));
  p.go(ResumeFlow::Step::review);  // not reachable: nothing happens
  EXPECT_EQ(p.step(), ResumeFlow::Step::resume);
  // Toggling the resume that is already chosen clears the choice; the dots checked below depend on
  // nothing being chosen.
  p.toggleSelection(p.library().front());
  EXPECT_FALSE(p.selected());

  ASSERT_TRUE(p.open(QString::fromUtf8(kDraft), std::nullopt));
  EXPECT_EQ(p.step(), ResumeFlow::Step::review);
  // Every dot but the current one is tappable once a draft is open (Job needs a chosen resume).
  EXPECT_TRUE(find<StepDot>("dot1").front()->isEnabled());
  // Dot 2 is off because the choice was cleared above, and dot 3 because it is the current step.
  EXPECT_FALSE(find<StepDot>("dot2").front()->isEnabled());
  EXPECT_FALSE(find<StepDot>("dot3").front()->isEnabled());
  EXPECT_TRUE(find<StepDot>("dot4").front()->isEnabled());
  EXPECT_TRUE(find<StepDot>("dot1").front()->done());
}

// Stored in mixed order, so the listing cannot pass by keeping insertion order: dated resumes come
// newest first and undated ones after them.
TEST_F(ResumePageTest, LibraryOrderAndDeletes) {
  store(resume("undated-a.pdf", QString("t"), std::nullopt));
  store(resume("dated-old.pdf", QString("t"), QDateTime(QDate(2025, 1, 1), QTime(9, 0))));
  store(resume("undated-b.pdf", QString("t"), std::nullopt));
  store(resume("dated-new.pdf", QString("t"), QDateTime(QDate(2026, 1, 1), QTime(9, 0))));
  ResumeFlow& p = make();
  ASSERT_TRUE(waitUntil([&] { return p.library().size() == 4; }));
  std::vector<std::string> names;
  for (const auto& r : p.library()) names.push_back(r.fileName.toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"dated-new.pdf", "dated-old.pdf", "undated-a.pdf", "undated-b.pdf"}));

  // A copy, because deleting changes the list that front() refers into.
  CachedResume chosen = p.library().front();
  p.toggleSelection(chosen);
  fakes.confirmAnswer = false;
  runTask(p.deleteResume(chosen));
  // A declined confirmation leaves the choice as it was.
  EXPECT_TRUE(p.selected());
  fakes.confirmAnswer = true;
  runTask(p.deleteResume(chosen));
  EXPECT_FALSE(p.selected());
  // The synced copy is deleted once, for the confirmed call and not for the declined one.
  EXPECT_EQ(fakes.deletedSynced, std::vector<QString>{"dated-new.pdf"});
  ASSERT_TRUE(waitUntil([&] { return p.library().size() == 3; }));

  // Deleting the tailored resume whose draft is open keeps the draft; saves update nothing after.
  objectdb::Id id = storeTailored("Role");
  ASSERT_TRUE(waitUntil([&] { return p.recentlyTailored().size() == 1; }));
  // Passing the id ties the open draft to its stored record; deleting that record then has to
  // clear tailoredId.
  ASSERT_TRUE(p.open(p.recentlyTailored().front().resumeJson, id));
  runTask(p.deleteTailored(p.recentlyTailored().front()));
  EXPECT_TRUE(p.draft());
  EXPECT_FALSE(p.tailoredId());

  // Only the five newest tailored resumes are listed.
  for (int i = 0; i < 7; ++i) storeTailored(QString("Role %1").arg(i));
  // The earlier tailored resume was deleted, so seven exist and the list stops at five.
  ASSERT_TRUE(waitUntil([&] { return p.recentlyTailored().size() == 5; }));
}

TEST_F(ResumePageTest, UploadOutcomes) {
  struct Case {
    Pick pick;
    bool addFails;
    bool selected;
    const char* error;
  } cases[] = {
      {Pick::refused, false, false, "Resume library full (20/20). Delete one in Settings first."},
      {Pick::cancelled, false, false, nullptr},
      {Pick::file, true, false, "Your session expired. Please sign in again."},
      {Pick::file, false, true, nullptr},
  };
  for (const Case& c : cases) {
    ResumeServices s = services(&fakes);
    s.pickResumeFile = [c](ObjectDatabase, QWidget*) { return fakePick(c.pick); };
    s.addResume = [c](ObjectDatabase, QString) { return fakeAdd(c.addFails); };
    // Built directly instead of through make(), because the services need the two upload calls of
    // this case.
    page = std::make_unique<ResumePage>(db, s);
    runTask(page->flow().upload());
    // The busy flag has to drop on each way out, also when a fake throws.
    EXPECT_FALSE(page->flow().uploading());
    EXPECT_EQ(page->flow().selected().has_value(), c.selected);
    // A null error means that none may be set: a cancelled choice is silent, just like a
    // successful upload.
    if (c.error) {
      EXPECT_EQ(page->flow().error(), QString(c.error));
    } else
      EXPECT_FALSE(page->flow().error());
  }
}

TEST_F(ResumePageTest, OpeningDrafts) {
  ResumeFlow& p = make();
  // No record 7 is stored. The page merely remembers the id, so the failed open below can be seen
  // to leave it alone.
  ASSERT_TRUE(p.open(QString::fromUtf8(kDraft), 7));
  EXPECT_EQ(p.fileName().text(), "Jane_Doe_Resume");
  EXPECT_EQ(p.section(), ResumeFlow::Section::experience);
  ASSERT_TRUE(waitUntil([&] { return !p.previewBusy() && p.previewPng(); }));
  EXPECT_EQ(fakes.previewJson.size(), 1u);
  ResumeDraft* before = p.draft();
  // This JSON is refused as a draft. The draft object, compared by address, and its id stay, and
  // an error is set.
  EXPECT_FALSE(p.open(QStringLiteral("{\"skills\":\"Go\"}"), 8));
  EXPECT_EQ(p.draft(), before);
  EXPECT_EQ(p.tailoredId(), 7);
  EXPECT_TRUE(p.error());
  // A job with two bullets offers removing one; then the last one stays without the button.
  DraftJob& job = *p.draft()->experience[0];
  // The job reference stays valid because the draft is kept. The bullet leaves the list at once,
  // while its removal from the screen needs the event loop.
  p.removeBullet(job, job.bullets[0].get());
  EXPECT_EQ(job.bullets.size(), 1u);
  spin(20);  // the old editors and the removed bullet go
  EXPECT_TRUE(p.draft()->toJson().contains("\"bullets\":[{\"text\":\"On call\",\"relevance\":3}]"));
}

TEST_F(ResumePageTest, TailoringGuardsAndSuccess) {
  store(resume("cv.pdf", QString("Jane Doe, engineer"), QDateTime::currentDateTime()));
  store(resume("old.pdf", std::nullopt, QDateTime::currentDateTime().addDays(-1)));
  ResumeFlow& p = make();
  ASSERT_TRUE(waitUntil([&] { return p.library().size() == 2; }));
  // Each row breaks one condition for tailoring: no token, no resume, a resume without full text,
  // or a job text of nothing but white space.
  struct Guard {
    bool token, chooseUsable, chooseUnusable;
    const char* job;
  } guards[] = {
      {false, true, false, "Backend role"},
      {true, false, false, "Backend role"},
      {true, false, true, "Backend role"},
      {true, true, false, "  \n "},
  };
  for (const auto& g : guards) {
    fakes.token = g.token ? std::optional<QString>("t") : std::nullopt;
    // The rows share one page, so the choice of the previous row is toggled off first.
    if (p.selected()) p.toggleSelection(*p.selected());
    if (g.chooseUsable) p.toggleSelection(p.library()[0]);
    if (g.chooseUnusable) {
      CachedResume r = p.library()[1];
      p.toggleSelection(r);  // selection is possible in code; tailoring still refuses
    }
    p.jobDescription().setText(g.job);
    runTask(p.generate());
    // The count runs over all rows, so 0 means that no guard so far has let a call through.
    EXPECT_EQ(fakes.tailorCalls, 0);
  }
  fakes.token = "t";
  if (p.selected()) p.toggleSelection(*p.selected());
  p.toggleSelection(p.library()[0]);
  p.go(ResumeFlow::Step::job);
  p.jobDescription().setText("  Staff SRE\nNorthwind  ");
  runTask(p.generate());
  EXPECT_EQ(fakes.tailorCalls, 1);
  EXPECT_EQ(p.step(), ResumeFlow::Step::review);
  ASSERT_TRUE(waitUntil([&] { return p.recentlyTailored().size() == 1; }));
  // The job text is stored without its outer white space but with its inner line break.
  EXPECT_EQ(p.recentlyTailored()[0].jdText, "Staff SRE\nNorthwind");
  // The open draft is tied to the new record, so later saves can update it.
  EXPECT_EQ(p.tailoredId(), p.recentlyTailored()[0].isarId);
  EXPECT_EQ(resume_text::titleOf(p.recentlyTailored()[0]), "Staff SRE");
}

TEST_F(ResumePageTest, APageClosedWhileTailoringKeepsTheResultAndTouchesNothing) {
  store(resume("cv.pdf", QString("Jane Doe, engineer"), QDateTime::currentDateTime()));
  struct Case {
    const char* name;
    bool fails;
    std::size_t stored;
  } cases[] = {{"tailored", false, 1}, {"refused", true, 0}};
  // Asks the database directly, because no page is left to list the results.
  auto tailored = [&] { return runTask(TailoredResumeQuery(tailoredResumes(db)).findAll()).size(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResumeFlow& p = make();
    ASSERT_TRUE(waitUntil([&] { return p.library().size() == 1; }));
    p.toggleSelection(p.library()[0]);
    p.go(ResumeFlow::Step::job);
    p.jobDescription().setText("Staff SRE");
    fakes.tailoring = std::make_shared<Pending>();
    fakes.tailoring->fail = c.fails;
    fakes.tailoring->failure = "Invalid or expired session";
    // Both cases share one database. The second starts with the record the first one stored, so
    // growth is compared and not the total.
    const std::size_t before = tailored();
    bool finished = false;
    engine::spawn(flagWhenDone(p.generate(), &finished));
    ASSERT_TRUE(p.generating());
    // Destroys the page while the backend call is held, which leaves p dangling. From here on just
    // the database, the fakes and the local flag may be used.
    page.reset();

    fakes.tailoring->answered = true;
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(tailored(), before + c.stored);
  }
}

TEST_F(ResumePageTest, PreviewDebounceAndOverlap) {
  ResumeFlow& p = make();
  ASSERT_TRUE(p.open(QString::fromUtf8(kDraft), std::nullopt));
  ASSERT_TRUE(waitUntil([&] { return !p.previewBusy(); }));
  // Opening the draft has already asked for a preview, so the later counts are relative to this
  // one.
  const size_t first = fakes.previewJson.size();
  for (int i = 0; i < 3; ++i) {
    p.draft()->summary.controller()->setText(QString("edit %1").arg(i));
    p.onEdited();
    // Shorter than the debounce delay, so each edit starts the wait again and 600 ms pass without
    // a request.
    spin(200);
  }
  EXPECT_EQ(fakes.previewJson.size(), first);
  ASSERT_TRUE(waitUntil([&] { return fakes.previewJson.size() == first + 1; }, 2000));
  // The three edits end in one request, and it carries the last text.
  EXPECT_TRUE(fakes.previewJson.back().contains("edit 2"));
  ASSERT_TRUE(waitUntil([&] { return !p.previewBusy(); }));

  // Two overlapping requests, the first answering last: the second answer stays.
  fakes.holdPreviews = true;
  engine::spawn(p.renderPreview());
  engine::spawn(p.renderPreview());
  // The debounced request made one more than first, and the two spawned calls skip the debounce,
  // which makes first + 3.
  ASSERT_TRUE(waitUntil([&] { return fakes.previews.size() == first + 3; }));
  const int secondPages = int(fakes.previews.size());
  fakes.previews.back()->answered = true;
  // The page is no longer busy once the newest request is answered, although the older one is
  // still held.
  ASSERT_TRUE(waitUntil([&] { return !p.previewBusy(); }));
  EXPECT_EQ(p.pageCount(), secondPages);
  fakes.previews[fakes.previews.size() - 2]->answered = true;
  // Long enough for the 2 ms poll to deliver the older answer, so the checks below see its effect
  // if it had one.
  spin(30);
  EXPECT_EQ(p.pageCount(), secondPages);
  EXPECT_FALSE(p.previewBusy());

  // A failure keeps the last picture and says why.
  engine::spawn(p.renderPreview());
  // holdPreviews is still true, so this request waits too and can be turned into a failure before
  // it is answered.
  ASSERT_TRUE(waitUntil([&] { return fakes.previews.size() == size_t(secondPages) + 1; }));
  fakes.previews.back()->fail = true;
  fakes.previews.back()->failure = "Invalid or expired session";
  fakes.previews.back()->answered = true;
  ASSERT_TRUE(waitUntil([&] { return !p.previewBusy(); }));
  EXPECT_EQ(p.previewError(), "Preview failed: Your session expired. Please sign in again.");
  EXPECT_TRUE(p.previewPng());
}

TEST_F(ResumePageTest, SaveUpdatesOnlyItsOwnRecord) {
  objectdb::Id first = storeTailored("First job");
  // Differs from the first draft in the name, so a save that hit the wrong record would show.
  QString other = QString::fromUtf8(kDraft).replace("Jane Doe", "John Roe");
  objectdb::Id second = storeTailored("Second job", other);
  ResumeFlow& p = make();
  ASSERT_TRUE(p.open(QString::fromUtf8(kDraft), first));
  p.draft()->summary.controller()->setText("Edited for the first job");
  p.go(ResumeFlow::Step::exportStep);

  // Cancelling the dialog writes nothing.
  fakes.savePath.reset();
  runTask(p.save());
  EXPECT_TRUE(fakes.renderJson.empty());
  EXPECT_FALSE(p.saving());

  // Another draft opens while the first renders: only the first record changes, and the saved
  // box is not shown for the draft now open.
  fakes.savePath = dir.filePath("Jane_Doe_Resume.pdf");
  fakes.render = std::make_shared<Pending>();
  engine::spawn(p.save());
  // The render has the first draft's text by now and is waiting at its gate, so the next line
  // changes the open draft in the middle of the save.
  ASSERT_TRUE(waitUntil([&] { return fakes.renderJson.size() == 1; }));
  ASSERT_TRUE(p.open(other, second));
  fakes.render->answered = true;
  ASSERT_TRUE(waitUntil([&] { return !p.saving(); }));
  EXPECT_FALSE(p.savedPath());
  auto stored1 = runTask(tailoredResumes(db).get(first));
  auto stored2 = runTask(tailoredResumes(db).get(second));
  EXPECT_TRUE(stored1->resumeJson.contains("Edited for the first job"));
  // The second record keeps its text exactly, although its draft was the open one when the save
  // ended.
  EXPECT_EQ(stored2->resumeJson, other);

  // A save of the open draft shows where it went; an edit takes the box away.
  fakes.render.reset();
  // Opening the second draft moved the flow to the review step, so the export step is entered
  // again.
  p.go(ResumeFlow::Step::exportStep);
  runTask(p.save());
  EXPECT_EQ(p.savedPath(), fakes.savePath);
  spin(20);
  EXPECT_EQ(find<QWidget>("saved").size(), 1u);
  p.onEdited();
  EXPECT_FALSE(p.savedPath());
}

TEST_F(ResumePageTest, CoverKeepsInputAwayAndLooksRight) {
  store(resume("cv.pdf", QString("Jane Doe"), QDateTime::currentDateTime()));
  QWidget host;
  host.resize(1240, 760);
  // A child of host and not the fixture's page. It is destroyed at the end of the test, before
  // TearDown closes the database.
  auto* p = new ResumePage(db, services(&fakes), &host);
  ResumeFlow& flow = p->flow();
  p->resize(host.size());
  host.show();
  ASSERT_TRUE(waitUntil([&] { return flow.library().size() == 1; }));
  // The cover shows a blurred picture of the wizard, which is not there at once and has to be
  // waited for.
  ASSERT_TRUE(waitUntil([&] { return !p->blurredWizard().isNull(); }));
  // The wizard is not part of the window: clicks and keys on the page reach none of it.
  EXPECT_NE(p->wizard()->window(), host.window());
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(200, 120));
  // Six tabs and a Return would reach and press a control if the wizard took part in the focus
  // chain.
  for (int i = 0; i < 6; ++i) QTest::keyClick(&host, Qt::Key_Tab);
  QTest::keyClick(&host, Qt::Key_Return);
  EXPECT_FALSE(flow.selected());
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(!focused || !p->wizard()->isAncestorOf(focused));

  // Pictures of the cover and of each step, light and dark.
  QDir out(testing_support::artifactsDir() + "/resume");
  out.mkpath(".");
  // The tone is told by address below, which works because each palette function returns a
  // reference to one object.
  for (const AppPalette* pal : {&AppPalette::light(), &AppPalette::dark()}) {
    AppColors::setActive(*pal);
    const QString tone = pal == &AppPalette::light() ? "light" : "dark";
    flow.go(ResumeFlow::Step::resume);
    spin(200);
    p->grab().save(out.filePath("cover_" + tone + ".png"));
    p->wizard()->grab().save(out.filePath("step1_" + tone + ".png"));
    // The job step needs a chosen resume. In the second round the choice from the first is still
    // there, and toggling would clear it.
    if (!flow.selected()) flow.toggleSelection(flow.library().front());
    flow.go(ResumeFlow::Step::job);
    flow.jobDescription().setText("Staff SRE\nNorthwind\nKeep the payment systems up.");
    spin(50);
    p->wizard()->grab().save(out.filePath("step2_" + tone + ".png"));
    flow.open(QString::fromUtf8(kDraft), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !flow.previewBusy(); }));
    spin(50);
    p->wizard()->grab().save(out.filePath("step3_" + tone + ".png"));
    flow.go(ResumeFlow::Step::exportStep);
    spin(50);
    p->wizard()->grab().save(out.filePath("step4_" + tone + ".png"));
    // Dark pages carry a 7 % white tint, light ones 55 %: the cover's corner shows it.
    QImage cover = p->grab().toImage();
    QColor corner = cover.pixelColor(4, cover.height() - 4);
    if (tone == "light") {
      EXPECT_GT(corner.lightness(), 200);
    } else
      EXPECT_LT(corner.lightness(), 90);
  }
  // The active palette is global, so it is put back for whatever runs next.
  AppColors::setActive(AppPalette::light());
}
