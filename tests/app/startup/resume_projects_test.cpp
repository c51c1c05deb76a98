// Keeping a resume's recent-projects text: what is written, when the upload starts, and that an
// unchanged text writes nothing.
#include "test_loop.h"

#include "app_dirs.h"
#include "components/resume/save_resume_projects.h"
#include "object_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using testing_support::runTask;

namespace {

class ResumeProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppDirsOverrides({dir.filePath("data"), dir.filePath("docs"), {}});
    runTask(resetObjectStoreForTesting());
    db = runTask(openObjectStoreForUser(std::nullopt));
    resume = CachedResume::create("cv.pdf", QStringLiteral("full text"), "summary");
    resume.projects = QStringLiteral("Built a compiler");
    // The id given by the store goes back into `resume`, so later saves address this record and do
    // not add another.
    resume.isarId = runTask(cachedResumes(db).put(resume));
    setResumeUpload([this](CachedResume r) -> QCoro::Task<void> {
      uploads.push_back(r);
      co_return;
    });
  }
  // The upload hook captures the fixture, so it is cleared before the fixture goes away. The own
  // handle is dropped before the store is reset, and the directories are restored last.
  void TearDown() override {
    setResumeUpload({});
    db.reset();
    runTask(resetObjectStoreForTesting());
    setAppDirsOverrides({});
  }
  void syncResumes(bool on) {
    AppSettings settings;
    // The fixed id makes a repeated call replace the settings record.
    settings.isarId = 0;
    settings.syncResumes = on;
    runTask(appSettings(db).put(settings));
  }
  // The record itself must exist, as the result is dereferenced unchecked; nullopt here means that
  // the record has no projects text.
  std::optional<QString> stored() { return runTask(cachedResumes(db).get(resume.isarId))->projects; }

  QTemporaryDir dir;
  ObjectDatabase db;
  CachedResume resume;
  std::vector<CachedResume> uploads;
};

TEST_F(ResumeProjects, ChangedTextIsTrimmedStoredAndUploadedWhenSyncIsOn) {
  syncResumes(true);
  const CachedResume saved = runTask(saveResumeProjects(db, resume, "  Led the payments rewrite \n"));
  EXPECT_EQ(saved.projects, QStringLiteral("Led the payments rewrite"));
  EXPECT_EQ(stored(), QStringLiteral("Led the payments rewrite"));
  // Waiting lets the test hold whether the upload runs within the save or after it.
  ASSERT_TRUE(testing_support::waitUntil([&] { return uploads.size() == 1; }));
  EXPECT_EQ(uploads[0].projects, QStringLiteral("Led the payments rewrite"));
  EXPECT_EQ(uploads[0].isarId, resume.isarId);
}

TEST_F(ResumeProjects, BlankTextClearsTheProjectsAndNoUploadWithoutSync) {
  struct Case {
    std::optional<bool> sync;  // none: no settings record
  };
  // The round without a record has to come first, because syncResumes leaves one behind for the
  // rest of the test.
  for (const Case c : {Case{std::nullopt}, Case{false}}) {
    if (c.sync) syncResumes(*c.sync);
    // The returned copy carries "fresh", so the blank text saved next counts as a change from it.
    resume = runTask(saveResumeProjects(db, resume, "fresh"));
    runTask(saveResumeProjects(db, resume, "   \n"));
    EXPECT_EQ(stored(), std::nullopt);
  }
  // Gives a wrongly started upload time to show up before its absence is checked.
  testing_support::spin(20);
  EXPECT_TRUE(uploads.empty());
}

TEST_F(ResumeProjects, UnchangedTextWritesNothing) {
  syncResumes(true);
  // Changed behind the caller's back: an unchanged text must not write the caller's copy over it.
  CachedResume other = resume;
  other.summary = "edited elsewhere";
  runTask(cachedResumes(db).put(other));
  // Trimmed, this equals the stored text. Writing the caller's copy anyway would bring back the
  // summary "summary".
  runTask(saveResumeProjects(db, resume, " Built a compiler "));
  EXPECT_EQ(runTask(cachedResumes(db).get(resume.isarId))->summary, "edited elsewhere");
  testing_support::spin(20);
  EXPECT_TRUE(uploads.empty());
}

TEST_F(ResumeProjects, FailsWithoutADatabase) {
  // The coroutine reaches `this` through the lambda object, so the lambda is named and outlives
  // the run.
  auto failed = [this]() -> QCoro::Task<bool> {
    try {
      // Both the call and the await are inside the try, so it does not matter which of them
      // throws. An exception other than a logic_error passes through and is not counted as the
      // expected failure.
      auto saving = saveResumeProjects(nullptr, resume, "x");
      co_await std::move(saving);
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(runTask(failed()));
}

}  // namespace
