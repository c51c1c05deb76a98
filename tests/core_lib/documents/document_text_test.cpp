/*
 * Checks text extraction from plain text, PDF and DOCX files, and the error messages for input
 * that must be refused. Most tests build their input at run time in the fixture's temporary
 * folder, with PDFs drawn by Qt and DOCX files packed by makeZip, then pass the path to
 * extractDocumentText. The PDF cap test calls textFromPdfBytes instead, because only that call
 * takes limits. Refusals are expected as a ServiceError whose text names the cause.
 */
#include "documents/document_text.h"
#include "net/service_error.h"

#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace core::documents;
using core::net::ServiceError;

namespace {

const std::string kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The body goes in unescaped, so callers pass ready markup and escape special characters
// themselves.
std::string documentXml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + kWordNs + "><w:body>" + body +
         "</w:body></w:document>";
}

// Returns the message of a ServiceError. Another exception type passes through and fails the test,
// and the fallback text contains none of the phrases that callers search for.
std::string failureOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ServiceError& e) {
    return e.what();
  }
  return "no failure";
}

// Each test gets a fresh temporary folder, which is removed with the fixture, so fixed file names
// cannot clash between tests.
class DocumentText : public ::testing::Test {
 protected:
  std::string write(const QString& name, const std::string& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return f.fileName().toStdString();
  }
  std::string pdf(const QStringList& pages) {
    const QString path = dir.filePath("fixture.pdf");
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.setFont(QFont("DejaVu Sans", 12));
    for (int i = 0; i < pages.size(); ++i) {
      // The writer already starts on a first page, so a new one is begun only from the second text
      // on; otherwise the file would open with a blank page.
      if (i > 0) writer.newPage();
      painter.drawText(QPointF(200, 400), pages[i]);
    }
    // Ending the painter completes the PDF, which has to happen before a caller reads the path.
    painter.end();
    return path.toStdString();
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(DocumentText, PlainTextKeepsValidTextAndReplacesInvalidBytes) {
  // The leading byte order mark must vanish while the two-byte letters stay. The literal is split
  // before the e because a hex escape would otherwise take that letter as another digit.
  EXPECT_EQ(extractDocumentText(write("notes.txt",
                                      "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                                      "e\n")),
            "Gr\xC3\xBC\xC3\x9F"
            "e\n");
  // The upper-case extension must be accepted too. The byte FF never occurs in valid UTF-8, so it
  // comes out as the replacement character EF BF BD while the text around it stays.
  EXPECT_EQ(extractDocumentText(write("notes.MD",
                                      "# Title\n\n- a\xFF"
                                      "b")),
            "# Title\n\n- a\xEF\xBF\xBD"
            "b");
}

TEST_F(DocumentText, PdfTextOfEveryPageInOrder) {
  const std::string text = extractDocumentText(pdf({"First page words", "Second page words", "Third page words"}));
  const auto first = text.find("First page words"), second = text.find("Second page words"),
             third = text.find("Third page words");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(DocumentText, APdfOverThePageOrTimeCapIsAClearError) {
  QFile f(QString::fromStdString(pdf({"one", "two", "three", "four", "five", "six"})));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string bytes = f.readAll().toStdString();
  struct Case {
    PdfLimits limits;
    const char* error;
  };
  // Six pages exceed the limit of five in the first case. The second allows enough pages but zero
  // milliseconds, so the time cap has to end the reading.
  const Case cases[] = {
      {{5, 30'000}, "The PDF file has more than 5 pages."},
      {{500, 0}, "Reading the PDF file took too long (over 0 s)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      textFromPdfBytes(bytes, c.limits);
      ADD_FAILURE() << "no failure";
    } catch (const ServiceError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // The page limit is inclusive: six pages pass a limit of 6. Pages are separated by an empty
  // line, so the first two take 3 + 2 + 3 = 8 characters.
  EXPECT_EQ(textFromPdfBytes(bytes, {6, 30'000}).substr(0, 8), "one\n\ntwo");
}

TEST_F(DocumentText, OfficeExportedPdfFixtureKeepsItsSectionsInOrder) {
  const std::string text =
      extractDocumentText(std::string(std::getenv("VANTRELLE_TEST_DATA")) + "/core_backend/resume-20-pages.pdf");
  std::size_t last = 0;
  for (int section = 1; section <= 22; ++section) {
    // The colon after the number keeps section 1 from matching the heading of section 10.
    const auto at = text.find("Section " + std::to_string(section) + ": Experience");
    ASSERT_NE(at, std::string::npos) << section;
    // Positions are stored plus one so that 0 can mean nothing found yet; a first heading at
    // offset 0 gives 1 and still passes.
    EXPECT_GT(at + 1, last) << section;
    last = at + 1;
  }
}

TEST_F(DocumentText, DocxKeepsParagraphsBreaksAndTabsButNotDeletedText) {
  // Covers the joining rules: runs of one paragraph join without a separator, a preserved trailing
  // space stays, a break becomes a newline and a tab element a tab. Text inside a deletion is
  // dropped, and entities are decoded.
  const std::string xml = documentXml(
      "<w:p><w:r><w:t>Jane Doe</w:t></w:r></w:p>"
      "<w:p><w:r><w:t xml:space=\"preserve\">Senior "
      "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>Engineer</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Line one</w:t><w:br/><w:t>Line two</w:t><w:tab/><w:t>after tab</w:t></w:r></w:p>"
      "<w:p><w:del><w:r><w:delText>removed</w:delText></w:r></w:del><w:r><w:t>&lt;kept&gt; &amp; "
      "more</w:t></w:r></w:p>");
  const std::string path =
      write("resume.docx", makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}}));
  EXPECT_EQ(extractDocumentText(path), "Jane Doe\nSenior Engineer\nLine one\nLine two\tafter tab\n<kept> & more");
}

TEST_F(DocumentText, BadFilesFailClearly) {
  const std::string big = dir.filePath("big.txt").toStdString();
  {
    QFile f(QString::fromStdString(big));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing content: 20971521 bytes, one more than 20 MiB.
    ASSERT_TRUE(f.resize(20ll * 1024 * 1024 + 1));
  }
  struct Case {
    const char* name;
    std::string path;
    const char* contains;
  };
  const std::vector<Case> cases = {
      {"over 20 MB", big, "too large"},
      {"a folder", dir.path().toStdString(), "folder"},
      {"missing", dir.filePath("gone.pdf").toStdString(), "does not exist"},
      {"unsupported type", write("photo.png", "\x89PNG"), "cannot be read"},
      {"corrupt pdf", write("broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage"), "damaged"},
      {"docx that is no zip", write("fake.docx", "PK\x03\x04 not really"), "damaged"},
      {"docx without document.xml", write("empty.docx", makeZip({{"[Content_Types].xml", "<Types/>"}})),
       "word/document.xml is missing"},
      {"docx with broken xml", write("bad.docx", makeZip({{"word/document.xml", "<w:document " + kWordNs + "><w:p>"}})),
       "damaged"},
  };
  for (const auto& c : cases)
    EXPECT_NE(failureOf([&] { extractDocumentText(c.path); }).find(c.contains), std::string::npos) << c.name;
}

TEST_F(DocumentText, ZipBombIsCappedWhileInflating) {
  // 80 MB of one character deflates to well under 1 MB; the reader must stop at its cap.
  const std::string body = documentXml("<w:p><w:r><w:t>" + std::string(80u << 20, 'a') + "</w:t></w:r></w:p>");
  const std::string bomb = makeZip({{"word/document.xml", body}});
  // The archive has to stay under 1 MiB, far below the 20 MB file limit, so that the refusal can
  // only come from the unpacked size.
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_NE(failureOf([&] { extractDocumentText(write("bomb.docx", bomb)); }).find("too large once unpacked"),
            std::string::npos);
}
