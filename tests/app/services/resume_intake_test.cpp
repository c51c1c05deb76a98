// Adding a resume to the library, with the file dialog and the cloud upload stood in for and the
// summaries and text extraction answered by the scripted fake core.
#include "app_dirs.h"
#include "core/llm_service.h"
#include "object_store.h"
#include "native/core_lib.h"
#include "resume_upload.h"

#include "fake/fake_core_client.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

using testing_support::runTask;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// Drives picking, adding and renaming resumes against an object store opened afresh for each test,
// with directories redirected to a temporary one. The fixture swaps the file dialog and the cloud
// sync for lambdas that record what they were given, and supplies the sign-in token from a member
// the tests can change. Core replies are queued by operation code before the call under test,
// since the call uses them up as it runs. A test then compares the returned value with what the
// store, the recorded calls and the log hold.
constexpr int kExtractDocumentText = 29, kSummarizeDocument = 44, kSummarizeText = 45;
const QString kFull = QStringLiteral("Resume library full (20/20). Delete one in Settings first.");

FakeCore::Step gives(const std::string& s, int delayMs = 0) { return FakeCore::frame(FakeCore::success(s), delayMs); }
FakeCore::Step fails(const std::string& m) { return FakeCore::frame(FakeCore::failure(m)); }

// A function-local list because the Qt message handler is a plain function pointer and cannot
// capture the fixture.
QStringList& logLines() {
  static QStringList lines;
  return lines;
}
void captureLog(QtMsgType, const QMessageLogContext&, const QString& msg) { logLines() << msg; }

class ResumeIntake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The core belongs to the process, so another suite may have started it already; init runs
    // only when none has.
    if (!native::CoreLib::instance().isInitialised()) runTask(native::CoreLib::instance().init());
  }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The redirect comes before the store is opened, so that this test's store is opened with the
    // temporary paths in force.
    setAppDirsOverrides({dir.filePath("data"), dir.filePath("docs"), {}});
    runTask(resetObjectStoreForTesting());
    db = runTask(openObjectStoreForUser(std::nullopt));
    FakeCore::get().reset();
    // The lambda reads the member on each call, so a test can sign out halfway with token.reset()
    // and sign in again by assigning it.
    answers::setProxyTokenSource([this] { return token; });
    setResumeFileDialogForTesting([this](ResumeFileDialogRequest r) -> QCoro::Task<std::optional<QString>> {
      requests.push_back(r);
      std::optional<QString> chosen = answer;  // a copy: co_return of a member would move it away
      co_return chosen;
    });
    setResumeCloudSyncForTesting(
        [this](CachedResume r, std::optional<QString> path) -> QCoro::Task<std::optional<QString>> {
          // Recorded before the key is built, so the size is already 1 for the first upload and
          // the keys start at "resumes/key-1".
          synced.push_back({r, path});
          co_return QStringLiteral("resumes/key-%1").arg(synced.size());
        });
    logLines().clear();
    // The earlier handler is kept so that TearDown can put it back; otherwise later tests would go
    // on logging into this list.
    previous = qInstallMessageHandler(captureLog);
  }
  void TearDown() override {
    qInstallMessageHandler(previous);
    // These hooks and the token source hold the fixture's this, so they are taken out before the
    // fixture is destroyed.
    setResumeFileDialogForTesting({});
    setResumeCloudSyncForTesting({});
    answers::setProxyTokenSource({});
    // The test's own handle is let go before the store behind it is reset.
    db.reset();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }

  // Adds n entries to those already there; it does not fill up to n. Names repeat between calls,
  // but entries count separately: fillLibrary(19) and then fillLibrary(1) store cv0.pdf twice and
  // give 20.
  void fillLibrary(int n) {
    for (int i = 0; i < n; ++i) {
      CachedResume r = CachedResume::create(QStringLiteral("cv%1.pdf").arg(i), std::nullopt, "s");
      runTask(cachedResumes(db).put(r));
    }
  }
  // Stores a fresh AppSettings, so every other setting goes back to its default as well.
  void syncResumes(bool on) {
    AppSettings settings;
    settings.syncResumes = on;
    runTask(appSettings(db).put(settings));
  }
  std::vector<CachedResume> library() { return runTask(cachedResumes(db).getAll()); }
  // The size is set by resizing, with no content written, and it is part of the name, so two sizes
  // in one test give two files.
  QString fileOfSize(qint64 size) {
    const QString path = dir.filePath(QStringLiteral("cv-%1.pdf").arg(size));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
    return path;
  }
  // Returns the message of the expected exceptions, or an empty string when nothing was thrown, so
  // comparing with a message also fails on a missing refusal. The "summary: " prefix tells the two
  // exception types apart; other exceptions pass through.
  static QString refusal(std::function<void()> f) {
    try {
      f();
    } catch (const ResumeUploadException& e) {
      return e.message();
    } catch (const answers::SummarizeException& e) {
      return "summary: " + e.message();
    }
    return {};
  }

  // Declared before db because members are destroyed in reverse order: the handle goes before the
  // directory is removed.
  QTemporaryDir dir;
  ObjectDatabase db;
  // No value means signed out.
  std::optional<QString> token = QStringLiteral("tok");
  // What the replaced dialog returns; no value stands for a cancelled dialog.
  std::optional<QString> answer;
  std::vector<ResumeFileDialogRequest> requests;
  std::vector<std::pair<CachedResume, std::optional<QString>>> synced;
  QtMessageHandler previous = nullptr;
};

