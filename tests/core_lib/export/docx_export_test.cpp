/*
 * Builds DOCX exports and examines them from three sides: the parts inside the zip, the text that
 * the document reader gets back, and the result of a real office suite. Picture bytes come from
 * Qt's encoders, so size probing and embedding meet genuine JPEG and PNG headers. The exported
 * bytes go through unzip, and its map of parts feeds the XML, text and relationship checks. The
 * office test takes a longer way, from DOCX through a converted PDF back to text, and is skipped
 * without the suite.
 */
#include "export/docx_export.h"

#include "documents/document_text.h"
#include "test_loop.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>

using namespace core::docx;

namespace {

// Encodes a single-coloured image in the named format and returns the file bytes, as an export
// node holds them.
std::vector<std::uint8_t> picture(int w, int h, const char* format, QColor color = Qt::darkCyan) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return {bytes.begin(), bytes.end()};
}

// Every entry of a zip, by name.
std::map<std::string, std::string> unzip(const std::vector<std::uint8_t>& bytes) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // The consistency flag makes libzip compare the archive's headers and refuse a contradictory
  // one, so a null result here means the export is malformed, not merely unreadable.
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(z, nullptr) << "a valid zip";
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    // The size is the unpacked one, so a single read can take the whole entry.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  zip_close(z);
  zip_error_fini(&error);
  return out;
}

bool wellFormed(const std::string& xml) {
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) reader.readNext();
  // The loop also ends at the first syntax error, so only the error state tells a complete parse
  // from a broken one.
  return !reader.hasError();
}

const std::vector<ExportBlock> kBlocks = {{"Instructions", "Be brief."},
                                          {"Job Description", "Backend role.\nGo and Kafka."}};

// The nodes cover the picture cases: a JPEG too wide for the page, a small PNG, no picture, and
// bytes that are no image. The texts add a tab and the characters that XML must escape.
std::vector<ExportNode> sampleNodes() {
  return {
      {"INTERVIEWER", "How would you design a rate limiter?", {picture(1600, 900, "JPEG"), picture(300, 200, "PNG")}},
      {"CANDIDATE", "I'd use a token bucket\tper user.", {}},
      {"AI", "Token bucket <fast> & simple \"quoted\"", {{'n', 'o', 't', 'a', 'n', 'i', 'm', 'a', 'g', 'e'}}},
  };
}

}  // namespace

TEST(DocxExport, ProbesPictureSizesFromHeaders) {
  for (const char* format : {"JPEG", "PNG"}) {
    // Width and height differ so that swapped values would be noticed.
    const ImageSize size = probeImage(picture(321, 123, format));
    EXPECT_EQ(size.width, 321) << format;
    EXPECT_EQ(size.height, 123) << format;
  }
  // These three bytes begin a JPEG but end before the header that holds its size. A null extension
  // is how the probe reports that it cannot use the bytes.
  EXPECT_EQ(probeImage({0xFF, 0xD8, 0xFF}).extension, nullptr) << "a truncated JPEG";
  EXPECT_EQ(probeImage({}).extension, nullptr);
}

