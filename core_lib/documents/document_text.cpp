/*
 * Turns a document into plain UTF-8 text, choosing the converter by the file's extension. The file
 * is read into memory once, and the converters work on bytes alone, so they can also be used on
 * content that did not come from a local file. Word documents take two steps: the main XML is
 * unpacked, then its text is collected. An unsupported type or damaged Word XML is reported as a
 * ServiceError.
 */
#include "documents/document_text.h"

#include "documents/local_file.h"
#include "net/service_error.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>

namespace core::documents {

using net::ServiceError;

namespace {

// Gives the extension in lower case without its dot, or an empty string. A dot before the last
// slash belongs to a folder: "notes.d/readme" has no extension.
std::string extensionOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::string textFromUtf8Bytes(const std::string& bytes) {
  std::string_view view(bytes);
  // Shorter or empty input is fine, as substr() stops at the end. Only the view is moved; the
  // bytes are not copied.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  // QString decodes with U+FFFD for every invalid sequence.
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())).toStdString();
}

std::string textFromPdfBytes(const std::string& bytes, PdfLimits limits) { return office::pdfText(bytes, limits); }

std::string textFromDocumentXml(const std::string& xmlText) {
  // fromRawData() does not copy, so xmlText must stay alive and unchanged while the reader is in
  // use.
  QXmlStreamReader xml(QByteArray::fromRawData(xmlText.data(), static_cast<qsizetype>(xmlText.size())));
  QString out;
  bool inText = false;
  int paragraphs = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const auto name = xml.name();
      // The namespace test also catches documents that bind the Word namespace to a prefix other
      // than "w".
      const bool wordNs = xml.prefix() == u"w" || xml.namespaceUri().endsWith(u"/wordprocessingml/2006/main");
      if (!wordNs) continue;
      if (name == u"p") {
        // The newline goes before each paragraph but the first, so the text gets no extra one at
        // its end and empty paragraphs still show as blank lines.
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
      // Appended because one element's text may arrive in several pieces. Characters outside a
      // text element, such as indentation between tags, are ignored.
      out += xml.text();
    }
  }
  // atEnd() also becomes true on an error, so this check is what tells damaged XML from a finished
  // document; text gathered so far is discarded.
  if (xml.hasError()) throw ServiceError("The Word document is damaged (its text cannot be read).");
  return out.toStdString();
}

std::string textFromDocxBytes(const std::string& bytes, std::uint64_t maxInflated) {
  return textFromDocumentXml(office::docxDocumentXml(bytes, maxInflated));
}

std::string extractDocumentText(const std::string& path) {
  const std::string ext = extensionOf(path);
  if (ext != "txt" && ext != "md" && ext != "pdf" && ext != "docx") {
    // Runs before the type message, so whatever this check throws is reported first.
    checkLocalFile(path);
    throw ServiceError("This file type cannot be read (use PDF, DOCX, TXT or MD).");
  }
  const std::string bytes = readLocalFile(path);
  if (ext == "pdf") return textFromPdfBytes(bytes);
  if (ext == "docx") return textFromDocxBytes(bytes);
  // Only txt and md are left at this point.
  return textFromUtf8Bytes(bytes);
}

}  // namespace core::documents
