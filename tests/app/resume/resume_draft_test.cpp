#include "components/resume/resume_draft.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

std::unique_ptr<ResumeDraft> read(const char* json) { return ResumeDraft::fromJsonText(QString::fromUtf8(json)); }

}  // namespace

TEST(ResumeDraft, RoundTripsAgainstExactJson) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{}", R"({"name":"","contact":{"location":"","phone":"","email":"","linkedin":""},"summary":"","skills":[],)"
             R"("experience":[],"education":[]})"},
      // Trimmed texts, defaults for absent keys, unknown keys ignored, a null contact.
      {R"({"name":" Jane Doe ","contact":null,"extra":1,"summary":null})",
       R"({"name":"Jane Doe","contact":{"location":"","phone":"","email":"","linkedin":""},"summary":"",)"
       R"("skills":[],"experience":[],"education":[]})"},
      // An empty skill group is dropped, one with only items kept; a blank bullet is dropped but its
      // job stays; relevance: absent 3, 4.9 reads 4, kept through the round trip.
      {R"({"skills":[{"label":"  ","items":""},{"items":"Go"}],)"
       R"("experience":[{"role":"SRE","bullets":[{"text":"  "},{"text":"Paged less","relevance":4.9},{"text":"On call"}]},)"
       R"({"bullets":null}],"education":[{"school":"Porto"}]})",
       R"({"name":"","contact":{"location":"","phone":"","email":"","linkedin":""},"summary":"",)"
       R"("skills":[{"label":"","items":"Go"}],)"
       R"("experience":[{"role":"SRE","dates":"","company":"","location":"","bullets":[{"text":"Paged less","relevance":4},)"
       R"({"text":"On call","relevance":3}]},{"role":"","dates":"","company":"","location":"","bullets":[]}],)"
       R"("education":[{"degree":"","dates":"","school":"Porto","location":""}]})"},
      // A relevance no int can hold reads as the default.
      {R"({"experience":[{"bullets":[{"text":"x","relevance":1e300}]}]})",
       R"({"name":"","contact":{"location":"","phone":"","email":"","linkedin":""},"summary":"","skills":[],)"
       R"("experience":[{"role":"","dates":"","company":"","location":"","bullets":[{"text":"x","relevance":3}]}],)"
       R"("education":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto d = read(c.in);
    EXPECT_EQ(d->toJson().toStdString(), c.out);
    // What was written reads back to the same text.
    EXPECT_EQ(ResumeDraft::fromJsonText(d->toJson())->toJson(), d->toJson());
  }
}

TEST(ResumeDraft, WrongTypesFailReading) {
  const char* cases[] = {
      R"([])",
      R"({"skills":"Go, C++"})",
      R"({"experience":[1]})",
      R"({"contact":"jane@example.com"})",
      R"({"name":5})",
      R"({"experience":[{"bullets":[{"text":"a","relevance":"high"}]}]})",
      R"({"education":[{"school":["x"]}]})",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(read(c), DraftTypeError);
  }
}

TEST(ResumeDraft, EditsReachTheJsonAndRemovedBulletsStayValid) {
  auto d = read(R"({"name":"Jane","experience":[{"bullets":[{"text":"a"},{"text":"b"}]}]})");
  std::vector<DraftField*> fields = d->fields();
  ASSERT_EQ(fields.size(), 6u + 4u + 2u);
  EXPECT_EQ(fields[0], &d->name);
  EXPECT_EQ(fields[10]->text(), "a");
  d->name.controller()->setText("  Jane Q. Doe ");
  DraftJob& job = *d->experience[0];
  std::unique_ptr<DraftBullet> removed = d->removeBullet(job, job.bullets[0].get());
  ASSERT_TRUE(removed);
  // The removed bullet's controller stays usable until its owner lets it go.
  EXPECT_EQ(removed->text.text(), "a");
  EXPECT_EQ(job.bullets.size(), 1u);
  EXPECT_TRUE(d->toJson().startsWith(R"({"name":"Jane Q. Doe")"));
  EXPECT_TRUE(d->toJson().contains(R"("bullets":[{"text":"b","relevance":3}])"));
  EXPECT_EQ(d->removeBullet(job, removed.get()), nullptr);
}
