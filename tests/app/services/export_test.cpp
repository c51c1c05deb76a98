// A session exported as plain text, as a zip with its screenshots, as a PDF and as a Word
// document, each read back by an outside tool (unzip, pdftotext and pdfimages, LibreOffice).
#include "native/core_lib.h"
#include "services_fixture.h"
#include "session_export.h"

#include "test_loop.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace services_test;
using testing_support::runTask;

namespace {

struct ToolRun {
  // The value stays at -1 when a program gave no result, so a check for exit code 0 fails then as
  // well.
  int code = -1;
  QString out;
};

// Starts the program and blocks until it ends. A program that cannot start or runs past the limit
// yields the default result, code -1 with empty output. Only standard output is returned, decoded
// as UTF-8, so binary content has to be read through entry instead.
ToolRun run(const QString& program, const QStringList& args, int timeoutMs = 60000) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // The second wait lets the killed process end before its QProcess object is destroyed.
    p.waitForFinished();
    return {};
  }
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Returns one archive member as raw bytes; decoding a JPEG to a QString would damage it. The exit
// code is not reported, so callers that expect empty content need a separate check of the archive.
QByteArray entry(const QString& zip, const QString& name) {
  QProcess p;
  p.start("unzip", {"-p", zip, name});
  p.waitForFinished();
  return p.readAllStandardOutput();
}

// The index of each needle in order, or a failure naming the first one out of place.
::testing::AssertionResult inOrder(const QString& haystack, const QStringList& needles) {
  qsizetype from = 0;
  for (const QString& n : needles) {
    const qsizetype at = haystack.indexOf(n, from);
    if (at < 0) return ::testing::AssertionFailure() << "missing or out of order: \"" << n.toStdString() << "\"";
    // The search goes on behind the match, so a needle listed twice has to occur twice, and text
    // between needles is allowed.
    from = at + n.size();
  }
  return ::testing::AssertionSuccess();
}

class Export : public ::testing::Test {
 protected:
  // The expected strings hold English month names and "3:05 PM", so the locale is pinned instead
  // of taken from the machine. It is the default for the whole process.
  static void SetUpTestSuite() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // The file object closes on return, which flushes the bytes before an outside tool opens the
  // path. A second call with the same name replaces the first file.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // Title, context blocks (one blank), three speakers, a screenshot, 3,725 s long.
  static Session sample() {
    Session s = session({
        line(Speaker::interviewer, QStringLiteral(" Tell me about a launch. ")),
        withImages(line(Speaker::candidate, QStringLiteral("We shipped in March.")), {jpeg(64, 48, Qt::darkCyan)}),
        line(Speaker::ai, std::nullopt),
    });
    // The time is local, and so is the time in the expected texts, so the result does not depend
    // on the machine's zone.
    s.startTime = QDateTime(QDate(2026, 3, 14), QTime(15, 5));
    s.endTime = s.startTime->addSecs(3725);
    s.customPrompt = QStringLiteral("  Be brief.  ");
    // Whitespace alone must count as an empty block, so no résumé heading may appear in an export
    // of this sample.
    s.resumeSummary = QStringLiteral(" \n ");
    s.jdSummary = QStringLiteral("Payments team");
    return s;
  }

  // Each test gets its own directory, which is removed together with the fixture, so file names
  // may repeat between tests.
  QTemporaryDir dir;
};

TEST_F(Export, PlainTextHasTitleMetaBlocksAndEveryLine) {
  const Session s = sample();
  // The 3,725 seconds are shown as 62 minutes and 5 seconds, without hours. Texts and blocks are
  // trimmed, and the line without text still gets its speaker heading and counts as a message. As
  // the session has both a start and an end, the current time passed in does not affect the
  // result.
  EXPECT_EQ(
      sessionExportText(s, QDateTime::currentDateTime()),
      QStringLiteral("Platform loop\n"
                     "Mar 14, 2026 \u2022 3:05 PM   \u2022   62m 5s   \u2022   3 messages   \u2022   1 screenshot\n"
                     "\n"
                     "INSTRUCTIONS\nBe brief.\n\n"
                     "JOB DESCRIPTION\nPayments team\n\n"
                     "TRANSCRIPT\n"
                     "----------------------------------------\n"
                     "INTERVIEWER:\nTell me about a launch.\n\n"
                     "CANDIDATE:\nWe shipped in March.\n\n"
                     "AI:\n\n\n"));
  // With the flag off the result is a bare text file, although the session has a screenshot and
  // its meta line still counts it.
  const SessionExportResult txt = runTask(buildSessionExport(s, SessionExportFormat::text, false));
  EXPECT_EQ(txt.extension, "txt");
  // The three escaped bytes are the bullet U+2022 in UTF-8.
  EXPECT_TRUE(txt.bytes.startsWith("Platform loop\nMar 14, 2026 \xE2\x80\xA2 3:05 PM")) << "UTF-8";

  Session untitled;
  EXPECT_TRUE(sessionExportText(untitled, QDateTime::currentDateTime()).startsWith("Untitled Session\n"));
}