TEST_F(ResumeIntake, PickOpensTheDialogOnlyBelowTwentyAndChecksTheSizeInclusively) {
  fillLibrary(19);
  answer = fileOfSize(kResumeFileLimitBytes);
  EXPECT_EQ(runTask(pickResumeFile(db)), answer) << "5,242,880 bytes are accepted";
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].extensions, (QStringList{"txt", "md", "docx", "pdf"}));

  // One byte over the limit is refused, which together with the case above pins the comparison as
  // inclusive.
  answer = fileOfSize(kResumeFileLimitBytes + 1);
  EXPECT_EQ(refusal([&] { runTask(pickResumeFile(db)); }), "File too large. Max 5 MB.");
  answer.reset();
  EXPECT_EQ(runTask(pickResumeFile(db)), std::nullopt) << "cancelled";

  fillLibrary(1);
  // The three picks above each recorded a request, so the list must be emptied before it can show
  // that no dialog opened.
  requests.clear();
  EXPECT_EQ(refusal([&] { runTask(pickResumeFile(db)); }), kFull);
  EXPECT_TRUE(requests.empty()) << "a full library opens no dialog";
}

TEST_F(ResumeIntake, TheDesktopDialogAnswersWhileTheLoopRuns) {
  // Clearing the hook brings back the real dialog for this test.
  setResumeFileDialogForTesting({});
  const QString path = fileOfSize(1000);
  // The outer optional tells whether the pick has finished, the inner one what it gave, so a
  // cancelled pick is still seen as an answer. The arguments are parameters, not captures, because
  // a coroutine keeps its parameters in its own frame.
  const auto pick = [](ObjectDatabase db, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
    auto picking = pickResumeFile(db);
    *out = co_await std::move(picking);
  };
  // The pick does not hand out its dialog, so it is looked up among the top-level widgets; the
  // visibility check skips one that is closed but not yet deleted.
  const auto openDialog = []() -> QFileDialog* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  };
  for (const bool choose : {true, false}) {
    std::optional<std::optional<QString>> result;
    auto picking = pick(db, &result);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
    spin(50);
    EXPECT_FALSE(result.has_value()) << "the pick waits on the open dialog";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Resume (*.txt *.md *.docx *.pdf)"});
    if (choose) {
      // What a user does: types the path into the dialog's name field and accepts.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText(path);
      QMetaObject::invokeMethod(dialog, "accept");
    } else {
      dialog->reject();
    }
    // The coroutine writes through a pointer to result, so it has to finish before the loop round
    // ends and result goes out of scope.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, choose ? std::optional<QString>(path) : std::nullopt);
  }
}

