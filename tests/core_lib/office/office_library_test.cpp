// The office formats' library is the core's only way to poppler and libzip: loading the core maps
// neither, the first document read opens the library beside the core, and a library that is
// missing, lacks its entry points or was built against another interface is refused with a reason.
#include "documents/document_text.h"
#include "export/docx_export.h"
#include "office/office.h"
#include "process_maps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <string>

using testing::HasSubstr;
using testing_support::mappedHere;

namespace {

std::string onePagePdf(const QString& text) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.setFont(QFont("DejaVu Sans", 12));
    painter.drawText(QPointF(200, 400), text);
  }
  return buffer.data().toStdString();
}

}  // namespace

// Runs first (the test order is the file's): nothing has read a document yet.
TEST(OfficeLibrary, OpensOnTheFirstDocumentAndNotWithTheCore) {
  EXPECT_FALSE(mappedHere("libpoppler"));
  EXPECT_FALSE(mappedHere("libzip"));
  EXPECT_FALSE(mappedHere(core::office::kOfficeLibraryFile));
  EXPECT_THAT(core::documents::textFromPdfBytes(onePagePdf("Senior engineer")), HasSubstr("Senior engineer"));
  EXPECT_TRUE(mappedHere("libpoppler"));
  // The export's zip comes from the same library.
  const auto docx = core::docx::buildDocxExport("Interview", "meta", {}, {{"Candidate", "hello", {}}});
  ASSERT_GE(docx.size(), 4u);
  EXPECT_EQ(std::string(docx.begin(), docx.begin() + 2), "PK");
  EXPECT_THAT(core::documents::textFromDocxBytes(std::string(docx.begin(), docx.end())), HasSubstr("hello"));
}

TEST(OfficeLibrary, OnlyTheLibraryBuiltWithTheCoresInterfaceIsAccepted) {
  const std::string dir = VANTRELLE_TEST_LIBRARY_DIR;
  struct Case {
    std::string path;
    const char* reason;
  } refused[] = {
      {dir + "/libno_such_office.so", "could not be loaded"},
      {dir + "/libcore_lib.so", "lacks its entry points"},
      {VANTRELLE_TEST_STALE_OFFICE, "out of sync"},
  };
  for (const Case& c : refused) EXPECT_THAT(core::office::officeLibraryRefusal(c.path), HasSubstr(c.reason)) << c.path;
  EXPECT_EQ(core::office::officeLibraryRefusal(dir + "/" + core::office::kOfficeLibraryFile), "");
}