TEST_F(Export, MetaLineCountsTimeMessagesAndScreenshots) {
  const QDateTime start(QDate(2026, 3, 14), QTime(9, 30));
  struct Case {
    const char* name;
    std::optional<QDateTime> start, end;
    std::vector<SpeakerNode> nodes;
    QString expected;
  };
  // Lies 125 seconds after the start, which gives the open session "2m 5s" and the session without
  // a start the clock time 9:32.
  const QDateTime now = start.addSecs(125);
  // The two counts follow different rules: messages are always plural here, even "1 messages", and
  // appear at zero, while the screenshot part disappears at zero and has a singular form. An end
  // 90 seconds before the start is held at zero instead of giving a negative time.
  const Case cases[] = {
      {"no end: until now",
       start,
       std::nullopt,
       {line(Speaker::candidate, QStringLiteral("a"))},
       "Mar 14, 2026 \u2022 9:30 AM   \u2022   2m 5s   \u2022   1 messages"},
      {"no screenshots, no part",
       start,
       start.addSecs(59),
       {},
       "Mar 14, 2026 \u2022 9:30 AM   \u2022   0m 59s   \u2022   0 messages"},
      {"attachments count with or without bytes",
       start,
       start.addSecs(60),
       {withImages(line(Speaker::ai, {}), {QByteArray("x"), std::nullopt}), line(Speaker::ai, {})},
       "Mar 14, 2026 \u2022 9:30 AM   \u2022   1m 0s   \u2022   2 messages   \u2022   2 screenshots"},
      {"no start: now, no time",
       std::nullopt,
       std::nullopt,
       {},
       "Mar 14, 2026 \u2022 9:32 AM   \u2022   0m 0s   \u2022   0 messages"},
      {"an end before the start shows no time",
       start,
       start.addSecs(-90),
       {},
       "Mar 14, 2026 \u2022 9:30 AM   \u2022   0m 0s   \u2022   0 messages"},
  };
  for (const Case& c : cases) {
    Session s = session(c.nodes);
    // Both times are overwritten even when the case has none, so no value set by the session
    // helper can leak into the expected line.
    s.startTime = c.start;
    s.endTime = c.end;
    EXPECT_EQ(sessionExportMetaLine(s, now), c.expected) << c.name;
  }
}

