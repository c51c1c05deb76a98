// Text extraction of the user's resume files: a Word document or a PDF is whatever the file holds,
// so no input may crash the core, run past the inflation cap or the PDF caps, or hang it.
// The first byte picks the reader: even for DOCX, odd for PDF.
#include "documents/document_text.h"
#include "net/service_error.h"
#include "office/office.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" bool vantrelle_office_pdf_text(const std::string*, const core::office::PdfLimits*, std::string*,
                                         std::string*);
extern "C" bool vantrelle_office_docx_xml(const std::string*, std::uint64_t, std::string*, std::string*);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] % 2 == 0) {
      constexpr std::uint64_t cap = 1 << 20;
      std::string xml, error;
      if (!vantrelle_office_docx_xml(&bytes, cap, &xml, &error)) return 0;
      const std::string text = core::documents::textFromDocumentXml(xml);
      // Every character of the text comes from the inflated part, which is capped.
      if (text.size() > 3 * cap) std::abort();
    } else {
      const core::office::PdfLimits limits{20, 2000};
      std::string text, error;
      vantrelle_office_pdf_text(&bytes, &limits, &text, &error);
    }
  } catch (const core::net::ServiceError&) {
    // A damaged or refused document is a clear error, which is what it should be.
  }
  return 0;
}