TEST(DocxExport, HoldsTitleMetaBlocksEveryLineAndItsPictures) {
  const auto docx = buildDocxExport("Rate limiter round", "Dec 16, 2026 • 9:00 AM   •   12m 5s   •   3 messages",
                                    kBlocks, sampleNodes());
  auto parts = unzip(docx);
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml",
                           "word/_rels/document.xml.rels", "docProps/core.xml"}) {
    ASSERT_TRUE(parts.count(name)) << name;
    EXPECT_TRUE(wellFormed(parts[name])) << name;
  }
  // Headings come out in capitals, and a newline within a block starts a new line. The three
  // newlines after the question are its own line end plus two paragraphs that hold only a picture
  // and so give empty lines.
  EXPECT_EQ(core::documents::textFromDocumentXml(parts["word/document.xml"]),
            "Rate limiter round\n"
            "Dec 16, 2026 • 9:00 AM   •   12m 5s   •   3 messages\n"
            "INSTRUCTIONS\nBe brief.\n"
            "JOB DESCRIPTION\nBackend role.\nGo and Kafka.\n"
            "TRANSCRIPT\n"
            "INTERVIEWER\nHow would you design a rate limiter?\n\n\n"
            "CANDIDATE\nI'd use a token bucket\tper user.\n"
            "AI\nToken bucket <fast> & simple \"quoted\"");

  // Two real pictures are embedded (the bytes that are no picture are left out), each related and sized.
  EXPECT_TRUE(parts.count("word/media/image1.jpeg"));
  EXPECT_TRUE(parts.count("word/media/image2.png"));
  EXPECT_FALSE(parts.count("word/media/image3.jpeg"));
  const std::string& rels = parts["word/_rels/document.xml.rels"];
  const std::string& doc = parts["word/document.xml"];
  // A picture shows only if the id used in the document also stands in the relationships part, so
  // both are searched.
  for (const char* id : {"rIdImg1", "rIdImg2"}) {
    EXPECT_NE(rels.find(id), std::string::npos);
    EXPECT_NE(doc.find(std::string("r:embed=\"") + id + "\""), std::string::npos);
  }
  // The wide screenshot is scaled to the page width keeping its shape; the small one keeps its size.
  QRegularExpression extent("<wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\"/>");
  // Matches come in document order, so the first extent belongs to the wide JPEG and the second to
  // the small PNG.
  auto it = extent.globalMatch(QString::fromStdString(doc));
  ASSERT_TRUE(it.hasNext());
  auto wide = it.next();
  // At full size the picture would be 1600 * 9525 = 15240000 units wide, over twice this bound, so
  // it must have been shrunk. The ratio check below allows for rounding to whole units.
  EXPECT_LE(wide.captured(1).toLongLong(), 7'259'320);
  EXPECT_NEAR(wide.captured(1).toDouble() / wide.captured(2).toDouble(), 1600.0 / 900.0, 0.01);
  ASSERT_TRUE(it.hasNext());
  auto small = it.next();
  // One pixel at 96 dpi is 914400 / 96 = 9525 units, so 300 pixels give 2857500.
  EXPECT_EQ(small.captured(1).toLongLong(), 300 * 9525);
  EXPECT_EQ(small.captured(2).toLongLong(), 200 * 9525);
  EXPECT_NE(parts["[Content_Types].xml"].find("Extension=\"png\""), std::string::npos);
}

TEST(DocxExport, TextThatXmlCannotHoldStillGivesAValidDocument) {
  // The explicit length of 12 keeps the text after the zero byte, where a plain literal would end
  // at nul. The control characters are dropped, which leaves [0m of the escape sequence, while the
  // invalid byte FF becomes the replacement character. The last node checks that an empty speaker
  // and text do no harm.
  const auto docx = buildDocxExport("Ctl\x01title \xFF", "", {},
                                    {{"CANDIDATE", std::string("nul\0byte\x1b[0m", 12), {}}, {"", "", {}}});
  auto parts = unzip(docx);
  EXPECT_TRUE(wellFormed(parts["word/document.xml"]));
  EXPECT_TRUE(wellFormed(parts["docProps/core.xml"]));
  const std::string text = core::documents::textFromDocumentXml(parts["word/document.xml"]);
  EXPECT_NE(text.find("Ctltitle \xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_NE(text.find("nulbyte[0m"), std::string::npos) << text;
}

// The office suite opens the document and prints its text and pages; run where it is installed.
TEST(DocxExport, OfficeSuiteOpensTheDocument) {
  const QString office = QStandardPaths::findExecutable("soffice");
  if (office.isEmpty()) GTEST_SKIP() << "no office suite installed";
  std::vector<ExportNode> nodes = sampleNodes();
  for (int i = 0; i < 30; ++i)
    nodes.push_back({i % 2 ? "CANDIDATE" : "INTERVIEWER", "Line " + std::to_string(i) + " of the talk.", {}});
  const auto docx =
      buildDocxExport("Rate limiter round", "Dec 16, 2026 • 9:00 AM   •   12m 5s   •   33 messages", kBlocks, nodes);

  const QString dir = testing_support::artifactsDir() + "/docx_export";
  QDir().mkpath(dir);
  QFile out(dir + "/session.docx");
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(reinterpret_cast<const char*>(docx.data()), static_cast<qint64>(docx.size()));
  // Closing flushes the file, so the converter, a separate process, sees all of it.
  out.close();
  // The folder outlives the test, so a PDF from an earlier run could otherwise pass for a new one.
  QFile::remove(dir + "/session.pdf");
  // A private profile keeps the conversion apart from the user's settings and from an office
  // instance that is already running.
  QTemporaryDir profile;
  QProcess convert;
  convert.start(office, {"-env:UserInstallation=file://" + profile.path(), "--headless", "--convert-to", "pdf",
                         "--outdir", dir, out.fileName()});
  ASSERT_TRUE(convert.waitForFinished(150000));
  QFile pdf(dir + "/session.pdf");
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << convert.readAllStandardError().toStdString();
  const std::string text = core::documents::textFromPdfBytes(pdf.readAll().toStdString());
  for (const char* expected : {"Rate limiter round", "JOB DESCRIPTION", "TRANSCRIPT",
                               "How would you design a rate limiter?", "Line 29 of the talk."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}