TEST_F(Export, ZipHoldsTheTextThenScreenshotsNumberedAcrossLines) {
  // The pictures differ in size and colour, so a swapped or repeated entry fails the byte
  // comparison.
  const QByteArray a = jpeg(40, 30, Qt::red), b = jpeg(30, 40, Qt::green), c = jpeg(20, 20, Qt::blue);
  // The last line starts with an attachment that has no bytes. It takes no number, so the picture
  // after it becomes screenshot 3, not 4.
  Session s = session({withImages(line(Speaker::interviewer, QStringLiteral("Look at this")), {a, b}),
                       line(Speaker::candidate, QStringLiteral("I see")),
                       withImages(line(Speaker::ai, QStringLiteral("Here")), {std::nullopt, c})});
  const SessionExportResult zip = runTask(buildSessionExport(s, SessionExportFormat::text, true));
  ASSERT_EQ(zip.extension, "zip");
  const QString path = write("s.zip", zip.bytes);

  // With -Z unzip prints one row per entry in the style of ls, in the order of the archive's
  // directory.
  const ToolRun listing = run("unzip", {"-Z", path});
  ASSERT_EQ(listing.code, 0) << listing.out.toStdString();
  QStringList names, modes;
  for (const QString& row : listing.out.split('\n')) {
    const QStringList cols = row.split(' ', Qt::SkipEmptyParts);
    // The summary rows above and below the entries are filtered out here: an entry row starts with
    // its permissions and has nine columns or more. Taking the last column as the name works
    // because none of these names contains a space.
    if (cols.size() >= 9 && (cols[0].startsWith('-') || cols[0].startsWith('d'))) {
      modes << cols[0];
      names << cols.last();
    }
  }
  EXPECT_EQ(names, (QStringList{"transcript.txt", "images/screenshot_1.jpg", "images/screenshot_2.jpg",
                                "images/screenshot_3.jpg"}));
  // All four entries must be marked as regular files that their owner can write and others can
  // read.
  EXPECT_EQ(modes, QStringList(4, "-rw-r--r--"));
  EXPECT_EQ(entry(path, "images/screenshot_1.jpg"), a) << "stored as they are";
  EXPECT_EQ(entry(path, "images/screenshot_2.jpg"), b);
  EXPECT_EQ(entry(path, "images/screenshot_3.jpg"), c);
  EXPECT_EQ(run("unzip", {"-p", path, "transcript.txt"}).out, sessionExportText(s, QDateTime::currentDateTime()));
  const ToolRun tested = run("unzip", {"-t", path});
  EXPECT_EQ(tested.code, 0) << tested.out.toStdString();
  // A second reader: each entry's method, and every CRC checked.
  const ToolRun python = run("python3", {"-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                         "assert z.testzip() is None\n"
                                         "print(' '.join(str(i.compress_type) for i in z.infolist()))",
                                         path});
  // A failed assertion or an unreadable archive makes Python exit with another code, so zero also
  // means that testzip found no damaged entry.
  EXPECT_EQ(python.code, 0);
  // In the zip format method 8 is deflate and 0 is stored. JPEG data is already compressed, so
  // deflating it again would gain next to nothing.
  EXPECT_EQ(python.out.trimmed(), "8 0 0 0") << "the text deflated, the pictures stored";

  // Screenshots without stored bytes: the zip holds the text alone.
  Session bare = session({withImages(line(Speaker::ai, QStringLiteral("x")), {std::nullopt, std::nullopt})});
  const SessionExportResult only = runTask(buildSessionExport(bare, SessionExportFormat::text, true));
  // The format follows the request, not the content: asking for images gives a zip even when there
  // is no picture to put in.
  EXPECT_EQ(only.extension, "zip");
  const ToolRun onlyListing = run("unzip", {"-Z1", write("bare.zip", only.bytes)});
  EXPECT_EQ(onlyListing.out.trimmed(), "transcript.txt");

  // A text of many deflate blocks, and one of none, read back byte for byte.
  for (const QByteArray& text : {QByteArray(), QByteArray("Walk me through the outage.\n").repeated(40000)}) {
    const QString big = write("text.zip", sessionExportZip(bare, text));
    // The exit code matters most for the empty text, where a failed read would also produce no
    // bytes and match the comparison below.
    EXPECT_EQ(run("unzip", {"-tq", big}).code, 0) << text.size();
    EXPECT_EQ(entry(big, "transcript.txt"), text) << text.size();
  }
}

