// libcore_office.so: the office formats' entry points over poppler and libzip.
#include "office/office.h"

#include <poppler-qt6.h>
#include <zip.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace core::office {

namespace {

// A refusal whose message reaches the user.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Discards the archive without writing anything. That suits reading and every failed write; a
// successful write ends with zip_close and releases the pointer first.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Extracts the pages in parallel into one slot per page, then joins the slots in page order, so
// the order in which threads finish does not matter. The deadline covers loading as well as
// extraction.
std::string readPdfText(const std::string& bytes, const PdfLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.maxMillis);
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(data);
  if (!doc) throw Refused("The PDF file is damaged or not a PDF.");
  if (doc->isLocked()) throw Refused("The PDF file is protected by a password.");
  const int pages = doc->numPages();
  if (pages > limits.maxPages)
    throw Refused("The PDF file has more than " + std::to_string(limits.maxPages) + " pages.");
  // Sized before any thread starts and never resized, so threads can write to different elements
  // without a lock.
  std::vector<QString> texts(static_cast<std::size_t>(std::max(pages, 0)));
  // Shared by all threads: the first to pass the deadline sets it, and the others stop before
  // their next page.
  std::atomic<bool> late{false};
  auto extract = [&texts, &late, deadline](Poppler::Document& d, int first, int last) {
    for (int i = first; i < last; ++i) {
      // Checked between pages: a page itself cannot be interrupted.
      if (late || std::chrono::steady_clock::now() > deadline) {
        late = true;
        return;
      }
      if (std::unique_ptr<Poppler::Page> page = d.page(i))
        texts[static_cast<std::size_t>(i)] = page->text(QRectF()).trimmed();
    }
  };
  // Text layout dominates; pages go to a few threads, each with a document of its own.
  const int workers = std::clamp(pages / 4, 1, std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4));
  const int per = (pages + workers - 1) / workers;
  // Declared after everything the jobs use by reference. If something throws below, the futures
  // are destroyed first, and those from std::async wait for their threads, so no job outlives the
  // data.
  std::vector<std::future<void>> jobs;
  for (int w = 1; w < workers; ++w) {
    const int first = w * per, last = std::min(pages, first + per);
    if (first >= last) break;
    jobs.push_back(std::async(std::launch::async, [&, first, last] {
      std::unique_ptr<Poppler::Document> own = Poppler::Document::loadFromData(data);
      if (own) extract(*own, first, last);
    }));
  }
  // The calling thread takes the first share itself, using the document already loaded.
  extract(*doc, 0, std::min(pages, per));
  // get() also rethrows an exception from a job. All jobs must be finished before texts is read.
  for (auto& job : jobs) job.get();
  // The clock is read once more because a last page may run past the deadline with no further
  // check in the loop to notice it.
  if (late || std::chrono::steady_clock::now() > deadline)
    throw Refused("Reading the PDF file took too long (over " + std::to_string(limits.maxMillis / 1000) + " s).");
  QString text;
  for (const QString& page : texts) {
    // Pages without text add no separator: "A", "" and "B" become "A\n\nB".
    if (!text.isEmpty() && !page.isEmpty()) text += QStringLiteral("\n\n");
    text += page;
  }
  return text.toStdString();
}

std::string readDocxXml(const std::string& bytes, std::uint64_t maxInflated) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from bytes, which must therefore
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw Refused("The Word document cannot be read.");
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    // Opening takes over the source only when it succeeds; after a failure it is still ours to
    // free.
    zip_source_free(source);
    throw Refused("The Word document is damaged or not a Word document.");
  }
  const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
  if (index < 0) throw Refused("The Word document has no text part (word/document.xml is missing).");
  // Declared after archive, so it is closed before the archive it belongs to.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) throw Refused("The Word document is damaged (its text part cannot be opened).");
  std::string xml;
  char buffer[64 * 1024];
  // Read with a cap of our own: the sizes recorded in the zip are not to be trusted.
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) throw Refused("The Word document is damaged (its text part cannot be inflated).");
    if (n == 0) break;
    // Tested before appending, so xml never exceeds maxInflated; a text of exactly that size is
    // accepted.
    if (xml.size() + static_cast<std::uint64_t>(n) > maxInflated)
      throw Refused("The Word document is too large once unpacked.");
    xml.append(buffer, static_cast<std::size_t>(n));
  }
  return xml;
}

