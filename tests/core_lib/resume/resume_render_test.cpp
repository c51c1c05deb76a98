/*
 * Builds resume drafts as JSON and checks what the renderer makes of them, as a PNG preview and as
 * a PDF. The helpers assemble a draft from jobs and bullets; the tests pass its bytes to
 * renderPreview and renderPdf and compare page counts, dropped points and the text that pdftotext
 * reads back. Long drafts use numbered points, so the dropped texts tell which relevance went
 * first. Malformed drafts and a path that cannot be written must end in exceptions.
 */
#include "bridge/operations.h"
#include "resume/resume_render.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace core::resume;

namespace {

QJsonObject job(const QString& role, const QJsonArray& bullets) {
  return QJsonObject{
      {"role", role}, {"dates", "2019 – 2023"}, {"company", "Northwind"}, {"location", "Lisbon"}, {"bullets", bullets}};
}

QJsonObject bullet(const QString& text, QJsonValue relevance) {
  QJsonObject b{{"text", text}};
  // An undefined relevance leaves the key out, while a null one is written as null. Passing {}
  // gives a null QJsonValue, so such a bullet still carries the key.
  if (!relevance.isUndefined()) b.insert("relevance", relevance);
  return b;
}

QByteArray draft(const QJsonArray& experience) {
  QJsonObject o{{"name", "Ada Quill"},
                {"contact", QJsonObject{{"location", "Lisbon"},
                                        {"phone", "+351 555 0100"},
                                        {"email", "ada@example.com"},
                                        {"linkedin", "in/adaquill"}}},
                {"summary", "Backend engineer who builds payment systems that stay up."},
                {"skills", QJsonArray{QJsonObject{{"label", "Languages"}, {"items", "Go, C++, SQL"}}}},
                {"experience", experience},
                {"education", QJsonArray{QJsonObject{{"degree", "BSc Computer Science"},
                                                     {"dates", "2015"},
                                                     {"school", "Porto University"},
                                                     {"location", "Porto"}}}}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The number stands before the first colon so that tests can read it back: "Point 7: led ..." cut
// at the colon gives "Point 7", and the part after the space gives 7.
QString longText(int i) {
  return QStringLiteral(
             "Point %1: led the rework of the settlement pipeline so that nightly batches finish "
             "before the markets open, cutting failed transfers and the support load that came with "
             "them across three regions.")
      .arg(i);
}

QString pdfText(const QString& path) {
  QProcess p;
  // The last "-" sends the text to standard output. The result of the wait is not looked at: if
  // the tool does not run, the text is empty and the caller's search for the name fails.
  p.start("pdftotext", {"-layout", path, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ResumeRender, ShortDraftFitsOnePageWithSectionsInOrder) {
  QByteArray json = draft(QJsonArray{
      job("Staff Engineer", QJsonArray{bullet("Cut p99 latency by 40%", 5), bullet("Mentored four engineers", {})})});
  PreviewImage preview = renderPreview(json, 900);
  EXPECT_EQ(preview.pageCount, 1);
  EXPECT_TRUE(preview.droppedPoints.isEmpty());
  QImage image = QImage::fromData(preview.png, "PNG");
  ASSERT_FALSE(image.isNull());
  if (QByteArray dir = qgetenv("VANTRELLE_ARTIFACTS"); !dir.isEmpty()) image.save(QString(dir) + "/resume_preview.png");
  EXPECT_EQ(image.width(), 900);
  // For a width of 900 the expected height is 900 * 792 / 612, about 1165; the tolerance of 0.01
  // in the ratio allows about 9 pixels either way.
  EXPECT_NEAR(double(image.height()) / image.width(), 792.0 / 612.0, 0.01);

  QTemporaryDir dir;
  QString out = dir.filePath("resume.pdf");
  Rendering r = renderPdf(json, out);
  EXPECT_EQ(r.pageCount, 1);
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext missing";
  QString text = pdfText(out);
  qsizetype name = text.indexOf("Ada Quill"), summary = text.indexOf("SUMMARY"), skills = text.indexOf("SKILLS"),
            experience = text.indexOf("EXPERIENCE"), education = text.indexOf("EDUCATION");
  // indexOf gives -1 for a missing text. With the name at 0 or later and each index strictly above
  // the one before, a missing heading breaks the chain, so the headings need no presence checks of
  // their own.
  ASSERT_GE(name, 0) << text.toStdString();
  EXPECT_LT(name, summary);
  EXPECT_LT(summary, skills);
  EXPECT_LT(skills, experience);
  EXPECT_LT(experience, education);
  EXPECT_TRUE(text.contains("Mentored four engineers"));
  EXPECT_TRUE(text.contains("Porto University"));
}

TEST(ResumeRender, LongDraftDropsTheLeastRelevantPointsFirst) {
  // 40 long bullets do not fit one page; relevance 1 goes before 2, 2 before 5.
  QJsonArray bullets;
  // Gives 14 points relevance 5 (0, 3, ... 39), 13 points relevance 2 (1, 4, ... 37) and 13 points
  // relevance 1 (2, 5, ... 38).
  for (int i = 0; i < 40; ++i) bullets.append(bullet(longText(i), i % 3 == 0 ? 5 : (i % 3 == 1 ? 2 : 1)));
  QByteArray json = draft(QJsonArray{job("Staff Engineer", bullets)});
  PreviewImage preview = renderPreview(json);
  EXPECT_EQ(preview.pageCount, 1);
  ASSERT_FALSE(preview.droppedPoints.isEmpty());
  bool anyRelevanceTwo = false;
  for (const QString& t : preview.droppedPoints) {
    int i = t.section(':', 0, 0).section(' ', 1).toInt();
    EXPECT_NE(i % 3, 0) << "a point of relevance 5 was dropped while lower ones remained: " << t.toStdString();
    if (i % 3 == 1) anyRelevanceTwo = true;
  }
  // How many points go depends on the layout, so this order is checked only once a relevance-2
  // point is gone; then all 13 of relevance 1 must be in the list.
  if (anyRelevanceTwo) {
    // Every relevance-1 point went before any relevance-2 point.
    int ones = 0;
    for (const QString& t : preview.droppedPoints)
      if (t.section(':', 0, 0).section(' ', 1).toInt() % 3 == 2) ++ones;
    EXPECT_EQ(ones, 13);
  }
  // Dropped points are listed in draft order.
  for (qsizetype k = 1; k < preview.droppedPoints.size(); ++k) {
    EXPECT_LT(preview.droppedPoints[k - 1].section(':', 0, 0).section(' ', 1).toInt(),
              preview.droppedPoints[k].section(':', 0, 0).section(' ', 1).toInt());
  }

  QTemporaryDir dir;
  Rendering pdf = renderPdf(json, dir.filePath("long.pdf"));
  EXPECT_EQ(pdf.pageCount, 1);
  EXPECT_EQ(pdf.droppedPoints, preview.droppedPoints);
}

TEST(ResumeRender, RelevanceOutOfRangeReadsAsTheDefault) {
  // A huge relevance counts as 3: it goes after the 2s and before the 5s.
  QJsonArray bullets;
  for (int i = 0; i < 40; ++i)
    bullets.append(bullet(longText(i), i == 0 ? QJsonValue(1e300) : QJsonValue(i < 20 ? 2 : 5)));
  PreviewImage preview = renderPreview(draft(QJsonArray{job("Engineer", bullets)}));
  ASSERT_FALSE(preview.droppedPoints.isEmpty());
  bool zeroDropped = preview.droppedPoints.contains(longText(0));
  bool anyFiveDropped = false;
  for (int i = 20; i < 40; ++i) anyFiveDropped |= preview.droppedPoints.contains(longText(i));
  // Point 0 may go only after the nineteen 2s, and a 5 only after point 0. Either may stay if the
  // page has room, hence the conditions.
  if (zeroDropped) {
    for (int i = 1; i < 20; ++i) EXPECT_TRUE(preview.droppedPoints.contains(longText(i))) << i;
  }
  if (anyFiveDropped) {
    EXPECT_TRUE(zeroDropped);
  }
  EXPECT_TRUE(zeroDropped || !anyFiveDropped);
}

TEST(ResumeRender, BadDraftsFailWithAClearError) {
  const char* cases[] = {
      "not json",
      "[]",
      R"({"name": 5})",
      R"({"contact": "x"})",
      R"({"skills": "Go"})",
      R"({"experience": [1]})",
      R"({"experience": [{"bullets": [{"text": "a", "relevance": "high"}]}]})",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(renderPreview(QByteArray(c)), DraftError);
  }
  // Through the operation table the failure is the core's error with the same message.
  ASSERT_TRUE(core::operations().previewResume);
  // EXPECT_THROW does not compare the message, so the exception is caught by hand; ADD_FAILURE
  // reports the case where nothing is thrown.
  try {
    core::operations().previewResume("[]");
    ADD_FAILURE() << "no error";
  } catch (const core::CoreError& e) {
    EXPECT_STREQ(e.what(), "The resume draft is not a JSON object");
  }
  // An empty object is a valid, empty draft.
  EXPECT_EQ(renderPreview("{}").pageCount, 1);
}

TEST(ResumeRender, UnwritablePathFailsAndLeavesNothing) {
  QTemporaryDir dir;
  QString out = dir.filePath("missing/folder/resume.pdf");
  EXPECT_THROW(renderPdf(draft({}), out), std::runtime_error);
  EXPECT_FALSE(QFile::exists(out));
}