TEST_F(Export, PdfIsA4WithItsTextInOrderAndScreenshotsFitted) {
  std::vector<SpeakerNode> nodes;
  nodes.push_back(line(Speaker::interviewer, QStringLiteral("Walk me through the outage.")));
  // The attachment without bytes counts in the meta line but cannot be drawn, which is why three
  // screenshots are announced and two are found in the file.
  nodes.push_back(withImages(line(Speaker::candidate, QStringLiteral("Here is the dashboard.")),
                             {jpeg(1600, 900, QColor(70, 130, 180)), std::nullopt}));
  nodes.push_back(
      withImages(line(Speaker::ai, QStringLiteral("Mention the rollback.")), {jpeg(3000, 300, QColor(200, 120, 40))}));
  // Forty wrapping turns push the transcript past the first page. With the three lines before and
  // the one after, they make the 44 messages expected below.
  for (int i = 0; i < 40; ++i)
    nodes.push_back(
        line(i % 2 ? Speaker::candidate : Speaker::interviewer,
             QStringLiteral("Turn %1: ").arg(i) + QString("a fairly long sentence that wraps ").repeated(4)));
  nodes.push_back(line(Speaker::candidate, QStringLiteral("Final words.")));
  Session s = session(nodes);
  s.title.reset();
  s.startTime = QDateTime(QDate(2026, 3, 14), QTime(15, 5));
  s.endTime = s.startTime->addSecs(1800);
  s.customPrompt = QStringLiteral("Keep answers short.");
  s.jdSummary = QStringLiteral("  ");

  const SessionExportResult pdf = runTask(buildSessionExport(s, SessionExportFormat::pdf, true));
  ASSERT_EQ(pdf.extension, "pdf");
  const QString path = write("s.pdf", pdf.bytes);

  const ToolRun info = run("pdfinfo", {path});
  ASSERT_EQ(info.code, 0);
  // A4 is 595.28 by 841.89 points; the pattern accepts the height cut to 841 or rounded to 842.
  EXPECT_TRUE(info.out.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts")))
      << info.out.toStdString();
  // If the pattern finds nothing, the conversion gives 0 and the check below fails.
  const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info.out).captured(1).toInt();
  EXPECT_GE(pages, 2) << "the transcript flows onto further pages";

  const ToolRun text = run("pdftotext", {path, "-"});
  // Short fragments are used because a longer sentence may be wrapped, and a line break inside it
  // would defeat the search.
  EXPECT_TRUE(inOrder(
      text.out, {"Untitled Session", "Mar 14, 2026", "30m 0s", "44 messages", "3 screenshots", "INSTRUCTIONS",
                 "Keep answers short.", "TRANSCRIPT", "INTERVIEWER", "Walk me through the outage.", "CANDIDATE",
                 "Here is the dashboard.", "AI", "Mention the rollback.", "Turn 0:", "Turn 39:", "Final words."}));
  EXPECT_FALSE(text.out.contains("JOB DESCRIPTION")) << "a blank block is left out";

  // The title's first word sits at the 36 pt margins.
  const ToolRun boxes = run("pdftotext", {"-bbox", "-f", "1", "-l", "1", path, "-"});
  // The raw string needs its own delimiter, since the pattern itself contains a parenthesis
  // followed by a quote.
  const auto word =
      QRegularExpression(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Untitled</word>)re").match(boxes.out);
  ASSERT_TRUE(word.hasMatch()) << boxes.out.left(400).toStdString();
  EXPECT_NEAR(word.captured(1).toDouble(), 36, 1.5);
  // The vertical tolerance is wider because the top of a word's box depends on the font's ascent,
  // not just on where the line starts.
  EXPECT_NEAR(word.captured(2).toDouble(), 36, 6);

  // The section label is spaced by 1 pt a letter: its width is the unspaced width plus 9 or 10 pt.
  const auto label =
      QRegularExpression(R"re(<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>TRANSCRIPT</word>)re")
          .match(boxes.out);
  ASSERT_TRUE(label.hasMatch());
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // The label is measured on the same kind of device that draws it, with the application font at 9
  // pt bold. At 720 dots per inch one point is ten units, hence the division by 10.
  QPdfWriter probe(&sink);
  probe.setResolution(720);
  QFont bold = QGuiApplication::font();
  bold.setPointSizeF(9);
  bold.setBold(true);
  const double unspaced = QFontMetricsF(bold, &probe).horizontalAdvance("TRANSCRIPT") / 10;
  // TRANSCRIPT has ten letters, so the spacing adds nine points, or ten if the one after the last
  // letter is counted. The middle value with a tolerance of 1.5 accepts both.
  EXPECT_NEAR(label.captured(2).toDouble() - label.captured(1).toDouble(), unspaced + 9.5, 1.5);

  // Drawn sizes from pixel size and resolution: the wide shot is 220 pt high, the very wide one
  // as wide as the column (595.28 - 72 pt); both keep their proportions.
  const ToolRun images = run("pdfimages", {"-list", path});
  QList<QSizeF> drawn;
  // The first two rows are the column titles and the rule beneath them.
  for (const QString& row : images.out.split('\n').mid(2)) {
    const QStringList cols = row.split(' ', Qt::SkipEmptyParts);
    if (cols.size() < 14) continue;
    // Columns 3 and 4 hold the size in pixels, 12 and 13 the resolution at which the picture is
    // drawn. Pixels times 72 divided by that resolution gives points: 900 pixels at about 294.5
    // per inch are 220 pt.
    const double w = cols[3].toDouble(), h = cols[4].toDouble(), xppi = cols[12].toDouble(), yppi = cols[13].toDouble();
    if (xppi > 0 && yppi > 0) drawn << QSizeF(w * 72 / xppi, h * 72 / yppi);
  }
  ASSERT_EQ(drawn.size(), 2) << images.out.toStdString();
  EXPECT_NEAR(drawn[0].height(), 220, 2);
  // The height limit decides here: 220 pt of height give about 391 pt of width, which fits the
  // 523.28 pt column.
  EXPECT_NEAR(drawn[0].width(), 220 * 1600.0 / 900, 3);
  EXPECT_NEAR(drawn[1].width(), 595.28 - 72, 3);
  // At a height of 220 pt this picture would be 2,200 pt wide, so the column width decides and the
  // height shrinks to about 52 pt.
  EXPECT_NEAR(drawn[1].height(), (595.28 - 72) * 300 / 3000, 2);

  // Pages to look at.
  const QString prefix = QDir(testing_support::artifactsDir()).filePath("services_export_pdf");
  EXPECT_EQ(run("pdftoppm", {"-r", "60", "-png", "-f", "1", "-l", "2", path, prefix}).code, 0);

  // Without the flag, no picture goes in.
  const SessionExportResult plain = runTask(buildSessionExport(s, SessionExportFormat::pdf, false));
  // The two rows left are the table's heading and rule, so no picture is listed.
  EXPECT_EQ(run("pdfimages", {"-list", write("plain.pdf", plain.bytes)}).out.split('\n', Qt::SkipEmptyParts).size(), 2);
}