TEST_F(ResumeIntake, AddStoresSummaryTextAndTheCloudKeyWhenSyncIsOn) {
  syncResumes(true);
  FakeCore::get().push(kSummarizeDocument, {gives("  Name: Ana Ruiz\nBackend engineer.  ")});
  FakeCore::get().push(kExtractDocumentText, {fails("The document cannot be read.")});
  // The name has to be split at backslashes whatever platform the test runs on. The file need not
  // exist, as the fake core answers for it.
  const QString windowsPath = QStringLiteral("C:\\Users\\ana\\Resume 2026.pdf");
  const CachedResume added = runTask(addResume(db, windowsPath));
  EXPECT_EQ(added.fileName, "Resume 2026.pdf");
  // The blanks around the scripted reply are trimmed; the line break inside stays.
  EXPECT_EQ(added.summary, "Name: Ana Ruiz\nBackend engineer.");
  EXPECT_EQ(added.fullText, std::nullopt) << "a text that cannot be extracted is left out";
  // 36 characters is the length of a UUID written with hyphens and without braces.
  EXPECT_EQ(added.id->size(), 36);
  EXPECT_TRUE(added.createdAt.has_value());
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].second, windowsPath) << "the file is uploaded with the entry";
  EXPECT_EQ(added.cloudKey, "resumes/key-1");
  ASSERT_EQ(library().size(), 1u);
  EXPECT_EQ(library()[0], added) << "stored with its key";

  syncResumes(false);
  FakeCore::get().push(kSummarizeDocument, {gives("Summary two")});
  FakeCore::get().push(kExtractDocumentText, {gives("Full text two")});
  const CachedResume second = runTask(addResume(db, "/home/ana/cv.md"));
  EXPECT_EQ(second.fileName, "cv.md");
  EXPECT_EQ(second.fullText, "Full text two");
  EXPECT_EQ(second.cloudKey, std::nullopt);
  EXPECT_EQ(synced.size(), 1u) << "no upload while resume sync is off";
  EXPECT_EQ(library().size(), 2u);
}

TEST_F(ResumeIntake, AddFailsWithoutASummaryAndTwoRacingAddsStopAtTwenty) {
  token.reset();
  EXPECT_EQ(refusal([&] { runTask(addResume(db, "/tmp/cv.pdf")); }), "summary: Not signed in. Please sign in again.");
  // The missing token is noticed before the core is asked.
  EXPECT_EQ(FakeCore::get().calls(kSummarizeDocument), 0);
  EXPECT_TRUE(library().empty());

  token = QStringLiteral("tok");
  FakeCore::get().push(kSummarizeDocument, {fails("Invalid or expired session")});
  // The core's own wording is replaced by a message meant for the user.
  EXPECT_EQ(refusal([&] { runTask(addResume(db, "/tmp/cv.pdf")); }),
            "summary: Your session expired. Please sign in again.");
  EXPECT_TRUE(library().empty());

  // Two picks passed at 19; both summaries come back; only one entry may land.
  fillLibrary(19);
  // With replies after 80 and 120 ms both adds are under way while the library still holds 19, so
  // a limit checked only at the start would let both in and end at 21.
  FakeCore::get().push(kSummarizeDocument, {gives("First", 80)});
  FakeCore::get().push(kSummarizeDocument, {gives("Second", 120)});
  FakeCore::get().setDefault(kExtractDocumentText, {gives("text")});
  int added = 0;
  QStringList refused;
  // Captures nothing, as the closure object is not part of the coroutine's frame. The two pointers
  // lead to locals of the test, which the wait below keeps alive until both adds have ended.
  auto add = [](ObjectDatabase db, QString path, int* added, QStringList* refused) -> QCoro::Task<void> {
    try {
      auto adding = addResume(db, path);
      co_await std::move(adding);
      ++*added;
    } catch (const ResumeUploadException& e) {
      *refused << e.message();
    }
  };
  auto first = add(db, "/tmp/a.pdf", &added, &refused);
  auto second = add(db, "/tmp/b.pdf", &added, &refused);
  // Counts successes and refusals together, so it ends whichever add wins the last place.
  ASSERT_TRUE(waitUntil([&] { return added + refused.size() == 2; }));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(refused, QStringList{kFull});
  EXPECT_EQ(library().size(), 20u);
}