// Builds the zip in a growing memory buffer owned by libzip, then reads that buffer back. libzip
// reads the parts' data only in zip_close, so the callers' buffers must stay valid until then.
std::vector<std::uint8_t> writeZip(const std::vector<ZipPart>& parts) {
  const Refused failed("The Word document could not be written.");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!out) throw failed;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(out, ZIP_TRUNCATE, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(out);
    throw failed;
  }
  // zip_close gives up the archive's reference to the source. This extra one keeps the finished
  // bytes alive for reading, and `keep` drops it on every way out.
  zip_source_keep(out);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, &zip_source_free);
  for (const ZipPart& part : parts) {
    zip_source_t* src = zip_source_buffer(archive.get(), part.data, part.size, 0);
    if (!src) throw failed;
    // A repeated name replaces the earlier entry. On success the archive owns src; on failure it
    // must be freed here.
    const zip_int64_t index = zip_file_add(archive.get(), part.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(src);
      throw failed;
    }
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), part.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             part.store ? 0 : 6);
  }
  if (zip_close(archive.get()) != 0) throw failed;
  // A successful zip_close has already freed the archive, so the deleter must not run on it. After
  // a failure the archive still exists and the deleter discards it.
  archive.release();

  std::vector<std::uint8_t> bytes;
  if (zip_source_open(out) != 0) throw failed;
  zip_source_seek(out, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    const zip_int64_t n = zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size));
    // A short read is treated as a failure: the cleared vector leads to the throw below, so a
    // truncated zip is never returned.
    if (n != size) bytes.clear();
  }
  zip_source_close(out);
  if (bytes.empty()) throw failed;
  return bytes;
}

// Runs `work` into *out; a refusal or any other failure becomes *error.
template <typename Out, typename Work>
bool answer(Out* out, std::string* error, Work&& work) {
  // Refused is caught first because it is also a std::exception; its message passes unchanged,
  // while others get a prefix. *out is assigned only after work() returns, so a throw inside
  // work() leaves it untouched.
  try {
    *out = work();
    return true;
  } catch (const Refused& e) {
    *error = e.what();
  } catch (const std::exception& e) {
    *error = std::string("The document could not be processed: ") + e.what();
  }
  return false;
}

}  // namespace

}  // namespace core::office

using namespace core::office;

// Lets the caller compare interfaces before using the other entry points. Those pass C++ strings,
// vectors and structs by pointer, so both sides must agree on their layout.
extern "C" __attribute__((visibility("default"))) std::uint32_t vantrelle_office_interface_hash() {
  return VANTRELLE_OFFICE_INTERFACE_HASH;
}

// All four pointers must be non-null: they are used without a check.
extern "C" __attribute__((visibility("default"))) bool vantrelle_office_pdf_text(const std::string* bytes,
                                                                                  const PdfLimits* limits,
                                                                                  std::string* text,
                                                                                  std::string* error) {
  return answer(text, error, [&] { return readPdfText(*bytes, *limits); });
}

extern "C" __attribute__((visibility("default"))) bool vantrelle_office_docx_xml(const std::string* bytes,
                                                                                  std::uint64_t maxInflated,
                                                                                  std::string* xml,
                                                                                  std::string* error) {
  return answer(xml, error, [&] { return readDocxXml(*bytes, maxInflated); });
}

// Each part's data is borrowed for the length of the call; the finished zip is the caller's own
// vector.
extern "C" __attribute__((visibility("default"))) bool vantrelle_office_zip_parts(const std::vector<ZipPart>* parts,
                                                                                   std::vector<std::uint8_t>* zip,
                                                                                   std::string* error) {
  return answer(zip, error, [&] { return writeZip(*parts); });
}

// The entry points' types are the header's.
static_assert(std::is_same_v<decltype(&vantrelle_office_pdf_text), PdfTextFn>);
static_assert(std::is_same_v<decltype(&vantrelle_office_docx_xml), DocxXmlFn>);
static_assert(std::is_same_v<decltype(&vantrelle_office_zip_parts), ZipPartsFn>);