TEST_F(Export, WordDocumentOpensInLibreOfficeWithEveryPart) {
  const QString soffice = QStandardPaths::findExecutable("soffice");
  // A missing converter fails the test instead of skipping it, so the Word export cannot go
  // unchecked unnoticed.
  if (soffice.isEmpty()) GTEST_FAIL() << "LibreOffice (soffice) is needed: scripts/setup installs it";
  // The library object is shared by the whole process and another test may have set it up already,
  // so it is initialised only when needed.
  if (!native::CoreLib::instance().isInitialised()) runTask(native::CoreLib::instance().init());

  Session s = sample();
  s.title.reset();
  const SessionExportResult docx = runTask(buildSessionExport(s, SessionExportFormat::word, true));
  ASSERT_EQ(docx.extension, "docx");
  const QString path = write("s.docx", docx.bytes);
  // A profile inside the temporary directory keeps this run apart from the user's own LibreOffice
  // settings and from an instance that may be open. The conversion gets twice the usual time
  // limit.
  const ToolRun converted = run(soffice,
                                {"-env:UserInstallation=file://" + dir.filePath("lo-profile"), "--headless",
                                 "--convert-to", "txt:Text", "--outdir", dir.path(), path},
                                120000);
  ASSERT_EQ(converted.code, 0);
  // The converter names its output after the input, so s.docx becomes s.txt. The file has to exist
  // as well; the exit code alone does not show that anything was written.
  QFile txt(dir.filePath("s.txt"));
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly)) << "LibreOffice could not read the document";
  const QString text = QString::fromUtf8(txt.readAll());
  // The core sets the labels in capitals.
  EXPECT_TRUE(inOrder(text, {"Untitled Session", "Mar 14, 2026 \u2022 3:05 PM   \u2022   62m 5s", "INSTRUCTIONS",
                             "Be brief.", "JOB DESCRIPTION", "Payments team", "INTERVIEWER", "Tell me about a launch.",
                             "CANDIDATE", "We shipped in March.", "AI"}))
      << text.toStdString();
  EXPECT_FALSE(text.contains("RESUME SUMMARY")) << "a blank block is left out";
}