TEST_F(ResumeIntake, NameLineIsTheWordNameAColonAndSomethingAfterIt) {
  const struct {
    const char* text;
    bool nameLine;
  } cases[] = {
      {"  name :  Ana Ruiz", true}, {"Summary\nNAME:\tAna", true}, {"\tName:Ana", true},  {"Name:", false},
      {"Name:   \nAna", false},     {"Full name: Ana", false},     {"Names: Ana", false}, {"", false},
  };
  // In "Name:   \nAna" only blanks follow the colon on its line, and the next line does not count.
  // "Full name:" and "Names:" fail because the line must begin with exactly that word, in upper or
  // lower case.
  for (const auto& c : cases) EXPECT_EQ(hasNameLine(QString::fromUtf8(c.text)), c.nameLine) << c.text;
}

TEST_F(ResumeIntake, CandidateNameIsBackfilledOnlyWhenTheNewSummaryHasIt) {
  syncResumes(true);
  CachedResume resume =
      CachedResume::create("cv.pdf", QStringLiteral("Ana Ruiz, backend engineer"), "Backend engineer.");
  runTask(cachedResumes(db).put(resume));

  // Already named, or nothing to summarise again: unchanged, no call.
  CachedResume named = resume;
  named.summary = "Name: Ana\nBackend engineer.";
  EXPECT_EQ(runTask(withCandidateName(db, named)), named.summary);
  CachedResume noText = resume;
  // The new summary is made from the full text, so without it there is nothing to send.
  noText.fullText.reset();
  EXPECT_EQ(runTask(withCandidateName(db, noText)), resume.summary);
  EXPECT_EQ(FakeCore::get().calls(kSummarizeText), 0);

  // A new summary without a name line: the old one, nothing stored.
  FakeCore::get().push(kSummarizeText, {gives("Backend engineer, eight years.")});
  EXPECT_EQ(runTask(withCandidateName(db, resume)), resume.summary);
  EXPECT_EQ(library()[0].summary, resume.summary);

  // Failures keep the old summary and are logged.
  token.reset();
  // Fails for want of a token, the next case by the core's reply; both go through the same log
  // prefix, hence the two lines counted below.
  EXPECT_EQ(runTask(withCandidateName(db, resume)), resume.summary);
  token = QStringLiteral("tok");
  FakeCore::get().push(kSummarizeText, {fails("quota")});
  EXPECT_EQ(runTask(withCandidateName(db, resume)), resume.summary);
  EXPECT_EQ(logLines().filter("Resume name backfill failed: ").size(), 2);
  EXPECT_TRUE(logLines().contains("Resume name backfill failed: Not signed in. Please sign in again."))
      << logLines().join('\n').toStdString();
  EXPECT_TRUE(synced.empty());

  // A named summary is stored and uploaded; the 1500-character cut keeps a pair whole.
  const QString fresh = "Name: Ana Ruiz\n" + QString(1484, 'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
  // The name line with its break is 15 units, and 15 + 1484 = 1499, so the emoji's two halves sit
  // at 1499 and 1500, on either side of the cut.
  ASSERT_TRUE(fresh[1499].isHighSurrogate());
  FakeCore::get().push(kSummarizeText, {gives(fresh.toStdString())});
  const QString result = runTask(withCandidateName(db, resume));
  // A plain cut at 1500 would keep the first half alone; the whole pair is dropped instead,
  // leaving 1499 units.
  EXPECT_EQ(result, fresh.left(1499));
  EXPECT_EQ(library()[0].summary, result);
  // The upload is waited for because it may come after the result has been returned.
  ASSERT_TRUE(waitUntil([&] { return synced.size() == 1; }));
  EXPECT_EQ(synced[0].first.summary, result);
  EXPECT_EQ(synced[0].second, std::nullopt) << "only the document, no file";
}

}  // namespace
