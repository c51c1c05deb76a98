// The readers and the writer that need poppler and libzip: PDF text, a Word document's text part
// and the zip of a Word export. They are a library of their own, libcore_office.so beside the
// core, opened and checked on first use, so that loading the core maps neither poppler nor libzip
// and what they pull in. Both libraries are built from this header; its hash is their interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace core::office {

// A PDF is read only up to these: more pages, or reading for longer, is a clear error.
struct PdfLimits {
  int maxPages = 500;
  int maxMillis = 30'000;
};

// One file of a zip being written; its bytes stay the caller's until zipParts returns.
struct ZipPart {
  std::string name;
  const void* data = nullptr;
  std::size_t size = 0;
  bool store = false;  // stored as they are (already compressed), else deflated
};

// In the core: each opens the library on its first call and throws ServiceError with the
// library's message, or when the library is missing or out of sync with the core.
// The text of every page, pages apart by a blank line.
std::string pdfText(const std::string& bytes, const PdfLimits& limits);
// word/document.xml of a Word document, never inflated past maxInflated.
std::string docxDocumentXml(const std::string& bytes, std::uint64_t maxInflated);
std::vector<std::uint8_t> zipParts(const std::vector<ZipPart>& parts);
// Why the core would refuse the library at `path` (empty: it would take it).
std::string officeLibraryRefusal(const std::string& path);

// The library's entry points: false with the message for the user in *error.
using PdfTextFn = bool (*)(const std::string* bytes, const PdfLimits* limits, std::string* text, std::string* error);
using DocxXmlFn = bool (*)(const std::string* bytes, std::uint64_t maxInflated, std::string* xml, std::string* error);
using ZipPartsFn = bool (*)(const std::vector<ZipPart>* parts, std::vector<std::uint8_t>* zip, std::string* error);
using OfficeInterfaceHashFn = std::uint32_t (*)();
constexpr const char* kOfficeLibraryFile = "libcore_office.so";
constexpr const char* kOfficeHashSymbol = "vantrelle_office_interface_hash";
constexpr const char* kPdfTextSymbol = "vantrelle_office_pdf_text";
constexpr const char* kDocxXmlSymbol = "vantrelle_office_docx_xml";
constexpr const char* kZipPartsSymbol = "vantrelle_office_zip_parts";

}  // namespace core::office