// An answer whose diagram block was taken out keeps its paragraphs apart by one blank line, in
// every format: no run-together sentences and no gap where the block stood.
TEST_F(Export, ParagraphsStayApartAndATakenOutDiagramLeavesNoGap) {
  if (!native::CoreLib::instance().isInitialised()) runTask(native::CoreLib::instance().init());
  // The text holds a run of blank lines, one of them with a space, as is left when a block is cut
  // out. The run must shrink to one blank line, while the single break before "Then" has to
  // survive.
  Session s = session({line(Speaker::ai, QStringLiteral("Queue the notifications.\n\n \n\nTo scale, shard them.\nThen cache."))});
  s.startTime = QDateTime(QDate(2026, 3, 14), QTime(15, 5));
  s.endTime = s.startTime->addSecs(60);
  EXPECT_TRUE(sessionExportText(s, QDateTime::currentDateTime())
                  .endsWith("AI:\nQueue the notifications.\n\nTo scale, shard them.\nThen cache.\n\n"));

  // PDF: the second paragraph starts two lines below the first, the third line one below that.
  const QString pdf = write("p.pdf", runTask(buildSessionExport(s, SessionExportFormat::pdf, false)).bytes);
  const QString boxes = run("pdftotext", {"-bbox", pdf, "-"}).out;
  // Returns the upper edge of the first box holding exactly this word, so a word looked up here
  // must not occur earlier in the document.
  auto top = [&](const QString& w) {
    const auto m = QRegularExpression(QStringLiteral(R"re(<word xMin="[\d.]+" yMin="([\d.]+)"[^>]*>%1</word>)re").arg(w))
                       .match(boxes);
    EXPECT_TRUE(m.hasMatch()) << w.toStdString();
    return m.captured(1).toDouble();
  };
  const double first = top("Queue"), second = top("To"), third = top("Then");
  // The last two lines belong to one paragraph, so their distance gives the line height without
  // assuming a font size.
  const double lineStep = third - second;
  // If the positions fell together, the comparison below would hold with zero on both sides; a
  // minimum step rules that out.
  ASSERT_GT(lineStep, 5);
  EXPECT_NEAR(second - first, 2 * lineStep, 1.5) << "one blank line between the paragraphs";

  // Word: one empty line between the paragraphs (two breaks), one break inside the second.
  const QString docx = write("p.docx", runTask(buildSessionExport(s, SessionExportFormat::word, false)).bytes);
  // A Word document is a zip archive, so the same helper can read its main part.
  const QString xml = QString::fromUtf8(entry(docx, "word/document.xml"));
  const auto between =
      QRegularExpression(R"re(notifications\.</w:t></w:r>(.*?)<w:t[^>]*>To scale)re").match(xml);
  ASSERT_TRUE(between.hasMatch()) << xml.toStdString();
  // The first break ends the sentence and the second makes the empty line. A third would be the
  // gap left by the removed block, and a single one would run the paragraphs together.
  EXPECT_EQ(between.captured(1).count("<w:br/>"), 2) << between.captured(1).toStdString();
  EXPECT_FALSE(between.captured(1).contains("<w:t")) << "nothing but the breaks between the paragraphs";
}

TEST_F(Export, FileNameReplacesTheCharactersFileSystemsRefuse) {
  // Outer spaces are trimmed first, and a title with nothing left falls back to "session" like a
  // missing one. Each refused character then becomes one underscore, so "2/3: why?" turns into
  // "2_3_ why_" with its inner space kept. The two middle titles cover nine such characters
  // between them; accented letters and the dash pass unchanged.
  const struct {
    std::optional<QString> title;
    QString expected;
  } cases[] = {
      {std::nullopt, "session"},
      {QStringLiteral("   "), "session"},
      {QStringLiteral("  Loop 2/3: why? "), "Loop 2_3_ why_"},
      {QStringLiteral("a<b>c\"d\\e|f*g"), "a_b_c_d_e_f_g"},
      {QStringLiteral("Café – final round"), "Café – final round"},
  };
  for (const auto& c : cases) {
    Session s;
    s.title = c.title;
    EXPECT_EQ(safeExportFileName(s), c.expected) << c.title.value_or("(none)").toStdString();
  }
}

}  // namespace
