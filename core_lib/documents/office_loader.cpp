// Opens the office library beside the core on the first call and checks it against the interface
// this core was built with.
#include "net/service_error.h"
#include "office/office.h"
#include "plugins/checked_library.h"

namespace core::office {

namespace {

// The three entry points, or the reason there are none. run() tests failure before it calls
// through a pointer.
struct OfficeLibrary {
  PdfTextFn pdfText = nullptr;
  DocxXmlFn docxXml = nullptr;
  ZipPartsFn zipParts = nullptr;
  std::string failure;
};

// Fills library and returns an empty string on success; otherwise returns the reason as text and
// leaves no entry points set.
std::string checkedOpen(const std::string& path, OfficeLibrary& library) {
  const plugins::CheckedLibrary checked =
      plugins::openChecked(path, kOfficeHashSymbol, VANTRELLE_OFFICE_INTERFACE_HASH, "The document reader");
  if (!checked.handle) return checked.failure;
  library.pdfText = reinterpret_cast<PdfTextFn>(plugins::entryPoint(checked, kPdfTextSymbol));
  library.docxXml = reinterpret_cast<DocxXmlFn>(plugins::entryPoint(checked, kDocxXmlSymbol));
  library.zipParts = reinterpret_cast<ZipPartsFn>(plugins::entryPoint(checked, kZipPartsSymbol));
  // One missing symbol rejects the whole library. The reset drops the pointers already found, so a
  // half-filled table is never left behind.
  if (!library.pdfText || !library.docxXml || !library.zipParts) {
    library = OfficeLibrary{};
    return "The document reader " + path + " lacks its entry points.";
  }
  return {};
}

// Opened once for the process; a failure is kept and given to every later call.
const OfficeLibrary& officeLibrary() {
  return plugins::openedOnce<OfficeLibrary, checkedOpen>(kOfficeLibraryFile, "Documents: office library");
}

// Turns the library's calling style, a bool with out and error parameters, into a returned value
// or a ServiceError. Out must be default constructible, and its content is dropped when the call
// returns false.
template <typename Out, typename Call>
Out run(Call&& call) {
  const OfficeLibrary& library = officeLibrary();
  if (!library.failure.empty()) throw net::ServiceError(library.failure);
  Out out;
  std::string error;
  if (!call(library, &out, &error)) throw net::ServiceError(error);
  return out;
}

}  // namespace

// Applies the same checks to a given path with a throwaway table, so the library shared by the
// process is not touched. An empty result means the file was accepted.
std::string officeLibraryRefusal(const std::string& path) {
  OfficeLibrary library;
  return checkedOpen(path, library);
}

std::string pdfText(const std::string& bytes, const PdfLimits& limits) {
  return run<std::string>([&](const OfficeLibrary& l, std::string* out, std::string* error) {
    return l.pdfText(&bytes, &limits, out, error);
  });
}

std::string docxDocumentXml(const std::string& bytes, std::uint64_t maxInflated) {
  return run<std::string>([&](const OfficeLibrary& l, std::string* out, std::string* error) {
    return l.docxXml(&bytes, maxInflated, out, error);
  });
}

std::vector<std::uint8_t> zipParts(const std::vector<ZipPart>& parts) {
  return run<std::vector<std::uint8_t>>([&](const OfficeLibrary& l, std::vector<std::uint8_t>* out,
                                             std::string* error) { return l.zipParts(&parts, out, error); });
}

}  // namespace core::office
