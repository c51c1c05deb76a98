#include "documents/document_text.h"

#include "documents/local_file.h"
#include "net/service_error.h"

#include <poppler-qt6.h>
#include <zip.h>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include <cctype>
#include <memory>

namespace core::documents {

using net::ServiceError;

namespace {

std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::string textFromUtf8Bytes(const std::string& bytes) {
  std::string_view view(bytes);
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  // QString decodes with U+FFFD for every invalid sequence.
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())).toStdString();
}

std::string textFromPdfBytes(const std::string& bytes, PdfLimits limits) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.maxMillis);
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(data);
  if (!doc) throw ServiceError("The PDF file is damaged or not a PDF.");
  if (doc->isLocked()) throw ServiceError("The PDF file is protected by a password.");
  const int pages = doc->numPages();
  if (pages > limits.maxPages)
    throw ServiceError("The PDF file has more than " + std::to_string(limits.maxPages) + " pages.");
  std::vector<QString> texts(static_cast<std::size_t>(std::max(pages, 0)));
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
  std::vector<std::future<void>> jobs;
  for (int w = 1; w < workers; ++w) {
    const int first = w * per, last = std::min(pages, first + per);
    if (first >= last) break;
    jobs.push_back(std::async(std::launch::async, [&, first, last] {
      std::unique_ptr<Poppler::Document> own = Poppler::Document::loadFromData(data);
      if (own) extract(*own, first, last);
    }));
  }
  extract(*doc, 0, std::min(pages, per));
  for (auto& job : jobs) job.get();
  if (late || std::chrono::steady_clock::now() > deadline)
    throw ServiceError("Reading the PDF file took too long (over " + std::to_string(limits.maxMillis / 1000) + " s).");
  QString text;
  for (const QString& page : texts) {
    if (!text.isEmpty() && !page.isEmpty()) text += QStringLiteral("\n\n");
    text += page;
  }
  return text.toStdString();
}

std::string textFromDocumentXml(const std::string& xmlText) {
  QXmlStreamReader xml(QByteArray::fromRawData(xmlText.data(), static_cast<qsizetype>(xmlText.size())));
  QString out;
  bool inText = false;
  int paragraphs = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = xml.name();
      const bool wordNs = xml.prefix() == u"w" || xml.namespaceUri().endsWith(u"/wordprocessingml/2006/main");
      if (!wordNs) continue;
      if (name == u"p") {
        if (paragraphs++ > 0) out += QLatin1Char('\n');
      } else if (name == u"t") {
        inText = true;
      } else if (name == u"br" || name == u"cr") {
        out += QLatin1Char('\n');
      } else if (name == u"tab") {
        out += QLatin1Char('\t');
      }
    } else if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == u"t") inText = false;
    } else if (token == QXmlStreamReader::Characters && inText) {
      out += xml.text();
    }
  }
  if (xml.hasError()) throw ServiceError("The Word document is damaged (its text cannot be read).");
  return out.toStdString();
}

std::string textFromDocxBytes(const std::string& bytes, std::uint64_t maxInflated) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw ServiceError("The Word document cannot be read.");
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    throw ServiceError("The Word document is damaged or not a Word document.");
  }
  const zip_int64_t index = zip_name_locate(archive.get(), "word/document.xml", 0);
  if (index < 0) throw ServiceError("The Word document has no text part (word/document.xml is missing).");
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!file) throw ServiceError("The Word document is damaged (its text part cannot be opened).");
  std::string xml;
  char buffer[64 * 1024];
  // Read with a cap of our own: the sizes recorded in the zip are not to be trusted.
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
    if (n < 0) throw ServiceError("The Word document is damaged (its text part cannot be inflated).");
    if (n == 0) break;
    if (xml.size() + static_cast<std::uint64_t>(n) > maxInflated)
      throw ServiceError("The Word document is too large once unpacked.");
    xml.append(buffer, static_cast<std::size_t>(n));
  }
  return textFromDocumentXml(xml);
}

std::string extractDocumentText(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (ext != "txt" && ext != "md" && ext != "pdf" && ext != "docx") {
    checkLocalFile(path);
    throw ServiceError("This file type cannot be read (use PDF, DOCX, TXT or MD).");
  }
  const std::string bytes = readLocalFile(path);
  if (ext == "pdf") return textFromPdfBytes(bytes);
  if (ext == "docx") return textFromDocxBytes(bytes);
  return textFromUtf8Bytes(bytes);
}

}  // namespace core::documents
